// End to end: the simulated Tuvik arm pushes a frame every 20 ms (stream mode) on a
// pseudo-terminal; the real wireless link library hands each byte to a window on this thread,
// which, like the Tuvik main window, polls every 10 ms when a new frame has arrived. Counter 1 of
// every frame carries the frame's number, so each poll tells which frame it took.
//   bench_tuvik_stream [seconds]    (default 60)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "arm/CTuvik.h"
#include "arm/Module1Arm.h"
#include "arm/clsKelmoInterface.h"
#include "common/PumpPendingMessages.h"
#include "kinematics/CMathModel.h"
#include "tests/arm/ArmFixtures.h"
#include "tests/arm/TestCommWindow.h"
#include "tests/arm/TuvikFixtures.h"
#include "tests/arm/TuvikTestPeer.h"

using namespace orvix;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv)
{
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 60;
    constexpr int Port = 9;

    test::TempProgramDirectory dir;
    dir.linkFromBuild("VantuWiFiComm.so");
    test::writeNineCounterTuvik(dir.path());

    test::DosDevices devices;
    test::SimulatedTuvik sim(devices.path(), Port, 9);
    armsim::TuvikModel& arm = *sim.arm;
    arm.setSequenceCounter(1);
    test::TestCommWindow window;
    setPumpPendingMessages([&] { window.pumpOnce(); });
    setMainWindowHandle(window.handle());
    auto tuvik = std::make_shared<CTuvik>();
    CTuvikTestPeer peer{*tuvik};
    SetArmInterface(std::make_unique<clsKelmoInterface>());
    ArmInterface().setKelmo_Arm(tuvik);
    ArmInterface().Init(Port);
    ArmInterface().OpenConnection();
    ArmInterface().setStream(true);

    // Frames pushed at the normal rate before the stream rate took over are not measured.
    window.pumpFor(std::chrono::milliseconds(300));
    const int64_t firstMeasured = arm.framesDue() + 1;
    std::set<int64_t> taken;
    int64_t polls = 0;
    // Why a frame can miss its poll: two frames decoded between two ticks (the arm's, the link's
    // or this thread's scheduling), or a tick that ran late.
    int64_t bunched = 0;
    std::chrono::microseconds latestTick{0};
    int16_t decodedBefore = ArmInterface().Hz_RX();
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(seconds);
    auto tick = start;
    while (Clock::now() < end) {
        tick += std::chrono::milliseconds(10);
        while (Clock::now() < tick)
            window.pumpOnce(std::chrono::duration_cast<std::chrono::milliseconds>(tick - Clock::now()));
        latestTick = std::max(latestTick, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - tick));
        if (ArmInterface().DataReceive() == 0)
            continue;
        const int16_t decodedNow = ArmInterface().Hz_RX();
        if (decodedNow - decodedBefore > 1)
            ++bunched;
        decodedBefore = decodedNow;
        int16_t code = 0;
        ArmInterface().UpdateProperties(code, 0, 0, 0, 1, "T");
        ++polls;
        const auto number = static_cast<int64_t>(peer.model().Impulsi(1));
        if (number >= firstMeasured)
            taken.insert(number);
    }
    // Frames still on their way are delivered; the arm stops with the close.
    arm.setSilent(true);
    const int64_t lastMeasured = arm.framesDue();
    window.pumpFor(std::chrono::milliseconds(200));
    if (ArmInterface().DataReceive() != 0) {
        int16_t code = 0;
        ArmInterface().UpdateProperties(code, 0, 0, 0, 1, "T");
        const auto number = static_cast<int64_t>(peer.model().Impulsi(1));
        if (number >= firstMeasured)
            taken.insert(number);
    }
    const int16_t decoded = ArmInterface().Hz_RX();
    ArmInterface().CloseConnection();
    SetArmInterface(nullptr);

    const int64_t pushed = lastMeasured - firstMeasured + 1;
    std::printf(
        "period 20 ms, %d s: frames pushed %lld, taken by a poll %zu (%.3f%%), polls %lld, "
        "frames decoded since the open %d (pushed since the open %lld); polls that found more than one new "
        "frame %lld, latest tick %.1f ms late\n",
        seconds, static_cast<long long>(pushed), taken.size(),
        pushed > 0 ? 100.0 * static_cast<double>(taken.size()) / static_cast<double>(pushed) : 0.0,
        static_cast<long long>(polls), decoded, static_cast<long long>(arm.framesPushed()),
        static_cast<long long>(bunched), static_cast<double>(latestTick.count()) / 1000.0);
    return taken.size() == static_cast<size_t>(pushed) ? 0 : 1;
}
