#include "arm/CTuvik.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <string>

#include "arm/PayloadBytes.h"
#include "arm/SubClassing.h"
#include "arm/VantuWiFiCommLink.h"
#include "arm/WirelessLink.h"
#include "common/Conversions.h"
#include "common/PumpPendingMessages.h"
#include "common/RunTimeError.h"
#include "kinematics/CMathModel.h"

namespace orvix {

namespace {
// Frame periods of the period command, in milliseconds.
constexpr uint8_t NormalPeriod = 100;
constexpr uint8_t StreamPeriod = 20;
constexpr uint8_t StopPeriod = 0;
constexpr int32_t LinkBaud = 115200;
// The longest sleep of the stop wait between two looks at the messages.
constexpr std::chrono::milliseconds StopWaitSlice{5};
}  // namespace

CTuvik::CTuvik() : CTuvik(std::make_shared<VantuWiFiCommLink>()) {}

CTuvik::CTuvik(std::shared_ptr<WirelessLink> link) : CSixAxisArm(CalibStoreCreation::OnDemand), link_(std::move(link))
{
}

CTuvik::~CTuvik() = default;

// ---- Set-up -------------------------------------------------------------------------------

void CTuvik::Init(int16_t COM, std::shared_ptr<CMath> clsMath, std::shared_ptr<CMathModel> clsMathModel)
{
    initSixAxis(COM, std::move(clsMath), std::move(clsMathModel), [this] {
        switch (toInt16(settingsValue("Numero Latch Flusso"))) {
        case 4: StreamLatchCode_ = 1; break;
        case 5: StreamLatchCode_ = 6; break;
        default: StreamLatchCode_ = 7; break;
        }
    });
    ZeroFlags_.fill(false);
    FrameCounters_.fill(0);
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
    // A command that cannot be sent (the link library cannot be loaded) leaves the mode as it was.
    if (Value)
        link_->WiFi(StreamPeriod, static_cast<uint8_t>(StreamLatchCode_));
    else
        link_->WiFi(NormalPeriod, 0);
    StreamOn_ = Value;
}

void CTuvik::OpenConnection(CommWindow* hWnd)
{
    if (Connection_)
        return;
    closeHeldLink(hWnd);
    HookWindow(hWnd);
    LinkOpenFailure.clear();
    int16_t opened = 0;
    try {
        opened = link_->ApriSeriale(hWnd, COM_, LinkBaud);
    } catch (...) {
        UnhookWindow(hWnd);
        throw;
    }
    if (opened == 0) {
        // A port that did not open holds nothing and claims no connection: the open is refused
        // with why, as the library told the window (which device, and the system's reason).
        UnhookWindow(hWnd);
        std::string cause = std::move(LinkOpenFailure);
        LinkOpenFailure.clear();
        if (cause.empty())
            cause = "VantuWiFiComm did not open port " + std::to_string(COM_);
        throw RunTimeError(err::LinkNotOpen, cause);
    }
    Connection_ = true;
    try {
        link_->WiFi(NormalPeriod, 0);
    } catch (...) {
        // The port opened but the arm cannot be asked for its frames (a library without the period
        // command): the open is refused with that error, and the port let go as a close lets it
        // go. A close that raises as well is remembered and tried again by the next open.
        const std::exception_ptr refused = std::current_exception();
        try {
            closeLink(hWnd, [this] { StopStream(); });
        } catch (...) {
        }
        UnhookWindow(hWnd);
        std::rethrow_exception(refused);
    }
    Hz_RX_ = 0;
}

void CTuvik::CloseConnection(CommWindow* hWnd)
{
    if (!Connection_)
        return;
    StreamOn_ = false;
    try {
        closeLink(hWnd, [this] { StopStream(); });
    } catch (...) {
        UnhookWindow(hWnd);
        throw;
    }
    UnhookWindow(hWnd);
}

void CTuvik::closeLibrary(CommWindow* hWnd) { link_->ChiudiSeriale(hWnd); }

// The link's close waits for its receive thread, which may be blocked handing a byte to this
// thread: stopping the frames and letting messages run for a second lets every such hand-over
// complete first. The second is measured on a clock that never jumps; in between the messages the
// thread sleeps, a few milliseconds at a time at the most. A stop command that raises still gets its
// second (the arm may go on sending), and its error goes on afterwards.
void CTuvik::StopStream()
{
    if (!Connection_)
        return;
    std::exception_ptr failed;
    try {
        link_->WiFi(StopPeriod, 0);
    } catch (...) {
        failed = std::current_exception();
    }
    const auto start = std::chrono::steady_clock::now();
    const auto end = start + std::chrono::seconds(1);
    do {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        WaitForPendingMessages(std::clamp(left, std::chrono::milliseconds(0), StopWaitSlice));
    } while (std::chrono::steady_clock::now() - start < std::chrono::seconds(1));
    if (failed)
        std::rethrow_exception(failed);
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
    state = jointZeroed(index, [&](int counter) { return ZeroFlags_[static_cast<size_t>(counter)]; });
    return 0;
}

int16_t CTuvik::UpdateProperties(int16_t& CodPoint, double SphereProbeX, double SphereProbeY, double SphereProbeZ,
                                 double ProbeRay, const std::string& epsilon, std::optional<double>,
                                 std::optional<double>, std::optional<double>)
{
    Button1_ = FrameButton1_;
    Button2_ = FrameButton2_;
    Button3_ = FrameButton3_;

    // A latch reported while streaming is dropped.
    CodPoint = LatchPending_ && !StreamOn_ ? CodPointLatched : CodPointCurrent;
    LatchPending_ = false;

    // After an accepted latch, a latch in any of the next four polls is a current point.
    holdOffLatch(CodPoint, LatchHoldOff);

    const size_t n = static_cast<size_t>(std::clamp<int>(NumCounters_, 0, MaxCounters));
    const auto& source = CodPoint == CodPointLatched ? LatchedCounters_ : FrameCounters_;
    Counters counters(std::max<size_t>(n, 6) + 1, 0.0);
    std::copy(source.begin() + 1, source.begin() + 1 + static_cast<long>(n), counters.begin() + 1);
    if (DoubleEncoder_)
        MergeDoubleEncoders(counters, false);

    if (StreamOn_) {
        const bool pressed = ((epsilon == "R" || epsilon == "T") && Button1_) || (epsilon == "H" && Button2_);
        if (StreamPointPending_ && pressed)
            CodPoint = CodPointStream;
        StreamPointPending_ = false;
    }

    // The arm temperature goes on as received; an implausible part temperature is replaced by it.
    model().setTempIn(FrameTempIn_);
    if (!(FrameTempOut_ >= 5 && FrameTempOut_ <= 50))
        FrameTempOut_ = FrameTempIn_;
    model().setTempOut(FrameTempOut_);

    CalcPoints(CodPoint, SphereProbeX, SphereProbeY, SphereProbeZ, ProbeRay, counters);
    DataReceive_ = false;
    selectLatchInput(epsilon);
    return 0;
}

// ---- Stream receiver ------------------------------------------------------------------------

// Frames are delimited and their doubled 0x10 bytes collapsed by the shared frame receiver; a
// body that does not fit its buffer is dropped whole at its DLE ETX, so that nothing inside it is
// taken for a frame of its own.
void CTuvik::OnComm(uint8_t ch) noexcept
{
    if (Rx_.Aggiungi(ch))
        CompleteFrame();
}

void CTuvik::CompleteFrame() noexcept
{
    std::memcpy(FrameData_.data(), Rx_.Corpo(), static_cast<size_t>(Rx_.Lunghezza()));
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

namespace {
// The number of counters the decoding uses, within what a frame can carry.
int counterCount(int16_t numCounters) { return std::clamp<int>(numCounters, 0, CTuvik::MaxCounters); }
}  // namespace

void CTuvik::ParseZeroFlags() noexcept
{
    const int n = counterCount(NumCounters_);
    for (int i = 1; i <= n; ++i)
        ZeroFlags_[i] = counterZeroFlag(FrameData_.data(), i);
}

void CTuvik::ParseCounters() noexcept
{
    const int n = counterCount(NumCounters_);
    for (int k = 1; k <= n; ++k)
        FrameCounters_[k] = signedLe32(&FrameData_[4 * k]);
}

void CTuvik::ParseLatch() noexcept
{
    const int n = counterCount(NumCounters_);
    const int b = FrameData_[4 + 4 * n];
    if (b == LatchBit_ + 1) {
        LatchPending_ = true;
        LatchedCounters_ = FrameCounters_;
    }
    if (StreamOn_ && b == StreamLatchCode_ + 1)
        StreamPointPending_ = true;
}

void CTuvik::ParseButtons() noexcept
{
    const int n = counterCount(NumCounters_);
    const uint8_t b = FrameData_[5 + 4 * n];
    FrameButton1_ = (((b >> (LatchBit_ & 7)) & 1) != 0) != LatchInverted_;
    FrameButton2_ = (((b >> (Button2Bit_ & 7)) & 1) != 0) != Button2Inverted_;
}

void CTuvik::ParseInputs() noexcept
{
    const int n = counterCount(NumCounters_);
    const uint32_t w = le32(&FrameData_[6 + 4 * n]);
    if (w >= 0x80000000u)
        FrameButton3_ = false;
    else
        FrameButton3_ = ((w & static_cast<uint32_t>(Button3Mask_)) != 0) != Button3Inverted_;
}

void CTuvik::ParseTempIn() noexcept
{
    const int n = counterCount(NumCounters_);
    FrameTempIn_ = le16Tenths(&FrameData_[10 + 4 * n]);
}

void CTuvik::ParseTempOut() noexcept
{
    const int n = counterCount(NumCounters_);
    FrameTempOut_ = le16Tenths(&FrameData_[12 + 4 * n]);
}

}  // namespace orvix
