/*
 * Supports the WexorTest fixture. start writes the settings and calibration files, then creates
 * the driver on the fake link and initialises it, so any edits to settings or calibration must
 * come before it. setReplies loads the fake link's reply for each command letter, and poll runs
 * one UpdateProperties with the link's recorded requests cleared first.
 */
#include "WexorFixture.h"

namespace orvix::test {

void WexorTest::start(int16_t port)
{
    writeSettings(dir.path(), "Wexor", settings);
    writeCalibration(dir.path(), "Wexor", calibration);
    arm = std::make_shared<WexorPeer>(link);
    arm->Init(port, math, model);
}

void WexorTest::setReplies(uint8_t inputs, uint8_t latchPending, const std::vector<int32_t>& counters, uint16_t tempIn,
                           uint16_t tempOut, uint32_t inputWord)
{
    // Replies are keyed by command letter; each pairs a leading 0 with the payload bytes.
    link->replies['A'] = {0, {0, 0}};
    link->replies['B'] = {0, {inputs, latchPending}};
    link->replies['D'] = {0, counterBytes(counters)};
    // The 'E' reply is the byte 0xEE followed by the same counter bytes as 'D'.
    std::vector<uint8_t> latched{0xEE};
    const auto bytes = counterBytes(counters);
    latched.insert(latched.end(), bytes.begin(), bytes.end());
    link->replies['E'] = {0, latched};
    // Each temperature is two bytes, low first: 232 gives {232, 0}, and 300 gives {44, 1}.
    link->replies['N'] = {0,
                          {static_cast<uint8_t>(tempIn), static_cast<uint8_t>(tempIn >> 8),
                           static_cast<uint8_t>(tempOut), static_cast<uint8_t>(tempOut >> 8)}};
    // The input word is four bytes, low first: 0x01020304 gives 04 03 02 01.
    link->replies['C'] = {0,
                          {static_cast<uint8_t>(inputWord), static_cast<uint8_t>(inputWord >> 8),
                           static_cast<uint8_t>(inputWord >> 16), static_cast<uint8_t>(inputWord >> 24)}};
}

int16_t WexorTest::poll(const std::string& probeType, double x, double y, double z, double ray)
{
    // Clearing first leaves link->requests holding only what this poll sent.
    link->requests.clear();
    return arm->UpdateProperties(lastCode, x, y, z, ray, probeType);
}

}  // namespace orvix::test
