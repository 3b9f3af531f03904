#include "arm/CTuvik.h"

#include <algorithm>
#include <cstring>

namespace orvix {

namespace {
constexpr uint8_t DLE = 0x10;
constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
// RxLength past the buffer: the body being received did not fit and is dropped at its end.
constexpr int16_t RxOverflow = CTuvik::RxBufferSize + 1;
}  // namespace

// ---- Stream receiver ----------------------------------------------------------------------

// The four-state frame assembler: 0 idle, 1 DLE seen, 2 in frame, 3 DLE in frame.
void CTuvik::OnComm(uint8_t ch) noexcept
{
    switch (RxState) {
    case 0:
        if (ch == DLE)
            RxState = 1;
        break;
    case 1:
        if (ch == STX) {
            RxLength = 0;
            RxState = 2;
        } else if (ch != DLE) {
            RxState = 0;
        }
        break;
    case 2:
        if (ch == DLE)
            RxState = 3;
        else
            AppendRx(ch);
        break;
    case 3:
        if (ch == ETX) {
            CompleteFrame();
        } else {
            AppendRx(DLE);
            AppendRx(ch);
            RxState = 2;
        }
        break;
    default:
        RxState = 0;
        break;
    }
}

// Stores one body byte. A body that does not fit is not stored any further; it is dropped
// whole when its DLE ETX arrives, so that nothing inside it is taken for a frame of its own.
void CTuvik::AppendRx(uint8_t byte) noexcept
{
    if (RxLength >= 0 && RxLength < RxBufferSize)
        RxBuffer[RxLength++] = byte;
    else
        RxLength = RxOverflow;
}

void CTuvik::CompleteFrame() noexcept
{
    int16_t length = RxLength;
    RxState = 0;
    RxLength = 0;
    if (length < 0 || length > RxBufferSize)
        return;  // over-long body: dropped
    RemoveDleStuffing(length);
    std::memcpy(FrameData.data(), RxBuffer.data(), static_cast<size_t>(length));
    if (Hz_RX_ < INT16_MAX)
        ++Hz_RX_;
    ParseZeroFlags();
    ParseCounters();
    ParseLatch();
    ParseButtons();
    ParseInputs();
    ParseTempIn();
    ParseTempOut();
    DataReceive_ = true;
}

// Collapses each doubled 0x10 of RxBuffer[0 .. length-1] in place, pairs taken from the left;
// a 0x10 followed by anything else stays. Shortens `length` and returns the pairs collapsed.
int16_t CTuvik::RemoveDleStuffing(int16_t& length) noexcept
{
    const int n = std::clamp<int>(length, 0, RxBufferSize);
    int out = 0;
    for (int in = 0; in < n; ++in) {
        const uint8_t b = RxBuffer[in];
        RxBuffer[out++] = b;
        if (b == DLE && in + 1 < n && RxBuffer[in + 1] == DLE)
            ++in;
    }
    const auto pairs = static_cast<int16_t>(n - out);
    length = static_cast<int16_t>(out);
    return pairs;
}

namespace {
// The number of counters the decoding uses, within what a frame can carry.
int counterCount(int16_t numCounters) { return std::clamp<int>(numCounters, 0, CTuvik::MaxCounters); }
}  // namespace

void CTuvik::ParseZeroFlags() noexcept
{
    const int n = counterCount(NumCounters);
    for (int i = 1; i <= n; ++i)
        ZeroFlags[i] = i <= 8 ? ((FrameData[0] >> (i - 1)) & 1) != 0 : (FrameData[1] & 1) != 0;
}

void CTuvik::ParseCounters() noexcept
{
    const int n = counterCount(NumCounters);
    for (int k = 1; k <= n; ++k) {
        const uint8_t* b = &FrameData[4 * k];
        const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        Counters[k] = static_cast<double>(static_cast<int32_t>(v));
    }
}

void CTuvik::ParseLatch() noexcept
{
    const int n = counterCount(NumCounters);
    const int b = FrameData[4 + 4 * n];
    if (b == LatchBit + 1) {
        LatchPending = true;
        LatchedCounters = Counters;
    }
    if (StreamOn && b == StreamLatchCode + 1)
        StreamPointPending = true;
}

void CTuvik::ParseButtons() noexcept
{
    const int n = counterCount(NumCounters);
    const uint8_t b = FrameData[5 + 4 * n];
    FrameButton1 = (((b >> (LatchBit & 7)) & 1) != 0) != LatchInverted;
    FrameButton2 = (((b >> (Button2Bit & 7)) & 1) != 0) != Button2Inverted;
}

void CTuvik::ParseInputs() noexcept
{
    const int n = counterCount(NumCounters);
    const uint8_t* b = &FrameData[6 + 4 * n];
    const uint32_t w = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (w >= 0x80000000u)
        FrameButton3 = false;
    else
        FrameButton3 = ((w & Button3Mask) != 0) != Button3Inverted;
}

void CTuvik::ParseTempIn() noexcept
{
    const int n = counterCount(NumCounters);
    FrameTempIn = (FrameData[10 + 4 * n] + 256 * FrameData[11 + 4 * n]) / 10.0;
}

void CTuvik::ParseTempOut() noexcept
{
    const int n = counterCount(NumCounters);
    FrameTempOut = (FrameData[12 + 4 * n] + 256 * FrameData[13 + 4 * n]) / 10.0;
}

}  // namespace orvix
