/*
 * Writes the model files of a nine-counter Tuvik arm and starts a simulated Tuvik, whose model is
 * owned by an ArmSimulator linked as com<port> in the given devices folder.
 */
#include "TuvikFixtures.h"

#include "ArmFixtures.h"

namespace orvix::test {

void writeNineCounterTuvik(const std::string& folder)
{
    Settings settings = sixAxisSettings();
    settings["Numero Latch Flusso"] = "9";
    settings["Doppio Encoder"] = "True";
    settings["Configurazione encoder"] = "9B";
    writeSettings(folder, "Tuvik", settings);
    writeCalibration(folder, "Tuvik", Calibration{});
}

SimulatedTuvik::SimulatedTuvik(const std::string& devicesFolder, int port, int counters)
{
    // The raw pointer is taken before the unique_ptr is moved into the simulator, so arm points
    // into the model the simulator holds.
    auto model = std::make_unique<armsim::TuvikModel>(counters);
    arm = model.get();
    simulator = std::make_unique<armsim::ArmSimulator>(std::move(model));
    simulator->linkAs(devicesFolder, port);
    simulator->start();
}

}  // namespace orvix::test
