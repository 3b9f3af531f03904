// The simulated Pramo boards: the replies to each request, requests no board answers, the latch
// reported once, and the model's commands.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "PramoSimModel.h"

namespace orvix::armsim {
namespace {

// A request payload closed by its check byte (the payload's 8-bit sum becomes 0xFF).
Bytes request(Bytes payload)
{
    // The check byte makes the 8-bit sum of the request 0xFF: for {0, 'B'} the sum is 0x42 and the
    // byte 0xBD.
    uint8_t sum = 0;
    for (uint8_t b : payload)
        sum = static_cast<uint8_t>(sum + b);
    payload.push_back(static_cast<uint8_t>(0xFF - sum));
    return payload;
}

TEST(PramoSimModel, RepliesOfEachBoard)
{
    PramoSimModel model;
    // Counters are signed 24-bit, one per board 0 to 3, with board 4 staying 0. Each 'B' reply is
    // a first byte, then the counter little-endian: -8388608 gives 00 00 80 and 0x123456 gives 56
    // 34 12.
    model.apply({"counters", "-1", "-8388608", "8388607", "0x123456"});
    // The mask 0x11 marks boards 0 and 4, whose first byte shows 0x20.
    model.apply({"zero", "0x11"});
    model.apply({"status", "2", "0x60"});
    model.apply({"buttons", "2"});
    EXPECT_EQ(model.answer(request({0, 'B'})), (Bytes{0x20, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(model.answer(request({1, 'B'})), (Bytes{0x00, 0x00, 0x00, 0x80}));
    EXPECT_EQ(model.answer(request({2, 'B'})), (Bytes{0x60, 0xFF, 0xFF, 0x7F}));
    EXPECT_EQ(model.answer(request({3, 'B'})), (Bytes{0x00, 0x56, 0x34, 0x12}));
    EXPECT_EQ(model.answer(request({4, 'B'})), (Bytes{0x20, 0x00, 0x00, 0x00}));
    EXPECT_EQ(model.answer(request({1, 'F', 0})), (Bytes{0x02}));
    EXPECT_EQ(model.answer(request({3, 'D'})), (Bytes{0x00, 0x00, 0x00, 0x00}));
    model.apply({"button1", "on"});
    EXPECT_EQ(model.answer(request({2, 'B'}))->front(), 0x60);
    // button1 shows as 0x40 in board 1's first byte and leaves board 2's 0x60 untouched.
    EXPECT_EQ(model.answer(request({1, 'B'}))->front(), 0x40);
}

TEST(PramoSimModel, RequestsThatNoBoardAnswers)
{
    PramoSimModel model;
    const std::vector<Bytes> unanswered = {
        {0x02, 0x42, 0xBC},    // wrong check byte
        request({5, 'B'}),     // no such board
        request({0, 'F', 0}),  // buttons live on board 1 only
        request({1, 'F', 1}),  // buttons with another argument
        request({1, 'F'}),     // buttons without argument
        request({2, 'B', 0}),  // status with an argument
        request({2, 'X'}),     // unknown letter
        {0x42},                // too short
    };
    for (const Bytes& r : unanswered)
        EXPECT_FALSE(model.answer(r).has_value()) << testing::PrintToString(r);
    // A muted board answers nothing, while the other boards still do.
    model.apply({"mute", "2", "on"});
    EXPECT_FALSE(model.answer(request({2, 'B'})).has_value());
    EXPECT_FALSE(model.answer(request({2, 'D'})).has_value());
    EXPECT_TRUE(model.answer(request({3, 'B'})).has_value());
    model.apply({"mute", "2", "off"});
    EXPECT_TRUE(model.answer(request({2, 'B'})).has_value());
}

TEST(PramoSimModel, LatchIsReportedOnce)
{
    PramoSimModel model;
    // The values go to boards 0 and 1 in turn, and the other boards latch 0. A 'D' reply is a flag
    // byte 1 and the value, so -20 gives EC FF FF; a second read finds the latch cleared.
    model.apply({"latch", "10", "-20"});
    EXPECT_EQ(model.answer(request({1, 'D'})), (Bytes{0x01, 0xEC, 0xFF, 0xFF}));
    EXPECT_EQ(model.answer(request({1, 'D'})), (Bytes{0x00, 0x00, 0x00, 0x00}));
    EXPECT_EQ(model.answer(request({4, 'D'})), (Bytes{0x01, 0x00, 0x00, 0x00}));  // latched 0
    model.apply({"latchboard", "3", "0x10"});
    EXPECT_EQ(model.answer(request({3, 'D'})), (Bytes{0x01, 0x10, 0x00, 0x00}));
    EXPECT_EQ(model.answer(request({0, 'D'})), (Bytes{0x01, 0x0A, 0x00, 0x00}));
}

TEST(PramoSimModel, CommandErrors)
{
    PramoSimModel model;
    // temps is not a Pramo command, so apply declines it instead of throwing.
    EXPECT_FALSE(model.apply({"temps", "20", "20"}));
    // Six values for five boards, a value past 8388607, board 5, a missing value, a negative
    // board, a status over a byte, a word other than on or off, a mask with board 5's bit, a
    // non-number and mute without on or off.
    const std::vector<std::vector<std::string>> bad = {
        {"counters", "1", "2", "3", "4", "5", "6"},
        {"counters", "8388608"},
        {"counter", "5", "1"},
        {"counter", "0"},
        {"latchboard", "-1", "1"},
        {"status", "0", "256"},
        {"button1", "yes"},
        {"zero", "0x20"},
        {"buttons", "x"},
        {"mute", "1"},
    };
    for (const auto& words : bad)
        EXPECT_THROW(model.apply(words), std::invalid_argument) << words.front();
}

}  // namespace
}  // namespace orvix::armsim
