/*
 * Drives the wired arm through single request-and-reply exchanges that share one buffer. Each
 * exchange overwrites `buffer_`, so every reply is decoded before the next request goes out. A
 * poll runs in a fixed order: 'B' gives the buttons and the latch bit; then 'E' gives latched
 * counters from byte 1, or 'D' gives current counters from byte 0; then 'N' gives the temperatures
 * and 'C' the input word. The counters then go to CalcPoints. Any nonzero link code ends the poll
 * at once and is returned. Stream mode only shows a notice.
 */
#include "arm/CWexor.h"

#include <cstdio>

#include "CommWindow.h"
#include "arm/Module1Arm.h"
#include "arm/PayloadBytes.h"
#include "arm/VantuCommLink.h"
#include "common/RunTimeError.h"
#include "kinematics/CMathModel.h"

namespace orvix {

namespace {

constexpr int32_t LinkBaud = 115200;
constexpr uint32_t MessageBoxInformation = 0x40;

// Bit 0 is the least significant bit of `value`.
bool bit(uint8_t value, uint8_t number) { return ((value >> number) & 1) != 0; }

// A temperature, held in single precision.
float temperature(const uint8_t* bytes) { return static_cast<float>(le16Tenths(bytes)); }

}  // namespace

const char* const CWexor::StreamNotImplementedText =
    "Stream points functions are not implemented in your arm's firmware!\r\nYou have to upgrade it!";

CWexor::CWexor() : CWexor(std::make_shared<VantuCommLink>()) {}

CWexor::CWexor(std::shared_ptr<WiredLink> link) : CSixAxisArm(CalibStoreCreation::ByErase), link_(std::move(link)) {}

CWexor::~CWexor() = default;

void CWexor::Init(int16_t COM, std::shared_ptr<CMath> clsMath, std::shared_ptr<CMathModel> clsMathModel)
{
    initSixAxis(COM, std::move(clsMath), std::move(clsMathModel));
}

void CWexor::decodeLatchAddress(const std::string& address)
{
    const int d = addressDigit(address);
    // A "U" as the second character sets LatchInverted_, which picks the withU table below.
    if (address.size() >= 2 && address[1] == 'U')
        LatchInverted_ = true;
    // Bit of the latch input by the address digit, with and without "U"; -1 leaves the bit.
    static constexpr int withU[] = {-1, 0, 1, 2, 3};
    static constexpr int withoutU[] = {-1, 4, -1, 6, 7};
    if (d >= 1 && d <= 4) {
        // For example, digit 3 selects bit 2 with "U" and bit 6 without it; digit 2 without "U"
        // leaves LatchBit_ as it was.
        const int chosen = LatchInverted_ ? withU[d] : withoutU[d];
        if (chosen >= 0)
            LatchBit_ = static_cast<uint8_t>(chosen);
    }
}

void CWexor::setStream(bool)
{
    CommWindow* window = mainWindowHandle();
    // With no window, or no messageBox callback, the text goes to stderr.
    if (window && window->messageBox)
        window->messageBox(window, StreamNotImplementedText, "Orvix", MessageBoxInformation);
    else
        std::fprintf(stderr, "Orvix: %s\n", StreamNotImplementedText);
}

void CWexor::OpenConnection(CommWindow* hWnd)
{
    // A second open while connected does nothing.
    if (Connection_)
        return;
    closeHeldLink(hWnd);
    link_->ApriSeriale(hWnd, COM_, LinkBaud);
    Connection_ = true;
}

void CWexor::CloseConnection(CommWindow* hWnd)
{
    if (Connection_)
        closeLink(hWnd);
}

void CWexor::closeLibrary(CommWindow* hWnd) { link_->ChiudiSeriale(hWnd); }

int16_t CWexor::exchange(std::initializer_list<uint8_t> request)
{
    // The request bytes overwrite only the front of the buffer; later bytes keep the last reply.
    size_t i = 0;
    for (uint8_t byte : request)
        buffer_[i++] = byte;
    int16_t length = static_cast<int16_t>(request.size());
    return link_->Trasmetti_Ricevi(buffer_.data(), &length);
}

bool CWexor::IsConnected()
{
    if (!Connection_)
        return false;
    // The link counts as live only while a fresh 'A' exchange succeeds, so every call costs one
    // round trip.
    return exchange({'A'}) == 0;
}

int16_t CWexor::IsZeroedAxis(int16_t index, bool& state)
{
    // An index outside 1 to 6, or a failed exchange, returns 0 and leaves `state` untouched.
    if (index < 1 || index > 6)
        return 0;
    if (exchange({'A'}) != 0)
        return 0;
    state = jointZeroed(index, [&](int counter) { return counterZeroFlag(buffer_.data(), counter); });
    return 0;
}

void CWexor::decodeCounters(Counters& counters, size_t first) const
{
    for (int16_t k = 1; k <= NumCounters_; ++k) {
        // With first = 1, counter 3 is read from bytes 9 to 12.
        counters[static_cast<size_t>(k)] = signedLe32(&buffer_[first + 4 * static_cast<size_t>(k - 1)]);
    }
}

int16_t CWexor::UpdateProperties(int16_t& CodPoint, double SphereProbeX, double SphereProbeY, double SphereProbeZ,
                                 double ProbeRay, const std::string& epsilon, std::optional<double>,
                                 std::optional<double>, std::optional<double>)
{
    Counters counters(static_cast<size_t>(NumCounters_) + 1, 0.0);

    if (const int16_t rc = exchange({'B'}))
        return rc;
    selectLatchInput(epsilon);
    // A button reads as pressed when its bit differs from its inverted flag.
    Button1_ = bit(buffer_[0], LatchBit_) != LatchInverted_;
    Button2_ = bit(buffer_[0], Button2Bit_) != Button2Inverted_;

    int16_t code;
    // The latch bit in byte 1 marks a latched reading. 'E' sends the bit number with the request
    // to fetch that reading's counters.
    if (bit(buffer_[1], LatchBit_)) {
        if (const int16_t rc = exchange({'E', LatchBit_}))
            return rc;
        decodeCounters(counters, 1);
        if (DoubleEncoder_)
            MergeDoubleEncoders(counters, true);
        code = CodPointLatched;
        // CodPoint is set before the later exchanges, so an early error return still leaves the
        // caller the point's kind.
        CodPoint = code;
    } else {
        code = CodPointCurrent;
        CodPoint = code;
        if (const int16_t rc = exchange({'D'}))
            return rc;
        decodeCounters(counters, 0);
        if (DoubleEncoder_)
            MergeDoubleEncoders(counters, true);
    }

    if (const int16_t rc = exchange({'N'}))
        return rc;
    float t1 = temperature(&buffer_[0]);
    float t2 = temperature(&buffer_[2]);
    // Example: t1 = 60 falls back to 20, and then t2 = 3 falls back to t1, giving 20.
    if (t1 < 5.0f || t1 > 50.0f)
        t1 = 20.0f;
    if (t2 < 5.0f || t2 > 50.0f)
        t2 = t1;
    model().setTempIn(t1);
    model().setTempOut(t2);

    if (const int16_t rc = exchange({'C'}))
        return rc;
    const uint32_t inputWord = le32(&buffer_[0]);
    // Button 3 reads as set when any bit of the mask is set in the input word, flipped by its
    // inverted flag.
    Button3_ = ((inputWord & static_cast<uint32_t>(Button3Mask_)) != 0) != Button3Inverted_;

    CalcPoints(code, SphereProbeX, SphereProbeY, SphereProbeZ, ProbeRay, counters);
    // CalcPoints may change `code`, so the caller gets the final value.
    CodPoint = code;
    return 0;
}

}  // namespace orvix
