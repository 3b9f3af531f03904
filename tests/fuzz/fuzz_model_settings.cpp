// The start-up's reading of a model's settings file on any text: the facade initialised with the
// Wexor, Tuvik or Pramo driver reads that model's settings (encoder pulses, button addresses,
// double encoders, axis bands, stream latch number, the Pramo's coefficient) and its calibration,
// as the program does before its main window loads. Init succeeds or raises a numbered run-time
// error; nothing else may happen.
#include "ArmFixtures.h"
#include "arm/CPramo.h"
#include "arm/CTuvik.h"
#include "arm/CWexor.h"
#include "arm/clsKelmoInterface.h"
#include "common/RunTimeError.h"

#include <cstdint>
#include <memory>
#include <string>

using namespace orvix;

// Input: the first byte chooses the model, the rest is its settings file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const test::ScratchProgramFolder folder("orvix-fuzz-settings");
    static const char* const models[] = {"Wexor", "Tuvik", "Pramo"};
    static const bool calibrated = [] {
        for (const char* model : models)
            test::writeCalibration(folder.path(), model, test::Calibration{});
        return true;
    }();
    (void)calibrated;
    if (size == 0)
        return 0;
    const int choice = data[0] % 3;
    folder.write(std::string(models[choice]) + ".ini", std::string(reinterpret_cast<const char*>(data + 1), size - 1));
    std::shared_ptr<CArm> driver;
    switch (choice) {
    case 0: driver = std::make_shared<CWexor>(); break;
    case 1: driver = std::make_shared<CTuvik>(); break;
    default: driver = std::make_shared<CPramo>(); break;
    }
    clsKelmoInterface facade;
    facade.setKelmo_Arm(driver);
    try {
        facade.Init(1);
    } catch (const RunTimeError&) {
    }
    return 0;
}
