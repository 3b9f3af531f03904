// The simulated Tuvik arm for the end-to-end tests and timings: the arm model served on a
// pseudo-terminal by the simulated arm's own thread, linked as com<port> in an ORVIX_DOSDEVICES
// folder, and the model files of a Tuvik arm.
#pragma once

#include <memory>
#include <string>

#include "ArmSimulator.h"
#include "TuvikModel.h"

namespace orvix::test {

// The settings and calibration files of a Tuvik arm with double encoders and nine counters, stream
// latch number 9 (code 7), in `folder`.
void writeNineCounterTuvik(const std::string& folder);

struct SimulatedTuvik {
    // Starts an arm of `counters` counters whose line is `devicesFolder`/com<port>.
    SimulatedTuvik(const std::string& devicesFolder, int port, int counters);

    armsim::TuvikModel* arm;  // owned by the simulator
    std::unique_ptr<armsim::ArmSimulator> simulator;
};

}  // namespace orvix::test
