/*
 * Supports WexorLinkTest. connect links VantuComm.so into the program directory, writes the model
 * files, starts the simulated arm on com3 in the devices folder, installs a CWexor in the facade,
 * initialises it, registers the window and opens the connection. TearDown closes the connection
 * only when connect started the simulator, then clears the window handle.
 */
#include "WexorLinkFixture.h"

#include "WexorSimModel.h"
#include "arm/CWexor.h"
#include "arm/Module1Arm.h"

namespace orvix::test {

void WexorLinkTest::connect(int counters)
{
    dir.linkFromBuild("VantuComm.so");
    writeSettings(dir.path(), "Wexor", settings);
    writeCalibration(dir.path(), "Wexor", calibration);
    sim = std::make_unique<armsim::ArmSimulator>(std::make_unique<armsim::WexorSimModel>(counters));
    sim->linkAs(devices.path(), Port);
    sim->start();
    arm.setKelmo_Arm(std::make_shared<CWexor>());
    arm.Init(Port);
    // The window is registered before OpenConnection is called.
    setMainWindowHandle(&window);
    arm.OpenConnection();
}

void WexorLinkTest::TearDown()
{
    // sim is set only by connect, so a test that never connected skips CloseConnection.
    if (sim)
        arm.CloseConnection();
    setMainWindowHandle(nullptr);
}

int16_t WexorLinkTest::poll(double x, double y, double z, double ray)
{
    return arm.UpdateProperties(code, x, y, z, ray, "T");
}

}  // namespace orvix::test
