// Cost of the Tuvik stream receiver per received byte: frames of nine counters fed to OnComm one
// byte at a time, as the window procedure does.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "arm/CTuvik.h"
#include "arm/Module1Arm.h"
#include "arm/SubClassing.h"
#include "arm/clsKelmoInterface.h"
#include "tests/arm/TuvikFrames.h"
#include "tests/arm/TuvikTestPeer.h"

namespace tf = orvix::tuvikframes;

namespace {

// A second of stream at the 20 ms period: 50 frames of nine counters with changing values, some
// of them carrying 0x10 bytes that go out doubled.
std::vector<uint8_t> streamBytes()
{
    std::mt19937 random(7);
    std::vector<uint8_t> bytes;
    for (int i = 0; i < 50; ++i) {
        tf::Status s;
        for (auto& c : s.counters)
            c = static_cast<int32_t>(random());
        if (i % 5 == 0)
            s.counters[2] = 0x10101010;
        s.latch = static_cast<uint8_t>(i % 10 == 0 ? 5 : 0);
        s.buttons = static_cast<uint8_t>(random());
        s.inputs = static_cast<uint32_t>(random()) & 0x7FFFFFFF;
        const auto f = tf::frame(s);
        bytes.insert(bytes.end(), f.begin(), f.end());
    }
    return bytes;
}

void OnCommPerByte(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = streamBytes();
    orvix::CTuvik tuvik;
    orvix::CTuvikTestPeer{tuvik}.setDecoding(9);  // nine counters, latch on bit 4
    int64_t total = 0;
    for (auto _ : state) {
        for (uint8_t b : bytes)
            tuvik.OnComm(b);
        tuvik.setHz_RX(0);
        benchmark::ClobberMemory();
        total += static_cast<int64_t>(bytes.size());
    }
    state.counters["bytes"] = benchmark::Counter(static_cast<double>(total));
    // Seconds per byte, printed with its SI prefix (n for nanoseconds).
    state.counters["per_byte"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(OnCommPerByte);

// The same bytes as the window receives them: WM_COMM_BYTE with a record, through the window
// procedure and the program's facade to the driver.
void WindowProcPerByte(benchmark::State& state)
{
    const std::vector<uint8_t> bytes = streamBytes();
    auto tuvik = std::make_shared<orvix::CTuvik>();
    orvix::CTuvikTestPeer{*tuvik}.setDecoding(9);
    orvix::SetArmInterface(std::make_unique<orvix::clsKelmoInterface>());
    orvix::ArmInterface().setKelmo_Arm(tuvik);
    CommWindow window{};
    int64_t total = 0;
    for (auto _ : state) {
        for (const uint8_t& b : bytes) {
            CommByteRecord record{0, 1, &b};
            orvix::WindowProc(&window, WM_COMM_BYTE, reinterpret_cast<uintptr_t>(&window),
                              reinterpret_cast<intptr_t>(&record));
        }
        tuvik->setHz_RX(0);
        benchmark::ClobberMemory();
        total += static_cast<int64_t>(bytes.size());
    }
    orvix::SetArmInterface(nullptr);
    state.counters["per_byte"] =
        benchmark::Counter(static_cast<double>(total), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(WindowProcPerByte);

}  // namespace

BENCHMARK_MAIN();
