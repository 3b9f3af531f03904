#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ArmFixtures.h"
#include "ArmSimulator.h"
#include "CommWindow.h"
#include "arm/clsKelmoInterface.h"

namespace orvix::test {

// The Wexor driver behind the facade, talking through the real VantuComm.so to the simulated arm on
// a pseudo-terminal linked as COM3.
class WexorLinkTest : public ::testing::Test {
protected:
    static constexpr int16_t Port = 3;

    TempProgramDirectory dir;
    DosDevices devices;
    Settings settings = sixAxisSettings();
    Calibration calibration;
    std::unique_ptr<armsim::ArmSimulator> sim;
    clsKelmoInterface arm;
    CommWindow window{};

    // Starts the simulated arm with `counters` counters and opens the link.
    void connect(int counters = 6);
    void TearDown() override;

    // One poll through the facade with probe type "T" and the given sphere probe.
    int16_t poll(double x = 0, double y = 0, double z = 0, double ray = 0);
    int16_t code = 0;
};

}  // namespace orvix::test
