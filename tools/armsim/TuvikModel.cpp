/*
 * Models an arm that pushes status frames on its own clock instead of answering requests.
 * onRequest takes the period command and sets the period and code. push is called with the current
 * time and emits one frame for each elapsed period. It applies silence, then dropping, then
 * corruption, then splitting, and nextPush says when to call it again. Every public member reads
 * or writes the state under mutex_, so script setters may run on another thread while push runs;
 * statusBodyLocked and emit expect the lock to be held already.
 */
#include "TuvikModel.h"

#include <algorithm>
#include <stdexcept>

#include "TramaDLE.h"

namespace orvix::armsim {

namespace {

constexpr uint8_t PeriodCommand = 0x49;  // 'I'

}  // namespace

// counterValues_ is sized before the count is checked; max(..., 0) stops a negative count from
// turning into a huge size_t before the constructor throws.
TuvikModel::TuvikModel(int counters)
    : counters_(counters), counterValues_(static_cast<size_t>(std::max(counters, 0)), 0)
{
    if (counters != 6 && counters != 8 && counters != 9)
        throw std::invalid_argument("the Tuvik arm has 6, 8 or 9 counters");
}

// Returns false only when the first word names no Tuvik command. A known command with a missing or
// bad argument throws std::invalid_argument instead.
bool TuvikModel::apply(const std::vector<std::string>& w)
{
    const std::string& command = w.at(0);
    auto argument = [&](size_t i) -> const std::string& {
        if (i >= w.size())
            throw std::invalid_argument(command + ": missing argument");
        return w[i];
    };
    // count accepts 0 to 1000000, so "split N MS" allows pauses of up to 1000 seconds.
    auto count = [&](size_t i) {
        const long long n = parseInteger(argument(i));
        if (n < 0 || n > 1000000)
            throw std::invalid_argument(command + ": out of range");
        return static_cast<int>(n);
    };
    auto onOff = [&](size_t i) {
        if (argument(i) != "on" && argument(i) != "off")
            throw std::invalid_argument(command + ": on or off");
        return argument(i) == "on";
    };
    if (command == "counters") {
        // w.size() - 1 is the number of values. Counters past the given ones are reset to 0, not
        // kept: "counters 5 7" on nine counters gives 5, 7 and seven zeros. Values pass through
        // uint32_t, so both -1 and 0xFFFFFFFF give -1.
        if (w.size() - 1 > static_cast<size_t>(counters_))
            throw std::invalid_argument(command + ": more values than counters");
        for (int k = 1; k <= counters_; ++k)
            setCounter(k, static_cast<size_t>(k) < w.size()
                              ? static_cast<int32_t>(static_cast<uint32_t>(parseInteger(w[static_cast<size_t>(k)])))
                              : 0);
    } else if (command == "zero") {
        // Values are cut to the field's width, not range checked: "zero 0x10003" stores 0x0003.
        setZeroFlags(static_cast<uint16_t>(parseInteger(argument(1))));
    } else if (command == "buttons") {
        setButtons(static_cast<uint8_t>(parseInteger(argument(1))));
    } else if (command == "word") {
        setInputs(static_cast<uint32_t>(parseInteger(argument(1))));
    } else if (command == "temps") {
        setTemperatures(parseTenths(argument(1)), parseTenths(argument(2)));
    } else if (command == "latchcode") {
        setLatchCode(static_cast<uint8_t>(parseInteger(argument(1))));
    } else if (command == "latch") {
        latch();
    } else if (command == "streampoints") {
        setStreamPoints(onOff(1));
    } else if (command == "sequence") {
        setSequenceCounter(count(1));
    } else if (command == "dropframes") {
        dropFrames(count(1));
    } else if (command == "corrupt") {
        const std::string& how = argument(2);
        if (how != "checksum" && how != "truncate" && how != "noise")
            throw std::invalid_argument("corrupt: checksum, truncate or noise");
        corruptFrames(count(1), how == "checksum"   ? Corruption::Checksum
                                : how == "truncate" ? Corruption::Truncate
                                                    : Corruption::Noise);
    } else if (command == "split") {
        splitFrames(count(1), std::chrono::milliseconds(count(2)));
    } else if (command == "deaf") {
        setDeaf(onOff(1));
    } else {
        return false;
    }
    return true;
}

std::string TuvikModel::commandHelp() const
{
    return "  counters C1 ... CN      counters of the frames (signed 32-bit; missing ones are 0)\n"
           "  zero WORD               zero-reference bits: bit k-1 for counter k (1-9)\n"
           "  buttons BYTE            buttons byte: button 1 on the latch input's bit, button 2 on bit 5\n"
           "  word WORD               32-bit input word (button 3)\n"
           "  temps IN OUT            arm and part temperature in degrees (sent in tenths)\n"
           "  latchcode BYTE          latch byte of a latched frame: latch input bit + 1 (default 5)\n"
           "  latch                   the next frame reports a latch\n"
           "  streampoints on|off     while streaming, mark frames as stream points (code + 1)\n"
           "  sequence K              counter K carries the frame's number (0: off)\n"
           "  dropframes N            the next N frames are not sent\n"
           "  corrupt N HOW           the next N frames are damaged: checksum, truncate or noise\n"
           "  split N MS              the next N frames go out in two pieces MS milliseconds apart\n"
           "  deaf on|off             ignore the program's period commands while on\n"
           "The arm pushes a frame every period set by the program's period command (0 stops).\n";
}

std::optional<Bytes> TuvikModel::answer(const Bytes& request)
{
    onRequest(request, Clock::now());
    return std::nullopt;
}

// Every period command is kept in commands_, even while deaf, so periodCommands shows what the
// program sent. A deaf arm keeps its old period and code. payload[1] is the period in milliseconds
// and payload[2] the stream code.
bool TuvikModel::onRequest(const Bytes& payload, Clock::time_point now)
{
    if (payload.size() < 3 || payload[0] != PeriodCommand)
        return false;
    std::lock_guard lock(mutex_);
    commands_.emplace_back(payload[1], payload[2]);
    if (deaf_)
        return true;
    const bool wasRunning = period_ != 0;
    period_ = payload[1];
    code_ = payload[2];
    // A new period starts at once when the frames were stopped; a running stream keeps its phase.
    if (period_ != 0 && !wasRunning)
        next_ = now + std::chrono::milliseconds(period_);
    return true;
}

// Gives an empty string for anything but a period command. pushed_ is read under the lock at the
// moment of the call.
std::string TuvikModel::logRequest(const Bytes& request) const
{
    if (request.size() < 3 || request[0] != PeriodCommand)
        return {};
    std::lock_guard lock(mutex_);
    return "period " + std::to_string(request[1]) + " code " + std::to_string(request[2]) + " frames " +
           std::to_string(pushed_);
}

std::optional<TuvikModel::Clock::time_point> TuvikModel::nextPush() const
{
    std::lock_guard lock(mutex_);
    if (period_ == 0)
        return std::nullopt;
    return next_;
}

void TuvikModel::emit(std::vector<Piece>& out, Piece piece)
{
    if (recording_)
        record_.insert(record_.end(), piece.bytes.begin(), piece.bytes.end());
    out.push_back(std::move(piece));
}

// The loop catches up on late calls. With period 10 and now 25 ms past next_, three frames come
// out in one call and next_ moves 30 ms on. due_ counts every elapsed period, while pushed_ counts
// only frames sent whole. The sequence counter is written before the silence and drop checks, so
// its numbers skip lost frames: if frame 3 is dropped, the next frame carries 4.
std::vector<TuvikModel::Piece> TuvikModel::push(Clock::time_point now)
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
        // A latch is taken by the first frame whose body gets built. Silent and dropped periods
        // leave it pending, but a corrupted frame uses it up.
        const bool latched = latchPending_;
        latchPending_ = false;
        Bytes body = statusBodyLocked(latched);
        if (corrupt_ > 0) {
            --corrupt_;
            switch (corruption_) {
            case Corruption::Checksum:
                // XOR with 0x5A always changes the check byte. The frame is still stuffed and
                // terminated, so it counts as pushed.
                body.back() = static_cast<uint8_t>(body.back() ^ 0x5A);
                emit(out, {TramaDelCorpo(body), {}});
                ++pushed_;
                break;
            case Corruption::Truncate: {
                Bytes frame = TramaDelCorpo(body);
                // Halving the stuffed frame removes its trailer, so this frame is not counted in
                // pushed_ but is counted in due_.
                frame.resize(frame.size() / 2);
                if (frame.back() == DLE)  // a cut never leaves a DLE that would pair with the next STX
                    frame.pop_back();
                emit(out, {frame, {}});
                break;
            }
            case Corruption::Noise: {
                // A fixed prefix of stray bytes comes before an intact frame. Because the whole
                // frame follows, it counts as pushed.
                Bytes frame{0x55, DLE, 0x41, ETX, DLE, DLE, 0x07};
                const Bytes whole = TramaDelCorpo(body);
                frame.insert(frame.end(), whole.begin(), whole.end());
                emit(out, {frame, {}});
                ++pushed_;
                break;
            }
            }
            continue;
        }
        Bytes frame = TramaDelCorpo(body);
        if (split_ > 0) {
            --split_;
            // Only the second piece carries splitPause_. For a 40-byte frame, bytes 0 to 19 make
            // the first piece and bytes 20 to 39 the second.
            const auto half = static_cast<long>(frame.size() / 2);
            emit(out, {Bytes(frame.begin(), frame.begin() + half), {}});
            emit(out, {Bytes(frame.begin() + half, frame.end()), splitPause_});
        } else {
            emit(out, {std::move(frame), {}});
        }
        ++pushed_;
    }
    return out;
}

// Takes the lock itself and never marks a latch, so a pending latch survives a call.
Bytes TuvikModel::statusBody()
{
    std::lock_guard lock(mutex_);
    return statusBodyLocked(false);
}

// Layout, all little-endian: 2 bytes of zero flags, 2 zero bytes, 4 bytes per counter, then the
// mark, the buttons, the 4-byte input word and two 2-byte temperatures. A check byte brings the
// 8-bit sum of the body to 0xFF. With nine counters that is 51 bytes. The latch code wins over a
// stream mark. Stream code 3 gives mark 4, and code 0 gives no mark.
Bytes TuvikModel::statusBodyLocked(bool latched) const
{
    Bytes b;
    appendLittleEndian(b, zeroFlags_, 2);
    appendLittleEndian(b, 0, 2);
    for (int32_t c : counterValues_)
        appendLittleEndian(b, static_cast<uint32_t>(c), 4);
    uint8_t mark = 0;
    if (latched)
        mark = latchCode_;
    else if (streamPoints_ && code_ != 0)
        mark = static_cast<uint8_t>(code_ + 1);
    b.push_back(mark);
    b.push_back(buttons_);
    appendLittleEndian(b, inputs_, 4);
    appendLittleEndian(b, tempIn_, 2);
    appendLittleEndian(b, tempOut_, 2);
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

// An out-of-range k turns the feature off rather than throwing, so "sequence 12" on nine counters
// disables it.
void TuvikModel::setSequenceCounter(int k)
{
    std::lock_guard lock(mutex_);
    sequenceCounter_ = k >= 1 && k <= counters_ ? k : 0;
}

// A new count replaces, rather than adds to, any frames still waiting to be dropped. The corrupt
// and split counts behave the same way.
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

// apply passes milliseconds, which convert here to microseconds.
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

void TuvikModel::setDeaf(bool deaf)
{
    std::lock_guard lock(mutex_);
    deaf_ = deaf;
}

void TuvikModel::setRecording(bool on)
{
    std::lock_guard lock(mutex_);
    recording_ = on;
}

// Returns a copy, taken under the lock.
std::vector<std::pair<uint8_t, uint8_t>> TuvikModel::periodCommands() const
{
    std::lock_guard lock(mutex_);
    return commands_;
}

Bytes TuvikModel::record() const
{
    std::lock_guard lock(mutex_);
    return record_;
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
