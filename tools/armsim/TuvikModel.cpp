#include "TuvikModel.h"

#include <algorithm>

#include "TramaDLE.h"

namespace orvix::armsim {

namespace {

constexpr uint8_t PeriodCommand = 0x49;  // 'I'

void putLE(TuvikModel::Bytes& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// DLE STX, the body with every 0x10 doubled, DLE ETX.
TuvikModel::Bytes frameOf(const TuvikModel::Bytes& body)
{
    TuvikModel::Bytes frame{DLE, STX};
    for (uint8_t b : body) {
        frame.push_back(b);
        if (b == DLE)
            frame.push_back(DLE);
    }
    frame.push_back(DLE);
    frame.push_back(ETX);
    return frame;
}

}  // namespace

TuvikModel::TuvikModel(int counters) : counters_(std::clamp(counters, 1, 9)), counterValues_(static_cast<size_t>(counters_), 0) {}

bool TuvikModel::onRequest(const Bytes& body, Clock::time_point now)
{
    if (body.size() < 3 || body[0] != PeriodCommand)
        return false;
    std::lock_guard lock(mutex_);
    const bool wasRunning = period_ != 0;
    period_ = body[1];
    code_ = body[2];
    // A new period starts at once when the frames were stopped; a running stream keeps its phase.
    if (period_ != 0 && !wasRunning)
        next_ = now + std::chrono::milliseconds(period_);
    return true;
}

std::optional<TuvikModel::Clock::time_point> TuvikModel::nextDue() const
{
    std::lock_guard lock(mutex_);
    if (period_ == 0)
        return std::nullopt;
    return next_;
}

std::vector<TuvikModel::Piece> TuvikModel::due(Clock::time_point now)
{
    std::lock_guard lock(mutex_);
    std::vector<Piece> out;
    while (period_ != 0 && next_ <= now) {
        next_ += std::chrono::milliseconds(period_);
        ++due_;
        if (sequenceCounter_ > 0)
            counterValues_[static_cast<size_t>(sequenceCounter_ - 1)] = static_cast<int32_t>(due_);
        if (silent_)
            continue;
        if (drop_ > 0) {
            --drop_;
            continue;
        }
        const bool latched = latchPending_;
        latchPending_ = false;
        Bytes body = statusBodyLocked(latched);
        if (corrupt_ > 0) {
            --corrupt_;
            switch (corruption_) {
            case Corruption::Checksum:
                body.back() = static_cast<uint8_t>(body.back() ^ 0x5A);
                out.push_back({frameOf(body), {}});
                ++pushed_;
                break;
            case Corruption::Truncate: {
                Bytes frame = frameOf(body);
                frame.resize(frame.size() / 2);
                if (frame.back() == DLE)  // a cut never leaves a DLE that would pair with the next STX
                    frame.pop_back();
                out.push_back({frame, {}});
                break;
            }
            case Corruption::Noise: {
                Bytes frame{0x55, DLE, 0x41, ETX, DLE, DLE, 0x07};
                const Bytes whole = frameOf(body);
                frame.insert(frame.end(), whole.begin(), whole.end());
                out.push_back({frame, {}});
                ++pushed_;
                break;
            }
            }
            continue;
        }
        Bytes frame = frameOf(body);
        if (split_ > 0) {
            --split_;
            const auto half = static_cast<long>(frame.size() / 2);
            out.push_back({Bytes(frame.begin(), frame.begin() + half), {}});
            out.push_back({Bytes(frame.begin() + half, frame.end()), splitPause_});
        } else {
            out.push_back({std::move(frame), {}});
        }
        ++pushed_;
    }
    return out;
}

TuvikModel::Bytes TuvikModel::statusBody()
{
    std::lock_guard lock(mutex_);
    return statusBodyLocked(false);
}

TuvikModel::Bytes TuvikModel::statusBodyLocked(bool latched) const
{
    Bytes b;
    putLE(b, zeroFlags_, 2);
    putLE(b, 0, 2);
    for (int32_t c : counterValues_)
        putLE(b, static_cast<uint32_t>(c), 4);
    uint8_t mark = 0;
    if (latched)
        mark = latchCode_;
    else if (streamPoints_ && code_ != 0)
        mark = static_cast<uint8_t>(code_ + 1);
    b.push_back(mark);
    b.push_back(buttons_);
    putLE(b, inputs_, 4);
    putLE(b, tempIn_, 2);
    putLE(b, tempOut_, 2);
    uint8_t sum = 0;
    for (uint8_t x : b)
        sum = static_cast<uint8_t>(sum + x);
    b.push_back(static_cast<uint8_t>(0xFF - sum));
    return b;
}

void TuvikModel::setCounter(int k, int32_t value)
{
    std::lock_guard lock(mutex_);
    if (k >= 1 && k <= counters_)
        counterValues_[static_cast<size_t>(k - 1)] = value;
}

void TuvikModel::setZeroFlags(uint16_t flags)
{
    std::lock_guard lock(mutex_);
    zeroFlags_ = flags;
}

void TuvikModel::setButtons(uint8_t buttons)
{
    std::lock_guard lock(mutex_);
    buttons_ = buttons;
}

void TuvikModel::setInputs(uint32_t word)
{
    std::lock_guard lock(mutex_);
    inputs_ = word;
}

void TuvikModel::setTemperatures(uint16_t armTenths, uint16_t partTenths)
{
    std::lock_guard lock(mutex_);
    tempIn_ = armTenths;
    tempOut_ = partTenths;
}

void TuvikModel::setLatchCode(uint8_t code)
{
    std::lock_guard lock(mutex_);
    latchCode_ = code;
}

void TuvikModel::latch()
{
    std::lock_guard lock(mutex_);
    latchPending_ = true;
}

void TuvikModel::setStreamPoints(bool on)
{
    std::lock_guard lock(mutex_);
    streamPoints_ = on;
}

void TuvikModel::setSequenceCounter(int k)
{
    std::lock_guard lock(mutex_);
    sequenceCounter_ = k >= 1 && k <= counters_ ? k : 0;
}

void TuvikModel::dropFrames(int count)
{
    std::lock_guard lock(mutex_);
    drop_ = std::max(count, 0);
}

void TuvikModel::corruptFrames(int count, Corruption how)
{
    std::lock_guard lock(mutex_);
    corrupt_ = std::max(count, 0);
    corruption_ = how;
}

void TuvikModel::splitFrames(int count, std::chrono::microseconds pause)
{
    std::lock_guard lock(mutex_);
    split_ = std::max(count, 0);
    splitPause_ = pause;
}

void TuvikModel::setSilent(bool silent)
{
    std::lock_guard lock(mutex_);
    silent_ = silent;
}

uint8_t TuvikModel::period() const
{
    std::lock_guard lock(mutex_);
    return period_;
}

uint8_t TuvikModel::streamCode() const
{
    std::lock_guard lock(mutex_);
    return code_;
}

int64_t TuvikModel::framesPushed() const
{
    std::lock_guard lock(mutex_);
    return pushed_;
}

int64_t TuvikModel::framesDue() const
{
    std::lock_guard lock(mutex_);
    return due_;
}

}  // namespace orvix::armsim
