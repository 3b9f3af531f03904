#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArmFixtures.h"
#include "FakeWiredLink.h"
#include "arm/CWexor.h"
#include "common/PumpPendingMessages.h"
#include "common/RunTimeError.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"

namespace orvix::test {

// The Wexor driver with its shared working parts opened up for tests.
class WexorPeer : public CWexor {
public:
    using CSixAxisArm::CalibDeviation;
    using CSixAxisArm::MergeDoubleEncoders;
    using CSixAxisArm::NextCalibTrial;
    using CWexor::CWexor;
    // The stored calibration points (absent before the store exists).
    const std::optional<std::vector<CalibPoint>>& CalibPoints_ = calibPoints();
};

// A Wexor driver on a fake link, set up from settings and calibration files written into a
// temporary program directory.
class WexorTest : public ::testing::Test {
protected:
    TempProgramDirectory dir;
    Settings settings = sixAxisSettings();
    Calibration calibration;
    std::shared_ptr<FakeWiredLink> link = std::make_shared<FakeWiredLink>();
    std::shared_ptr<CMath> math = std::make_shared<CMath>();
    std::shared_ptr<CMathModel> model = std::make_shared<CMathModel>();
    std::shared_ptr<WexorPeer> arm;

    // Writes the files and initialises the driver.
    void start(int16_t port = 1);
    // Replies of a poll: 'B' bytes, the current (or latched) counters, temperatures in tenths and
    // the input word.
    void setReplies(uint8_t inputs, uint8_t latchPending, const std::vector<int32_t>& counters, uint16_t tempIn = 200,
                    uint16_t tempOut = 200, uint32_t inputWord = 0);
    int16_t poll(const std::string& probeType = "", double x = 0, double y = 0, double z = 0, double ray = 0);
    int16_t lastCode = 0;
};

}  // namespace orvix::test
