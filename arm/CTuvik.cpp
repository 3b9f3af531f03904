#include "arm/CTuvik.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "arm/SubClassing.h"
#include "arm/VantuWiFiCommLink.h"
#include "arm/WirelessLink.h"
#include "common/Conversions.h"
#include "common/PumpPendingMessages.h"
#include "common/RunTimeError.h"
#include "kinematics/CMathModel.h"

namespace orvix {

namespace {
constexpr uint8_t DLE = 0x10;
constexpr uint8_t STX = 0x02;
constexpr uint8_t ETX = 0x03;
// RxLength past the buffer: the body being received did not fit and is dropped at its end.
constexpr int16_t RxOverflow = CTuvik::RxBufferSize + 1;
// Frame periods of the period command, in milliseconds.
constexpr uint8_t NormalPeriod = 100;
constexpr uint8_t StreamPeriod = 20;
constexpr uint8_t StopPeriod = 0;
constexpr int32_t LinkBaud = 115200;
}  // namespace

CTuvik::CTuvik() : CTuvik(std::make_shared<VantuWiFiCommLink>()) {}

CTuvik::CTuvik(std::shared_ptr<WirelessLink> link)
    : CSixAxisArm(CalibStoreCreation::OnDemand), link_(std::move(link))
{
}

CTuvik::~CTuvik() = default;

// ---- Set-up -------------------------------------------------------------------------------

void CTuvik::Init(int16_t COM, std::shared_ptr<CMath> clsMath, std::shared_ptr<CMathModel> clsMathModel)
{
    initSixAxis(COM, std::move(clsMath), std::move(clsMathModel), [this] {
        switch (toInt16(settingsValue("Numero Latch Flusso"))) {
        case 4: StreamLatchCode = 1; break;
        case 5: StreamLatchCode = 6; break;
        default: StreamLatchCode = 7; break;
        }
    });
    ZeroFlags.fill(false);
    Counters.fill(0);
}

// Latch address: a second character "U" inverts the input; digit 1 puts the latch on bit 0 when
// inverted, else on bit 4; any other digit leaves the bit as it is.
void CTuvik::decodeLatchAddress(const std::string& address)
{
    if (address.size() >= 2 && address[1] == 'U')
        LatchInverted_ = true;
    if (addressDigit(address) == 1)
        LatchBit_ = LatchInverted_ ? 0 : 4;
}

// ---- Link -----------------------------------------------------------------------------------

void CTuvik::setStream(bool Value)
{
    StreamOn = Value;
    if (Value)
        link_->WiFi(StreamPeriod, static_cast<uint8_t>(StreamLatchCode));
    else
        link_->WiFi(NormalPeriod, 0);
}

void CTuvik::OpenConnection(CommWindow* hWnd)
{
    if (Connection_)
        return;
    HookWindow(hWnd);
    try {
        link_->ApriSeriale(hWnd, COM_, LinkBaud);  // the result is not tested
    } catch (...) {
        UnhookWindow(hWnd);
        throw;
    }
    Connection_ = true;
    link_->WiFi(NormalPeriod, 0);
    Hz_RX_ = 0;
}

void CTuvik::CloseConnection(CommWindow* hWnd)
{
    if (!Connection_)
        return;
    StreamOn = false;
    StopStream();
    try {
        link_->ChiudiSeriale(hWnd);
    } catch (...) {
        UnhookWindow(hWnd);
        throw;
    }
    UnhookWindow(hWnd);
    Connection_ = false;
}

// The link's close waits for its receive thread, which may be blocked handing a byte to this
// thread: stopping the frames and letting messages run for a second lets every such hand-over
// complete first. The second is measured on a clock that never jumps.
void CTuvik::StopStream()
{
    if (!Connection_)
        return;
    link_->WiFi(StopPeriod, 0);
    const auto start = std::chrono::steady_clock::now();
    do {
        PumpPendingMessages();
    } while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1));
}

void CTuvik::HookWindow(CommWindow* hWnd)
{
    if (hWnd == nullptr) {
        PrevWndProc = nullptr;
        return;
    }
    PrevWndProc = hWnd->proc;
    hWnd->proc = &WindowProc;
}

void CTuvik::UnhookWindow(CommWindow* hWnd)
{
    if (hWnd != nullptr && PrevWndProc != nullptr)
        hWnd->proc = PrevWndProc;
}

// ---- Poll -----------------------------------------------------------------------------------

int16_t CTuvik::IsZeroedAxis(int16_t index, bool& state)
{
    if (index < 1 || index > 6)
        return 0;
    // The flags of each joint for single encoders and the two double-encoder layouts; 0 = none.
    static constexpr int8_t flags[3][7][2] = {
        {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}},
        {{0, 0}, {1, 0}, {2, 0}, {3, 4}, {5, 6}, {7, 0}, {8, 0}},
        {{0, 0}, {1, 0}, {2, 9}, {3, 4}, {5, 6}, {7, 0}, {8, 0}},
    };
    const int config = std::clamp<int>(EncoderConfig_, 0, 2);
    const int8_t* f = flags[config][index];
    state = ZeroFlags[static_cast<size_t>(f[0])] && (f[1] == 0 || ZeroFlags[static_cast<size_t>(f[1])]);
    return 0;
}

int16_t CTuvik::UpdateProperties(int16_t& CodPoint, double SphereProbeX, double SphereProbeY, double SphereProbeZ,
                                 double ProbeRay, const std::string& epsilon, std::optional<double>,
                                 std::optional<double>, std::optional<double>)
{
    Button1_ = FrameButton1;
    Button2_ = FrameButton2;
    Button3_ = FrameButton3;

    // A latch reported while streaming is dropped.
    CodPoint = LatchPending && !StreamOn ? CodPointLatched : CodPointCurrent;
    LatchPending = false;

    // After an accepted latch, a latch in any of the next four polls is a current point.
    if (CodPoint == CodPointLatched) {
        if (HoldOff == 0)
            HoldOff = LatchHoldOff;
        else
            CodPoint = CodPointCurrent;
    }
    if (HoldOff > 0)
        --HoldOff;

    const size_t n = static_cast<size_t>(std::clamp<int>(NumCounters_, 0, MaxCounters));
    const auto& source = CodPoint == CodPointLatched ? LatchedCounters : Counters;
    CSixAxisArm::Counters counters(std::max<size_t>(n, 6) + 1, 0.0);
    std::copy(source.begin() + 1, source.begin() + 1 + static_cast<long>(n), counters.begin() + 1);
    if (DoubleEncoder_)
        MergeDoubleEncoders(counters, false);

    if (StreamOn) {
        const bool pressed = ((epsilon == "R" || epsilon == "T") && Button1_) || (epsilon == "H" && Button2_);
        if (StreamPointPending && pressed)
            CodPoint = CodPointStream;
        StreamPointPending = false;
    }

    // The arm temperature goes on as received; an implausible part temperature is replaced by it.
    model().setTempIn(FrameTempIn);
    if (!(FrameTempOut >= 5 && FrameTempOut <= 50))
        FrameTempOut = FrameTempIn;
    model().setTempOut(FrameTempOut);

    CalcPoints(CodPoint, SphereProbeX, SphereProbeY, SphereProbeZ, ProbeRay, counters);
    DataReceive_ = false;
    selectLatchInput(epsilon);
    return 0;
}

// ---- Stream receiver ------------------------------------------------------------------------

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
    const int n = counterCount(NumCounters_);
    for (int i = 1; i <= n; ++i)
        ZeroFlags[i] = i <= 8 ? ((FrameData[0] >> (i - 1)) & 1) != 0 : (FrameData[1] & 1) != 0;
}

void CTuvik::ParseCounters() noexcept
{
    const int n = counterCount(NumCounters_);
    for (int k = 1; k <= n; ++k) {
        const uint8_t* b = &FrameData[4 * k];
        const uint32_t v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
        Counters[k] = static_cast<double>(static_cast<int32_t>(v));
    }
}

void CTuvik::ParseLatch() noexcept
{
    const int n = counterCount(NumCounters_);
    const int b = FrameData[4 + 4 * n];
    if (b == LatchBit_ + 1) {
        LatchPending = true;
        LatchedCounters = Counters;
    }
    if (StreamOn && b == StreamLatchCode + 1)
        StreamPointPending = true;
}

void CTuvik::ParseButtons() noexcept
{
    const int n = counterCount(NumCounters_);
    const uint8_t b = FrameData[5 + 4 * n];
    FrameButton1 = (((b >> (LatchBit_ & 7)) & 1) != 0) != LatchInverted_;
    FrameButton2 = (((b >> (Button2Bit_ & 7)) & 1) != 0) != Button2Inverted_;
}

void CTuvik::ParseInputs() noexcept
{
    const int n = counterCount(NumCounters_);
    const uint8_t* b = &FrameData[6 + 4 * n];
    const uint32_t w = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    if (w >= 0x80000000u)
        FrameButton3 = false;
    else
        FrameButton3 = ((w & static_cast<uint32_t>(Button3Mask_)) != 0) != Button3Inverted_;
}

void CTuvik::ParseTempIn() noexcept
{
    const int n = counterCount(NumCounters_);
    FrameTempIn = (FrameData[10 + 4 * n] + 256 * FrameData[11 + 4 * n]) / 10.0;
}

void CTuvik::ParseTempOut() noexcept
{
    const int n = counterCount(NumCounters_);
    FrameTempOut = (FrameData[12 + 4 * n] + 256 * FrameData[13 + 4 * n]) / 10.0;
}

}  // namespace orvix
