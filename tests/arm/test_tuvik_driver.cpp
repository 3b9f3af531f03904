// The Tuvik driver: set-up from the settings file, the link's open and close, and the poll of the
// last received frame (point codes, latch hold-off, stream points, temperatures, zero flags).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ArmFixtures.h"
#include "TestCommWindow.h"
#include "TuvikFrames.h"
#include "TuvikTestPeer.h"
#include "arm/CTuvik.h"
#include "arm/Module1Arm.h"
#include "arm/SubClassing.h"
#include "arm/WirelessLink.h"
#include "common/PumpPendingMessages.h"
#include "common/RunTimeError.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"

using namespace orvix;
namespace tf = orvix::tuvikframes;
using Clock = std::chrono::steady_clock;
using test::raisedError;

namespace {

// Records the calls the driver makes on the wireless link.
class FakeWirelessLink : public WirelessLink {
public:
    std::vector<std::string> calls;
    int apriError = 0;  // raised by ApriSeriale when not 0
    int16_t apriResult = -1;
    std::string openFailure;  // told to the window, as the library does, when the port does not open
    std::function<void()> onCall;

    int16_t ApriSeriale(CommWindow* window, int16_t port, int32_t baud) override
    {
        record("ApriSeriale " + std::to_string(port) + " " + std::to_string(baud));
        if (apriError != 0)
            throw RunTimeError(apriError);
        if (apriResult == 0 && !openFailure.empty())
            window->send(window, WM_COMM_OPEN_FAILED, reinterpret_cast<uintptr_t>(window),
                         reinterpret_cast<intptr_t>(openFailure.c_str()));
        return apriResult;
    }
    int32_t ChiudiSeriale(CommWindow*) override
    {
        record("ChiudiSeriale");
        return 1;
    }
    int32_t WiFi(uint8_t period, uint8_t code) override
    {
        record("WiFi " + std::to_string(period) + " " + std::to_string(code));
        return 1;
    }

private:
    void record(std::string call)
    {
        calls.push_back(std::move(call));
        if (onCall)
            onCall();
    }
};

class TuvikDriver : public ::testing::Test {
protected:
    test::TempProgramDirectory dir;
    test::Settings settings = test::sixAxisSettings();
    std::shared_ptr<FakeWirelessLink> link = std::make_shared<FakeWirelessLink>();
    std::shared_ptr<CMath> math = std::make_shared<CMath>();
    std::shared_ptr<CMathModel> model = std::make_shared<CMathModel>();
    std::shared_ptr<CTuvik> tuvik = std::make_shared<CTuvik>(link);
    CTuvikTestPeer peer{*tuvik};

    void SetUp() override
    {
        settings["Numero Latch Flusso"] = "9";
        test::writeCalibration(dir.path(), "Tuvik", test::Calibration{});
    }
    void TearDown() override { setPumpPendingMessages(nullptr); }

    void init(int16_t port = 3)
    {
        test::writeSettings(dir.path(), "Tuvik", settings);
        tuvik->Init(port, math, model);
    }
    // One frame of the arm with six counters (or as many as the settings give).
    void receive(tf::Status s)
    {
        s.counters.resize(static_cast<size_t>(peer.numCounters()), 0);
        peer.feed(tf::frame(s));
    }
    int16_t poll(const std::string& probeType = "T")
    {
        int16_t code = -1;
        EXPECT_EQ(tuvik->UpdateProperties(code, 0, 0, 0, 1, probeType), 0);
        EXPECT_EQ(code, tuvik->CodPoint());
        return code;
    }
};

tf::Status counting(int32_t first)
{
    tf::Status s;
    for (size_t k = 0; k < s.counters.size(); ++k)
        s.counters[k] = first + static_cast<int32_t>(k);
    return s;
}

}  // namespace

// ---- Set-up -----------------------------------------------------------------------------------

TEST_F(TuvikDriver, StreamLatchCodeFollowsTheSetting)
{
    struct Case {
        const char* setting;
        uint8_t code;
    };
    for (const Case& c : {Case{"4", 1}, Case{"5", 6}, Case{"9", 7}, Case{"0", 7}}) {
        settings["Numero Latch Flusso"] = c.setting;
        init();
        link->calls.clear();
        tuvik->setStream(true);
        tuvik->setStream(false);
        EXPECT_EQ(link->calls, (std::vector<std::string>{"WiFi 20 " + std::to_string(c.code), "WiFi 100 0"}));
        // Frames whose latch byte is the code + 1 are stream points while streaming.
        tuvik->setStream(true);
        tf::Status s;
        s.latch = static_cast<uint8_t>(c.code + 1);
        s.buttons = 0x10;  // button 1 (latch input bit 4) held
        receive(s);
        EXPECT_EQ(poll("T"), CodPointStream) << "setting " << c.setting;
        tuvik->setStream(false);
    }
}

TEST_F(TuvikDriver, AddressesSelectTheButtonInputs)
{
    struct Case {
        const char* latch;
        const char* button2;
        const char* button3;
        uint8_t latchBit;
        bool latchInverted;
        bool button2Inverted;
        int32_t button3Mask;
        bool button3Inverted;
    };
    const Case cases[] = {
        {"1", "2", "0", 4, false, false, 1, false},   {"1U", "2U", "3BU", 0, true, true, 128, true},
        {"2U", "7", "2B", 0, true, false, 32, false}, {"3", "", "", 0, false, false, 1, false},
        {"", "5U", "1", 0, false, true, 4, false},    {"X", "", "9", 0, false, false, 1 << 18, false},
    };
    for (const Case& c : cases) {
        settings["Indirizzo Pulsante Latch"] = c.latch;
        settings["Indirizzo Pulsante 2"] = c.button2;
        settings["Indirizzo Pulsante 3"] = c.button3;
        tuvik = std::make_shared<CTuvik>(link);
        CTuvikTestPeer p{*tuvik};
        init();
        EXPECT_EQ(p.latchBit(), c.latchBit) << c.latch;
        EXPECT_EQ(p.latchInverted(), c.latchInverted) << c.latch;
        EXPECT_EQ(p.button2Inverted(), c.button2Inverted) << c.button2;
        EXPECT_EQ(p.button3Mask(), c.button3Mask) << c.button3;
        EXPECT_EQ(p.button3Inverted(), c.button3Inverted) << c.button3;
    }
}

TEST_F(TuvikDriver, InitFailures)
{
    struct Case {
        const char* key;
        const char* value;  // nullptr: the key is missing
        int error;
    };
    const Case cases[] = {
        {"Numero Latch Flusso", nullptr, err::TypeMismatch},
        {"Numero Latch Flusso", "quattro", err::TypeMismatch},
        {"Doppio Encoder", nullptr, err::TypeMismatch},
        {"Doppio Encoder", "forse", err::TypeMismatch},
    };
    for (const Case& c : cases) {
        test::Settings s = settings;
        if (c.value)
            s[c.key] = c.value;
        else
            s.erase(c.key);
        test::writeSettings(dir.path(), "Tuvik", s);
        EXPECT_EQ(raisedError([&] { tuvik->Init(3, math, model); }), c.error) << c.key;
    }
    test::writeSettings(dir.path(), "Tuvik", settings);
    EXPECT_EQ(raisedError([&] { tuvik->Init(0, math, model); }), err::InvalidCall);
    EXPECT_EQ(raisedError([&] { tuvik->Init(257, math, model); }), err::InvalidCall);
    EXPECT_EQ(raisedError([&] { tuvik->Init(256, math, model); }), 0);
    EXPECT_EQ(tuvik->COM(), 256);
    EXPECT_EQ(tuvik->DilCoeff(), 0.0000115);
    EXPECT_EQ(tuvik->Name(), "Tuvik");
    EXPECT_EQ(tuvik->NumberOfAxis(), 6);
}

// ---- Zero flags ---------------------------------------------------------------------------------

TEST_F(TuvikDriver, ZeroedAxesFollowTheEncoderLayout)
{
    struct Case {
        const char* doubleEncoder;
        const char* config;
        uint16_t flags;
        std::vector<bool> zeroed;  // joints 1 to 6
    };
    const Case cases[] = {
        {"False", "", 0x003F, {true, true, true, true, true, true}},
        {"False", "", 0x0015, {true, false, true, false, true, false}},
        {"True", "8", 0x00FF, {true, true, true, true, true, true}},
        {"True", "8", 0x0008, {false, false, false, false, false, false}},  // joint 3 needs 3 and 4
        {"True", "8", 0x000C, {false, false, true, false, false, false}},
        {"True", "8", 0x00F0, {false, false, false, true, true, true}},
        {"True", "9B", 0x00FF, {true, false, true, true, true, true}},  // joint 2 needs 2 and 9
        {"True", "9B", 0x0102, {false, true, false, false, false, false}},
    };
    for (const Case& c : cases) {
        settings["Doppio Encoder"] = c.doubleEncoder;
        settings["Configurazione encoder"] = c.config;
        init();
        tf::Status s;
        s.zeroFlags = c.flags;
        receive(s);
        for (int16_t j = 1; j <= 6; ++j) {
            bool state = true;
            EXPECT_EQ(tuvik->IsZeroedAxis(j, state), 0);
            EXPECT_EQ(state, c.zeroed[static_cast<size_t>(j - 1)])
                << c.config << " flags " << c.flags << " joint " << j;
        }
    }
    for (int16_t outside : {int16_t{0}, int16_t{7}}) {
        bool state = true;
        EXPECT_EQ(tuvik->IsZeroedAxis(outside, state), 0);
        EXPECT_TRUE(state);
    }
}

// ---- Poll -------------------------------------------------------------------------------------

TEST_F(TuvikDriver, PollWithoutFramesComputesFromZeroCounters)
{
    init();
    EXPECT_EQ(tuvik->CodPoint(), 0);
    EXPECT_EQ(poll(), CodPointCurrent);
    for (int16_t j = 1; j <= 6; ++j)
        EXPECT_EQ(model->Impulsi(j), 0);
    EXPECT_EQ(tuvik->CooX(2), 0);
}

TEST_F(TuvikDriver, LatchHoldOffReportsLatchesOfTheNextFourPollsAsCurrent)
{
    init();
    std::vector<int16_t> codes;
    for (int i = 0; i < 7; ++i) {
        tf::Status latched = counting(100 * (i + 1));
        latched.latch = 5;  // latch input bit 4
        receive(latched);
        receive(counting(7000));  // a later frame without latch
        codes.push_back(poll("T"));
        // A latched point is computed from the latched frame's counters, a current one from the last.
        EXPECT_EQ(model->Impulsi(1), codes.back() == CodPointLatched ? 100 * (i + 1) : 7000) << "poll " << i;
        EXPECT_EQ(model->Impulsi(6), codes.back() == CodPointLatched ? 100 * (i + 1) + 5 : 7005) << "poll " << i;
    }
    EXPECT_EQ(codes, (std::vector<int16_t>{2, 1, 1, 1, 1, 2, 1}));
    // A poll without new frame reports a current point.
    EXPECT_EQ(poll("T"), CodPointCurrent);
    EXPECT_FALSE(tuvik->DataReceive());
}

TEST_F(TuvikDriver, ButtonsAndTheLatchInputFollowTheProbeType)
{
    settings["Indirizzo Pulsante 2"] = "2U";  // button 2 active when bit 5 is clear
    init();
    tf::Status s;
    s.buttons = 0x01;  // bit 0 set, bit 4 and bit 5 clear
    s.latch = 6;       // bit 5 + 1
    receive(s);
    EXPECT_EQ(poll("H"), CodPointCurrent);  // decoded with the latch still on bit 4
    EXPECT_FALSE(tuvik->Button1());
    EXPECT_TRUE(tuvik->Button2());
    // From now on button 1 and the latch are read from bit 5 with button 2's inversion.
    receive(s);
    EXPECT_EQ(poll("H"), CodPointLatched);
    EXPECT_TRUE(tuvik->Button1());
    // "R": bit 0, inverted.
    poll("R");
    receive(s);
    poll("R");
    EXPECT_FALSE(tuvik->Button1());
    s.latch = 1;
    s.buttons = 0x00;
    receive(s);
    EXPECT_EQ(poll("X"), CodPointCurrent);  // held off after the latch above
    EXPECT_TRUE(tuvik->Button1());
}

TEST_F(TuvikDriver, StreamPointsNeedTheProbesButtonAndDropLatches)
{
    init();
    tuvik->setStream(true);
    tf::Status s;
    s.latch = 8;       // stream latch code 7 + 1
    s.buttons = 0x00;  // button 1 released
    receive(s);
    EXPECT_EQ(poll("T"), CodPointCurrent);  // the stream point is dropped
    s.latch = 0;
    s.buttons = 0x10;
    receive(s);
    EXPECT_EQ(poll("T"), CodPointCurrent);  // no stream point pending any more
    s.latch = 8;
    receive(s);
    EXPECT_EQ(poll("T"), CodPointStream);
    s.latch = 5;  // a latch while streaming is dropped
    receive(s);
    EXPECT_EQ(poll("T"), CodPointCurrent);
    tuvik->setStream(false);
    s.latch = 0;
    receive(s);
    EXPECT_EQ(poll("T"), CodPointCurrent);
    // Probe type "H" takes button 2 for stream points.
    tuvik->setStream(true);
    s.latch = 8;
    s.buttons = 0x20;
    receive(s);
    EXPECT_EQ(poll("H"), CodPointStream);
}

TEST_F(TuvikDriver, PartTemperatureOutOfRangeIsReplacedByTheArmTemperature)
{
    init();
    struct Case {
        uint16_t in, out;
        double modelIn, modelOut;
    };
    const Case cases[] = {
        {230, 49, 23.0, 23.0}, {230, 500, 23.0, 50.0}, {600, 215, 60.0, 21.5},
        {230, 50, 23.0, 5.0},  {230, 501, 23.0, 23.0}, {0xFFFF, 0, 6553.5, 6553.5},
    };
    for (const Case& c : cases) {
        tf::Status s;
        s.tempIn = c.in;
        s.tempOut = c.out;
        receive(s);
        poll();
        EXPECT_DOUBLE_EQ(tuvik->TempIn(), c.modelIn) << c.in << " " << c.out;
        EXPECT_DOUBLE_EQ(tuvik->TempOut(), c.modelOut) << c.in << " " << c.out;
    }
}

TEST_F(TuvikDriver, DoubleEncodersAreMergedWithFractions)
{
    settings["Doppio Encoder"] = "True";
    settings["Configurazione encoder"] = "8";
    init();
    tf::Status s;
    s.counters = {1, 2, 10, 5, 6, 8, 70, 80};
    receive(s);
    poll();
    EXPECT_EQ(model->Impulsi(3), 7.5 - 2048);
    EXPECT_EQ(model->Impulsi(4), 7);
    EXPECT_EQ(model->Impulsi(5), 70);
    EXPECT_EQ(model->Impulsi(6), 80);
}

// ---- Link -------------------------------------------------------------------------------------

TEST_F(TuvikDriver, OpenHooksTheWindowAndCloseStopsTheArmFirst)
{
    init(12);
    test::TestCommWindow window;
    const WindowProcFn own = window.handle()->proc;
    int pumps = 0;
    setPumpPendingMessages([&] {
        ++pumps;
        window.pumpOnce();
    });

    tuvik->setHz_RX(9);
    tuvik->OpenConnection(window.handle());
    tuvik->OpenConnection(window.handle());  // already open: nothing
    EXPECT_EQ(link->calls, (std::vector<std::string>{"ApriSeriale 12 115200", "WiFi 100 0"}));
    EXPECT_EQ(window.handle()->proc, &WindowProc);
    EXPECT_EQ(PrevWndProc, own);
    EXPECT_TRUE(tuvik->IsConnected());
    EXPECT_TRUE(tuvik->Connection());
    EXPECT_EQ(tuvik->Hz_RX(), 0);

    link->calls.clear();
    tuvik->setStream(true);
    Clock::time_point stopSent{}, closed{};
    link->onCall = [&] {
        if (link->calls.back() == "WiFi 0 0")
            stopSent = Clock::now();
        if (link->calls.back() == "ChiudiSeriale") {
            closed = Clock::now();
            EXPECT_EQ(window.handle()->proc, &WindowProc);  // still hooked while the link closes
        }
    };
    tuvik->CloseConnection(window.handle());
    EXPECT_EQ(link->calls, (std::vector<std::string>{"WiFi 20 7", "WiFi 0 0", "ChiudiSeriale"}));
    EXPECT_GE(closed - stopSent, std::chrono::seconds(1));
    EXPECT_LT(closed - stopSent, std::chrono::seconds(10));  // the wait ends
    EXPECT_GT(pumps, 0);
    EXPECT_EQ(window.handle()->proc, own);
    EXPECT_FALSE(tuvik->IsConnected());

    link->calls.clear();
    tuvik->CloseConnection(window.handle());  // already closed: nothing
    EXPECT_TRUE(link->calls.empty());
    // The stream flag went off with the close: latches count again after reopening.
    tuvik->OpenConnection(window.handle());
    tf::Status s;
    s.latch = 5;
    receive(s);
    EXPECT_EQ(poll(), CodPointLatched);
    link->onCall = nullptr;
    setPumpPendingMessages([&] { window.pumpOnce(); });
    tuvik->CloseConnection(window.handle());
}

TEST_F(TuvikDriver, StreamSwitchedOnWhileClosedDropsLatchesAfterOpening)
{
    init();
    test::TestCommWindow window;
    tuvik->setStream(true);
    tuvik->OpenConnection(window.handle());
    EXPECT_EQ(link->calls, (std::vector<std::string>{"WiFi 20 7", "ApriSeriale 3 115200", "WiFi 100 0"}));
    tf::Status s;
    s.latch = 5;
    receive(s);
    EXPECT_EQ(poll(), CodPointCurrent);
    setPumpPendingMessages([&] { window.pumpOnce(); });
    tuvik->CloseConnection(window.handle());
}

TEST_F(TuvikDriver, AStreamCommandThatCannotBeSentLeavesTheMode)
{
    init();
    test::TestCommWindow window;
    link->onCall = [] { throw RunTimeError(err::FileNotFound); };
    EXPECT_EQ(raisedError([&] { tuvik->setStream(true); }), err::FileNotFound);
    link->onCall = nullptr;
    // The stream stayed off: a latch counts after opening.
    tuvik->OpenConnection(window.handle());
    tf::Status s;
    s.latch = 5;
    receive(s);
    EXPECT_EQ(poll(), CodPointLatched);
    setPumpPendingMessages([&] { window.pumpOnce(); });
    tuvik->CloseConnection(window.handle());
}

TEST_F(TuvikDriver, FailedLibraryCallUnhooksTheWindow)
{
    init();
    test::TestCommWindow window;
    const WindowProcFn own = window.handle()->proc;
    for (int error : {err::FileNotFound, err::NoEntryPoint}) {
        link->apriError = error;
        EXPECT_EQ(raisedError([&] { tuvik->OpenConnection(window.handle()); }), error);
        EXPECT_EQ(window.handle()->proc, own);
        EXPECT_FALSE(tuvik->Connection());
    }
    link->apriError = 0;
    tuvik->OpenConnection(window.handle());
    EXPECT_EQ(window.handle()->proc, &WindowProc);
    EXPECT_EQ(PrevWndProc, own);
    setPumpPendingMessages([&] { window.pumpOnce(); });
    tuvik->CloseConnection(window.handle());
    EXPECT_EQ(window.handle()->proc, own);
}

// A port that does not open: the open is refused at once with why (the line the library told the
// window, or at least the port), the window unhooked, and nothing claims a connection (no period
// command, not connected). A later open whose port opens goes on as usual.
TEST_F(TuvikDriver, APortThatDoesNotOpenIsRefusedWithWhy)
{
    init(7);
    test::TestCommWindow window;
    setPumpPendingMessages([&] { window.pumpOnce(); });
    const WindowProcFn own = window.handle()->proc;
    const struct {
        const char* told;
        const char* cause;
    } cases[] = {
        {"VantuWiFiComm: cannot open COM7 (/dev/x/com7): no such device (No such file or directory)",
         "VantuWiFiComm: cannot open COM7 (/dev/x/com7): no such device (No such file or directory)"},
        {"", "VantuWiFiComm did not open port 7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        link->apriResult = 0;
        link->openFailure = c.told;
        link->calls.clear();
        const test::Raised error = test::raised([&] { tuvik->OpenConnection(window.handle()); });
        EXPECT_EQ(error.number, err::LinkNotOpen);
        EXPECT_EQ(error.description, c.cause);
        EXPECT_EQ(link->calls, (std::vector<std::string>{"ApriSeriale 7 115200"}));
        EXPECT_EQ(window.handle()->proc, own);
        EXPECT_FALSE(tuvik->Connection());
        EXPECT_FALSE(tuvik->IsConnected());
        // Nothing to close: the close sends nothing.
        tuvik->CloseConnection(window.handle());
        EXPECT_EQ(link->calls.size(), 1u);
    }
    link->apriResult = -1;
    link->calls.clear();
    tuvik->OpenConnection(window.handle());
    EXPECT_EQ(link->calls, (std::vector<std::string>{"ApriSeriale 7 115200", "WiFi 100 0"}));
    EXPECT_EQ(window.handle()->proc, &WindowProc);
    tuvik->CloseConnection(window.handle());
    EXPECT_EQ(window.handle()->proc, own);
}

// The same through the wireless link library itself, on a port with no device behind it.
TEST_F(TuvikDriver, TheLibrarysReasonReachesTheRefusedOpen)
{
    dir.linkFromBuild("VantuWiFiComm.so");
    test::DosDevices devices;
    CTuvik real;
    test::writeSettings(dir.path(), "Tuvik", settings);
    real.Init(7, math, model);
    test::TestCommWindow window;
    const WindowProcFn own = window.handle()->proc;
    const test::Raised error = test::raised([&] { real.OpenConnection(window.handle()); });
    EXPECT_EQ(error.number, err::LinkNotOpen);
    EXPECT_EQ(error.description, "VantuWiFiComm: cannot open COM7 (" + devices.path() +
                                     "/com7): no such device (No such file or directory)");
    EXPECT_EQ(window.handle()->proc, own);
    EXPECT_FALSE(real.IsConnected());
}

// A close whose library call raises (the library's close, the stop command before it, or both)
// puts the window procedure back and leaves the driver closed; the library's close runs also when
// the stop command raised. Only a library's close that raised leaves the link held: the next open
// then tries that close first, and hooks and opens nothing while it raises.
TEST_F(TuvikDriver, ACloseThatRaisesUnhooksAndLetsThePortGoOrTriesItsCloseAgain)
{
    init();
    test::TestCommWindow window;
    setPumpPendingMessages([&] { window.pumpOnce(); });
    const WindowProcFn own = window.handle()->proc;
    const auto raiseAt = [this](std::vector<std::string> raising) {
        link->onCall = [this, raising] {
            if (std::find(raising.begin(), raising.end(), link->calls.back()) != raising.end())
                throw RunTimeError(err::NoEntryPoint);
        };
    };
    const struct {
        std::vector<std::string> raising;
        bool held;
    } cases[] = {
        {{"ChiudiSeriale"}, true},
        {{"WiFi 0 0"}, false},
        {{"WiFi 0 0", "ChiudiSeriale"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raising.back() + (c.raising.size() > 1 ? " and the stop" : ""));
        tuvik->OpenConnection(window.handle());
        raiseAt(c.raising);
        link->calls.clear();
        EXPECT_EQ(raisedError([&] { tuvik->CloseConnection(window.handle()); }), err::NoEntryPoint);
        EXPECT_EQ(link->calls, (std::vector<std::string>{"WiFi 0 0", "ChiudiSeriale"}));
        EXPECT_EQ(window.handle()->proc, own);
        EXPECT_FALSE(tuvik->Connection());
        EXPECT_FALSE(tuvik->IsConnected());

        const std::vector<std::string> open{"ApriSeriale 3 115200", "WiFi 100 0"};
        std::vector<std::string> next = open;
        if (c.held) {
            raiseAt({"ChiudiSeriale"});
            link->calls.clear();
            EXPECT_EQ(raisedError([&] { tuvik->OpenConnection(window.handle()); }), err::NoEntryPoint);
            EXPECT_EQ(link->calls, (std::vector<std::string>{"ChiudiSeriale"}));
            EXPECT_EQ(window.handle()->proc, own);
            EXPECT_FALSE(tuvik->Connection());
            next.insert(next.begin(), "ChiudiSeriale");
        }

        link->onCall = nullptr;
        link->calls.clear();
        tuvik->OpenConnection(window.handle());
        EXPECT_EQ(link->calls, next);
        EXPECT_EQ(window.handle()->proc, &WindowProc);
        EXPECT_EQ(PrevWndProc, own);
        EXPECT_TRUE(tuvik->Connection());
        tuvik->CloseConnection(window.handle());
        EXPECT_EQ(window.handle()->proc, own);
    }
}

// A library that opens the port but has no period command (the wired library in the wireless one's
// place): the open is refused with the period command's error, the port closed again (after the
// stop's second) and the window unhooked; nothing is held, so the next open starts afresh.
TEST_F(TuvikDriver, AnOpenWhosePeriodCommandRaisesLetsThePortGo)
{
    init();
    test::TestCommWindow window;
    setPumpPendingMessages([&] { window.pumpOnce(); });
    const WindowProcFn own = window.handle()->proc;
    link->onCall = [this] {
        if (link->calls.back().rfind("WiFi", 0) == 0)
            throw RunTimeError(err::NoEntryPoint);
    };
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        link->calls.clear();
        EXPECT_EQ(raisedError([&] { tuvik->OpenConnection(window.handle()); }), err::NoEntryPoint);
        EXPECT_EQ(link->calls,
                  (std::vector<std::string>{"ApriSeriale 3 115200", "WiFi 100 0", "WiFi 0 0", "ChiudiSeriale"}));
        EXPECT_EQ(window.handle()->proc, own);
        EXPECT_FALSE(tuvik->Connection());
        // Nothing is left to close.
        link->calls.clear();
        tuvik->CloseConnection(window.handle());
        EXPECT_TRUE(link->calls.empty());
    }
}

// ---- Window procedure -------------------------------------------------------------------------

TEST_F(TuvikDriver, WindowProcedureHandsBytesToTheFacadeAndPassesEveryMessageOn)
{
    init();
    test::TestCommWindow window;
    SetArmInterface(std::make_unique<clsKelmoInterface>());
    ArmInterface().setKelmo_Arm(tuvik);
    tuvik->OpenConnection(window.handle());

    tf::Status s = counting(-3);
    s.counters.resize(6);
    for (uint8_t b : tf::frame(s)) {
        CommByteRecord record{0xDEADBEEF, 1, &b};
        window.handle()->send(window.handle(), WM_COMM_BYTE, reinterpret_cast<uintptr_t>(window.handle()),
                              reinterpret_cast<intptr_t>(&record));
    }
    window.handle()->send(window.handle(), 0x0010, 0, 0);
    EXPECT_EQ(tuvik->Hz_RX(), 1);
    EXPECT_EQ(peer.counter(1), -3);
    EXPECT_EQ(peer.counter(6), 2);
    EXPECT_EQ(window.ownCommBytes(), static_cast<int64_t>(tf::frame(s).size()));
    EXPECT_EQ(window.ownMessages(), window.ownCommBytes() + 1);

    // Without a facade the bytes are dropped, quietly.
    SetArmInterface(nullptr);
    uint8_t b = 0x10;
    CommByteRecord record{0, 1, &b};
    EXPECT_NO_THROW(WindowProc(window.handle(), WM_COMM_BYTE, 0, reinterpret_cast<intptr_t>(&record)));

    setPumpPendingMessages([&] { window.pumpOnce(); });
    tuvik->CloseConnection(window.handle());
}

TEST_F(TuvikDriver, FrameCutByACloseIsContinuedAfterTheNextOpen)
{
    init();
    test::TestCommWindow window;
    setPumpPendingMessages([&] { window.pumpOnce(); });
    tf::Status s = counting(11);
    s.counters.resize(6);
    const auto frame = tf::frame(s);
    const auto half = frame.begin() + static_cast<long>(frame.size() / 2);
    tuvik->OpenConnection(window.handle());
    peer.feed({frame.begin(), half});
    tuvik->CloseConnection(window.handle());
    tuvik->OpenConnection(window.handle());
    EXPECT_EQ(tuvik->Hz_RX(), 0);
    peer.feed({half, frame.end()});
    EXPECT_EQ(tuvik->Hz_RX(), 1);
    EXPECT_EQ(peer.counter(1), 11);
    EXPECT_EQ(peer.counter(6), 16);
    tuvik->CloseConnection(window.handle());
}
