// The Wexor driver on a fake link: settings, decoding of buttons, latch, counters, temperatures and
// zero flags, the poll's failures and the link binding.
#include "WexorFixture.h"

#include <cstring>
#include <limits>

#include "CommWindow.h"
#include "arm/Module1Arm.h"

namespace orvix::test {
namespace {

// start(5) initialises the driver on port 5; the later setter calls show that both ends of the
// range, 1 and 256, are accepted, and that a rejected value leaves the port as it was.
TEST_F(WexorTest, PortMustLieBetween1And256)
{
    start(5);
    EXPECT_EQ(arm->COM(), 5);
    // 0 and 257 lie just outside the accepted range and -1 checks a negative value; each raises
    // InvalidCall without changing the port.
    for (int16_t bad : {0, 257, -1})
        EXPECT_EQ(raisedError([&] { arm->setCOM(bad); }), err::InvalidCall) << bad;
    EXPECT_EQ(arm->COM(), 5);
    arm->setCOM(1);
    arm->setCOM(256);
    EXPECT_EQ(arm->COM(), 256);
    // The range is checked at initialisation as well: Init with port 0 raises the same error as
    // the setter.
    EXPECT_EQ(raisedError([&] { WexorPeer(link).Init(0, math, model); }), err::InvalidCall);
}

TEST_F(WexorTest, IdentityAndDefaults)
{
    start();
    EXPECT_EQ(arm->Name(), "Wexor");
    EXPECT_EQ(arm->NumberOfAxis(), 6);
    EXPECT_EQ(arm->DilCoeff(), 0.0000115);
    EXPECT_EQ(arm->CodPoint(), 0);
    EXPECT_FALSE(arm->Connection());
    for (int16_t j = 1; j <= 6; ++j) {
        EXPECT_EQ(arm->Angles(j), 0);
        EXPECT_EQ(arm->OutOfRange(j), 0);
    }
    // Joint indices run from 1 to 6, so 0 and 7 fall just outside on either side.
    for (int16_t bad : {0, 7})
        EXPECT_EQ(raisedError([&] { arm->Angles(bad); }), err::OutOfRange);
    EXPECT_EQ(raisedError([&] { arm->OutOfRange(7); }), err::OutOfRange);
    EXPECT_EQ(raisedError([&] { arm->CooX(3); }), err::OutOfRange);
    EXPECT_EQ(raisedError([&] { arm->ExtZ(0); }), err::OutOfRange);
    // These frame-counting members, which the streaming driver uses, raise NotSupported on this
    // driver instead of returning a value.
    EXPECT_EQ(raisedError([&] { arm->OnComm(1); }), err::NotSupported);
    EXPECT_EQ(raisedError([&] { arm->DataReceive(); }), err::NotSupported);
    EXPECT_EQ(raisedError([&] { arm->Hz_RX(); }), err::NotSupported);
}

TEST_F(WexorTest, InitFailsOnAMissingOrBadEncoderKey)
{
    // raisedError returns 0 when the call raises nothing, so the third start proves that "0" is
    // accepted; a missing key and text such as "MAYBE" both raise TypeMismatch.
    settings.erase("Doppio Encoder");
    EXPECT_EQ(raisedError([&] { start(); }), err::TypeMismatch);
    settings["Doppio Encoder"] = "MAYBE";
    EXPECT_EQ(raisedError([&] { start(); }), err::TypeMismatch);
    settings["Doppio Encoder"] = "0";
    EXPECT_EQ(raisedError([&] { start(); }), 0);
    // With the encoder key valid again, a zero in this key is the next failure and raises
    // DivisionByZero.
    settings["Impulsi Asse 4"] = "0";
    EXPECT_EQ(raisedError([&] { start(); }), err::DivisionByZero);
}

// The latch input by its address: the bit that asks for an 'E' exchange and the inversion that
// shows in button 1 while every input bit is clear.
TEST_F(WexorTest, LatchAddressChoosesBitAndInversion)
{
    struct Case {
        const char* address;
        uint8_t bit;
        bool inverted;
    };
    // Digits 1 to 4 select bits 4, 0, 6 and 7 when plain and bits 0 to 3 when followed by U, which
    // also inverts; "5U" keeps the inversion but falls back to bit 0, and "X" or a missing key
    // give bit 0 plain.
    const Case cases[] = {
        {"1", 4, false}, {"1U", 0, true}, {"2", 0, false}, {"2U", 1, true}, {"3", 6, false}, {"3U", 2, true},
        {"4", 7, false}, {"4U", 3, true}, {"5U", 0, true}, {"X", 0, false}, {"", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        settings["Indirizzo Pulsante Latch"] = c.address;
        // The empty address stands for a missing key: the setting is erased rather than stored
        // empty.
        if (!*c.address)
            settings.erase("Indirizzo Pulsante Latch");
        start();
        // Every bit of the second reply byte is set except the latch bit, so no latch is seen and
        // the poll runs the four plain exchanges; button 1 reads the clear first byte, so it shows
        // only the inversion.
        setReplies(0x00, static_cast<uint8_t>(~(1u << c.bit)), {0, 0, 0, 0, 0, 0});
        ASSERT_EQ(poll("other"), 0);
        EXPECT_EQ(link->commands(), (std::vector<uint8_t>{'B', 'D', 'N', 'C'}));
        EXPECT_EQ(lastCode, CodPointCurrent);
        EXPECT_EQ(arm->Button1(), c.inverted);

        // Only the latch bit is set now: the second of the four requests becomes 'E' carrying the
        // bit number, and the point is reported latched both through the argument and through
        // CodPoint.
        setReplies(0x00, static_cast<uint8_t>(1u << c.bit), {0, 0, 0, 0, 0, 0});
        ASSERT_EQ(poll("other"), 0);
        ASSERT_EQ(link->requests.size(), 4u);
        EXPECT_EQ(link->requests[1], (std::vector<uint8_t>{'E', c.bit}));
        EXPECT_EQ(lastCode, CodPointLatched);
        EXPECT_EQ(arm->CodPoint(), CodPointLatched);
    }
}

TEST_F(WexorTest, ProbeTypeReselectsTheLatchForLaterPolls)
{
    settings["Indirizzo Pulsante Latch"] = "4";  // bit 7
    settings["Indirizzo Pulsante 2"] = "2U";     // bit 5 inverted
    start();
    struct Case {
        const char* probeType;
        uint8_t bit;
        bool inverted;
    };
    // None of these probe types yields the configured bit 7: "T" and "" pick bit 4 plain, "H" and
    // "r" take button 2's bit 5 with its inversion, and "R" or any other text picks bit 0
    // inverted.
    const Case cases[] = {{"R", 0, true}, {"other", 0, true}, {"T", 4, false},
                          {"", 4, false}, {"H", 5, true},     {"r", 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.probeType);
        // The first reply byte, the inputs, stays clear, so button 1 reads only its inversion and
        // the inverted button 2 reads pressed.
        setReplies(0x00, static_cast<uint8_t>(1u << c.bit), {0, 0, 0, 0, 0, 0});
        ASSERT_EQ(poll(c.probeType), 0);
        EXPECT_EQ(link->requests.at(1), (std::vector<uint8_t>{'E', c.bit}));
        EXPECT_EQ(arm->Button1(), c.inverted);
        // Button 2 always reads bit 5 with its own inversion.
        EXPECT_TRUE(arm->Button2());
    }
}

TEST_F(WexorTest, ButtonsFollowTheirBitsAndInversion)
{
    settings["Indirizzo Pulsante Latch"] = "1";  // bit 4
    settings["Indirizzo Pulsante 2"] = "7";      // bit 5, not inverted
    start();
    // The first reply byte carries the inputs: 0x10 is bit 4 alone and 0x20 is bit 5 alone, so
    // each reply presses exactly one of the two buttons.
    setReplies(0x10, 0x00, {0, 0, 0, 0, 0, 0});
    ASSERT_EQ(poll(), 0);
    EXPECT_TRUE(arm->Button1());
    EXPECT_FALSE(arm->Button2());
    setReplies(0x20, 0x00, {0, 0, 0, 0, 0, 0});
    ASSERT_EQ(poll(), 0);
    EXPECT_FALSE(arm->Button1());
    EXPECT_TRUE(arm->Button2());
}

TEST_F(WexorTest, Button3MaskAndInversionFromItsAddress)
{
    struct Case {
        const char* address;
        uint32_t word;
        bool pressed;
    };
    // "2BU" reads released only for word 32, so it masks bit 5 and inverts it; "9" and "9B" test
    // the adjacent bits 18 and 19, and "0XU" inverts "0", so the top bit alone reads pressed.
    const Case cases[] = {
        {"2BU", 32, false},    {"2BU", 16, true},         {"2BU", 0, true},
        {"0", 1, true},        {"0", 0x80000000u, false}, {"0XU", 0x80000000u, true},
        {"9", 1u << 18, true}, {"9B", 1u << 18, false},   {"9B", 1u << 19, true},
        {"", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.address) + " word " + std::to_string(c.word));
        settings["Indirizzo Pulsante 3"] = c.address;
        if (!*c.address)
            settings.erase("Indirizzo Pulsante 3");
        start();
        // Both temperatures are 200, 20.0 in tenths and inside the accepted band; the 32-bit word
        // that button 3 reads goes last.
        setReplies(0, 0, {0, 0, 0, 0, 0, 0}, 200, 200, c.word);
        ASSERT_EQ(poll(), 0);
        EXPECT_EQ(arm->Button3(), c.pressed);
    }
}

TEST_F(WexorTest, CountersAreSigned32BitLittleEndian)
{
    start();
    // -1, the int32 minimum and maximum exercise the sign bit and all four bytes; 256 and -256
    // differ from 1 and -1 only above the low byte, so a wrong byte order would show in them.
    setReplies(0, 0, {-1, std::numeric_limits<int32_t>::min(), 1, std::numeric_limits<int32_t>::max(), 256, -256});
    ASSERT_EQ(poll(), 0);
    const double expected[] = {-1, -2147483648.0, 1, 2147483647.0, 256, -256};
    for (int16_t k = 1; k <= 6; ++k)
        EXPECT_EQ(model->Impulsi(k), expected[k - 1]) << k;

    // Latched counters start one byte further on.
    setReplies(0, 0x10, {7, 8, 9, 10, 11, 12});
    // 0x10 in the second byte is bit 4, the latch bit for probe type "T", so this poll exchanges
    // 'E' and takes the counters from the latched reply.
    ASSERT_EQ(poll("T"), 0);
    for (int16_t k = 1; k <= 6; ++k)
        EXPECT_EQ(model->Impulsi(k), 6 + k) << k;
}

TEST_F(WexorTest, TemperaturesOutside5To50AreReplaced)
{
    calibration.values[22] = -1.5;  // arm temperature offset
    calibration.values[23] = 0.25;  // part temperature offset
    start();
    struct Case {
        uint16_t in, out;
        float modelIn, modelOut;
    };
    // Raw readings are tenths of a degree and both 5.0 and 50.0 are kept; outside that band the
    // arm reading falls back to 20 and the part reading to the arm's value, taken after the arm's
    // own fallback.
    const Case cases[] = {
        {49, 215, 20.0f, 21.5f},      // 4.9 becomes 20
        {500, 500, 50.0f, 50.0f},     // 50.0 stays
        {50, 50, 5.0f, 5.0f},         // 5.0 stays
        {215, 600, 21.5f, 21.5f},     // part 60.0 becomes the arm's 21.5
        {0xFFFF, 231, 20.0f, 23.1f},  // 6553.5 becomes 20
        {49, 49, 20.0f, 20.0f},       // the part takes the replaced arm temperature
        {231, 501, 23.1f, 23.1f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.in) + "/" + std::to_string(c.out));
        setReplies(0, 0, {0, 0, 0, 0, 0, 0}, c.in, c.out);
        ASSERT_EQ(poll(), 0);
        // Offsets are added after the replacement, so a replaced arm reading still comes out as 20
        // - 1.5 = 18.5 and a kept part reading of 21.5 as 21.75.
        EXPECT_EQ(arm->TempIn(), static_cast<double>(c.modelIn) - 1.5);
        EXPECT_EQ(arm->TempOut(), static_cast<double>(c.modelOut) + 0.25);
    }
}

TEST_F(WexorTest, LinkFailureEndsThePollAndKeepsThePoints)
{
    start();
    setReplies(0, 0, {0, 0, 0, 0, 0, 0});
    // A successful poll whose first coordinate argument is 10 sets CooX(1) to 10, giving a known
    // starting point.
    ASSERT_EQ(poll("", 10, 0, 0, 1), 0);
    ASSERT_EQ(arm->CooX(1), 10);

    struct Case {
        uint8_t failing;
        int16_t code;
        std::vector<uint8_t> asked;
        int16_t codeArgument;  // what the caller's point code holds afterwards
        bool buttonsNew;
    };
    const Case cases[] = {
        {'B', 2, {'B'}, -7, false},
        {'D', 1, {'B', 'D'}, CodPointCurrent, true},
        {'N', 2, {'B', 'D', 'N'}, CodPointCurrent, true},
        {'C', 1, {'B', 'D', 'N', 'C'}, CodPointCurrent, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, static_cast<char>(c.failing)));
        setReplies(0, 0, {0, 0, 0, 0, 0, 0});
        ASSERT_EQ(poll("T"), 0);  // buttons clear, kept point and code set
        // Inputs 0x30 press both buttons and counter 1 moves, while the failing poll passes 50
        // where the previous poll passed 0, so CooX(1) still reading 0 shows that no point was
        // taken.
        setReplies(0x30, 0, {100, 0, 0, 0, 0, 0});
        // Only the chosen command's reply carries the failure code; the exchanges stop at that
        // command, as the list of asked commands shows.
        link->replies[c.failing].code = c.code;
        lastCode = -7;
        link->requests.clear();
        EXPECT_EQ(arm->UpdateProperties(lastCode, 50, 0, 0, 1, "T"), c.code);
        EXPECT_EQ(link->commands(), c.asked);
        // The caller's code and the buttons are set once 'B' has answered: failing at 'B' keeps -7
        // and the old released buttons, while failing later already reports CodPointCurrent and
        // both buttons pressed.
        EXPECT_EQ(lastCode, c.codeArgument);
        EXPECT_EQ(arm->CodPoint(), CodPointCurrent);
        EXPECT_EQ(arm->CooX(1), 0) << "points keep the previous poll's values";
        EXPECT_EQ(arm->Button1(), c.buttonsNew);
        EXPECT_EQ(arm->Button2(), c.buttonsNew);
    }

    // A latched poll that fails at 'E' leaves the caller's code untouched.
    setReplies(0, 0x10, {0, 0, 0, 0, 0, 0});
    // With the latch bit set, the second exchange is 'E'; failing there returns its code 2 and,
    // unlike a failure at 'D', leaves the caller's code at -7.
    link->replies['E'].code = 2;
    lastCode = -7;
    EXPECT_EQ(arm->UpdateProperties(lastCode, 0, 0, 0, 0, "T"), 2);
    EXPECT_EQ(lastCode, -7);
}

TEST_F(WexorTest, ConnectionOpensOnceAndIsTestedWithA)
{
    start(7);
    EXPECT_FALSE(arm->IsConnected());
    EXPECT_TRUE(link->requests.empty()) << "no exchange while the link is closed";

    CommWindow window{};
    // The second open does nothing: the link is opened once, with this window, on port 7 at 115200
    // baud.
    arm->OpenConnection(&window);
    arm->OpenConnection(&window);
    EXPECT_EQ(link->opens, 1);
    EXPECT_EQ(link->window, &window);
    EXPECT_EQ(link->port, 7);
    EXPECT_EQ(link->baud, 115200);
    EXPECT_TRUE(arm->Connection());

    setReplies(0, 0, {0, 0, 0, 0, 0, 0});
    // IsConnected sends a single 'A' exchange and is true only while the reply code is 0; codes 1
    // and 2 both read false.
    EXPECT_TRUE(arm->IsConnected());
    EXPECT_EQ(link->requests.back(), std::vector<uint8_t>{'A'});
    link->replies['A'].code = 2;
    EXPECT_FALSE(arm->IsConnected());
    link->replies['A'].code = 1;
    EXPECT_FALSE(arm->IsConnected());

    // The second close is ignored as well, and once closed IsConnected reports false.
    arm->CloseConnection(&window);
    arm->CloseConnection(&window);
    EXPECT_EQ(link->closes, 1);
    EXPECT_FALSE(arm->Connection());
    EXPECT_FALSE(arm->IsConnected());
}

TEST_F(WexorTest, ZeroFlagsOfEachJointByEncoderLayout)
{
    struct Layout {
        const char* doubleEncoder;
        const char* configuration;
        // counters of joints 1 to 6 (second 0 when the joint has one)
        int counters[6][2];
    };
    // With single encoders, joint j uses counter j; with "TRUE" and configuration "8", joints 3
    // and 4 take the pairs 3/4 and 5/6 and joints 5 and 6 take counters 7 and 8; "-1" with "9B"
    // also pairs joint 2 with counter 9.
    const Layout layouts[] = {
        {"FALSE", "", {{1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}}},
        {"TRUE", "8", {{1, 0}, {2, 0}, {3, 4}, {5, 6}, {7, 0}, {8, 0}}},
        {"-1", "9B", {{1, 0}, {2, 9}, {3, 4}, {5, 6}, {7, 0}, {8, 0}}},
    };
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(layout.configuration);
        settings["Doppio Encoder"] = layout.doubleEncoder;
        settings["Configurazione encoder"] = layout.configuration;
        start();
        for (int16_t joint = 1; joint <= 6; ++joint) {
            const int first = layout.counters[joint - 1][0];
            const int second = layout.counters[joint - 1][1];
            // Sets bit c-1 for each counter c and splits the 16-bit mask into a low and a high
            // byte, the order in which the 'A' reply carries the flags.
            auto flagsOf = [](std::initializer_list<int> counters) {
                uint16_t bits = 0;
                for (int c : counters)
                    bits = static_cast<uint16_t>(bits | (1u << (c - 1)));
                return std::vector<uint8_t>{static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8)};
            };
            // Every flag but the joint's own: not zeroed.
            std::vector<uint8_t> all = {0xFF, 0x01};
            std::vector<uint8_t> own = second ? flagsOf({first, second}) : flagsOf({first});
            // all covers counters 1 to 9; others clears only this joint's counters, so the joint's
            // own flags alone decide the result.
            std::vector<uint8_t> others = {static_cast<uint8_t>(all[0] & ~own[0]),
                                           static_cast<uint8_t>(all[1] & ~own[1])};
            bool state = true;
            // The reply is a return code followed by its payload: code 0 and the two flag bytes.
            link->replies['A'] = {0, others};
            EXPECT_EQ(arm->IsZeroedAxis(joint, state), 0);
            EXPECT_FALSE(state) << "joint " << joint;
            link->replies['A'] = {0, own};
            EXPECT_EQ(arm->IsZeroedAxis(joint, state), 0);
            EXPECT_TRUE(state) << "joint " << joint;
            // A paired joint counts as zeroed only when both of its counters are flagged; one flag
            // alone reads as not zeroed.
            if (second) {
                link->replies['A'] = {0, flagsOf({first})};
                arm->IsZeroedAxis(joint, state);
                EXPECT_FALSE(state) << "joint " << joint << " needs both counters";
            }
        }
    }
}

TEST_F(WexorTest, ZeroFlagsWithABadIndexOrAFailedExchangeLeaveTheState)
{
    start();
    link->replies['A'] = {0, {0xFF, 0xFF}};
    // Indices 0 and 7 return 0 without any exchange and leave the state as it was, even though
    // every flag is set.
    for (int16_t index : {0, 7}) {
        bool state = true;
        link->requests.clear();
        EXPECT_EQ(arm->IsZeroedAxis(index, state), 0);
        EXPECT_TRUE(state);
        EXPECT_TRUE(link->requests.empty());
    }
    // A failed 'A' exchange also returns 0 and keeps the previous state, so the return value does
    // not distinguish it from a success.
    link->replies['A'].code = 2;
    bool state = false;
    EXPECT_EQ(arm->IsZeroedAxis(1, state), 0);
    EXPECT_FALSE(state);
}

TEST_F(WexorTest, StreamShowsTheFirmwareMessageEachTime)
{
    start();
    struct Box {
        std::vector<std::string> texts, captions;
        std::vector<uint32_t> flags;
    } box;
    CommWindow window{};
    window.owner = &box;
    window.messageBox = [](CommWindow* w, const char* text, const char* caption, uint32_t flags) {
        auto* b = static_cast<Box*>(w->owner);
        b->texts.emplace_back(text);
        b->captions.emplace_back(caption);
        b->flags.push_back(flags);
    };
    // The driver reaches the message box through the main window handle, so the handle is set only
    // around the two calls.
    setMainWindowHandle(&window);
    arm->setStream(true);
    arm->setStream(false);
    setMainWindowHandle(nullptr);
    ASSERT_EQ(box.texts.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(box.texts[i],
                  "Stream points functions are not implemented in your arm's firmware!\r\nYou have to upgrade it!");
        EXPECT_EQ(box.captions[i], "Orvix");
        EXPECT_EQ(box.flags[i], 0x40u);
    }
    // Neither call sends anything on the link, in either direction of the setting.
    EXPECT_TRUE(link->requests.empty());
}

TEST_F(WexorTest, MissingLinkLibraryRaises53FromTheCallingMember)
{
    // Settings and calibration are written so that Init succeeds; only the link library is absent.
    writeSettings(dir.path(), "Wexor", settings);
    writeCalibration(dir.path(), "Wexor", calibration);
    CWexor wexor;  // through VantuComm.so beside the program: there is none
    wexor.Init(1, math, model);
    CommWindow window{};
    // The open raises FileNotFound and leaves the driver disconnected; IsConnected returns false
    // without raising, while IsZeroedAxis and UpdateProperties each raise FileNotFound.
    EXPECT_EQ(raisedError([&] { wexor.OpenConnection(&window); }), err::FileNotFound);
    EXPECT_FALSE(wexor.Connection());
    EXPECT_FALSE(wexor.IsConnected());
    bool state = false;
    EXPECT_EQ(raisedError([&] { wexor.IsZeroedAxis(1, state); }), err::FileNotFound);
    int16_t code = 0;
    EXPECT_EQ(raisedError([&] { wexor.UpdateProperties(code, 0, 0, 0, 0, "T"); }), err::FileNotFound);
}

}  // namespace
}  // namespace orvix::test
