/*
 * Answers the Wexor board's one-letter requests from scripted state, and holds the number parsing
 * and byte packing that the models' script commands share. answer builds each reply least
 * significant byte first. apply changes the state; the latch command feeds the pending bits of 'B'
 * and the snapshot of 'E', and an 'E' request clears what it reports.
 */
#include "WexorSimModel.h"

#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>

namespace orvix::armsim {

// Least significant byte first, and bits beyond the width are dropped: 0x1234 with width 2 gives
// 0x34 0x12.
void appendLittleEndian(Bytes& bytes, uint32_t value, int width)
{
    for (int i = 0; i < width; ++i)
        bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Rounds to the nearest tenth with llround: "23.25" becomes 232.5 and then 233. Negative degrees
// and anything above 6553.5 are rejected.
uint16_t parseTenths(const std::string& word)
{
    const double degrees = parseNumber(word);
    const long long value = std::llround(degrees * 10);
    if (value < 0 || value > 0xFFFF)
        throw std::invalid_argument("temperature out of range: " + word);
    return static_cast<uint16_t>(value);
}

// Base 0 accepts decimal, 0x hexadecimal and leading-zero octal ("010" is 8). stoll's exceptions
// become invalid_argument, and any trailing text is rejected.
long long parseInteger(const std::string& word)
{
    size_t used = 0;
    long long value = 0;
    try {
        value = std::stoll(word, &used, 0);
    } catch (const std::exception&) {
        throw std::invalid_argument("not a number: " + word);
    }
    if (used != word.size())
        throw std::invalid_argument("not a number: " + word);
    return value;
}

// from_chars does not take a leading '+', so one is stripped unless a '-' follows; "+-1" keeps its
// '+' and fails. Infinity and NaN are rejected.
double parseNumber(const std::string& word)
{
    // Read with "." whatever the locale.
    std::string_view text(word);
    if (text.size() > 1 && text[0] == '+' && text[1] != '-')
        text.remove_prefix(1);
    double value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (status != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        throw std::invalid_argument("not a number: " + word);
    return value;
}

WexorSimModel::WexorSimModel(int counters) : counters_(counters)
{
    if (counters != 6 && counters != 8 && counters != 9)
        throw std::invalid_argument("the Wexor board has 6, 8 or 9 counters");
}

// An empty request or an unknown letter gets no reply.
std::optional<Bytes> WexorSimModel::answer(const Bytes& request)
{
    if (request.empty())
        return std::nullopt;
    Bytes reply;
    switch (request[0]) {
    case 'A': appendLittleEndian(reply, zeroFlags_, 2); return reply;
    case 'B': return Bytes{inputs_, latchPending_};
    case 'E': {
        // The latched counters one byte on; reading them clears the asked latch's pending bit.
        const uint8_t bit = request.size() >= 2 ? request[1] : 0;
        reply.push_back(bit);
        for (int k = 0; k < counters_; ++k)
            appendLittleEndian(reply, static_cast<uint32_t>(latched_[static_cast<size_t>(k)]), 4);
        if (bit < 8)
            latchPending_ = static_cast<uint8_t>(latchPending_ & ~(1u << bit));
        return reply;
    }
    case 'D':
        for (int k = 0; k < counters_; ++k)
            appendLittleEndian(reply, static_cast<uint32_t>(current_[static_cast<size_t>(k)]), 4);
        return reply;
    case 'N':
        appendLittleEndian(reply, tempIn_, 2);
        appendLittleEndian(reply, tempOut_, 2);
        return reply;
    case 'C': appendLittleEndian(reply, inputWord_, 4); return reply;
    default: return std::nullopt;
    }
}

bool WexorSimModel::apply(const std::vector<std::string>& w)
{
    const std::string& command = w.at(0);
    auto argument = [&](size_t i) -> const std::string& {
        if (i >= w.size())
            throw std::invalid_argument(command + ": missing argument");
        return w[i];
    };
    // All nine slots are zeroed before filling. For "latch", argument(1) has already ensured at
    // least two words, so w.size() - first cannot wrap.
    auto readCounters = [&](std::array<int32_t, 9>& into, size_t first) {
        if (w.size() - first > static_cast<size_t>(counters_))
            throw std::invalid_argument(command + ": more values than counters");
        into.fill(0);
        for (size_t i = first; i < w.size(); ++i)
            into[i - first] = static_cast<int32_t>(static_cast<uint32_t>(parseInteger(w[i])));
    };
    if (command == "counters") {
        readCounters(current_, 1);
    } else if (command == "latch") {
        // latch <bit> <counters...>: the arm snapshots its counters and flags the latch as pending.
        const long long bit = parseInteger(argument(1));
        if (bit < 0 || bit > 7)
            throw std::invalid_argument("latch: bit 0 to 7");
        readCounters(latched_, 2);
        // Several latches can be pending at once: latch 2 then latch 5 gives 0x24. latched_ holds
        // only the last snapshot.
        latchPending_ = static_cast<uint8_t>(latchPending_ | (1u << bit));
    } else if (command == "pending") {
        latchPending_ = static_cast<uint8_t>(parseInteger(argument(1)));
    } else if (command == "inputs") {
        // Values are cut to 8 bits, not range checked, as with pending, zero and word.
        inputs_ = static_cast<uint8_t>(parseInteger(argument(1)));
    } else if (command == "zero") {
        zeroFlags_ = static_cast<uint16_t>(parseInteger(argument(1)));
    } else if (command == "temps") {
        tempIn_ = parseTenths(argument(1));
        tempOut_ = parseTenths(argument(2));
    } else if (command == "word") {
        inputWord_ = static_cast<uint32_t>(parseInteger(argument(1)));
    } else {
        return false;
    }
    return true;
}

std::string WexorSimModel::commandHelp() const
{
    return "  counters C1 ... CN      current counters (signed 32-bit; missing ones are 0)\n"
           "  latch BIT C1 ... CN     latched counters; sets latch-pending bit BIT (0-7)\n"
           "  pending BYTE            latch-pending bits ('B' reply byte 1)\n"
           "  inputs BYTE             input bits: buttons and latch ('B' reply byte 0)\n"
           "  zero WORD               zero-reference bits: bit k-1 for counter k (1-9)\n"
           "  temps IN OUT            arm and part temperature in degrees (sent in tenths)\n"
           "  word WORD               32-bit input word ('C' reply; button 3)\n";
}

}  // namespace orvix::armsim
