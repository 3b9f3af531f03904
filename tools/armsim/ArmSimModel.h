// One arm model as the simulated arm plays it: the replies to the program's requests, and the
// state that commands (from the command line, a script or a test) change.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvix::armsim {

using Bytes = std::vector<uint8_t>;

class ArmSimModel {
public:
    virtual ~ArmSimModel() = default;

    // The model's name as the program knows it ("Wexor").
    virtual std::string name() const = 0;
    // The reply payload to one request payload; none when the arm would not answer it.
    virtual std::optional<Bytes> answer(const Bytes& request) = 0;
    // Applies one state command (its words, the command first). False when the model does not know
    // the command; throws std::invalid_argument for bad arguments.
    virtual bool apply(const std::vector<std::string>& words) = 0;
    // The model's commands, one per line, for --help.
    virtual std::string commandHelp() const = 0;

    // Output that a model sends on its own, unasked (the Tuvik arm's frames): bytes to write
    // after a pause.
    using Clock = std::chrono::steady_clock;
    struct Piece {
        Bytes bytes;
        std::chrono::microseconds pauseBefore{0};
    };
    // The output due at `now`; by default none.
    virtual std::vector<Piece> push(Clock::time_point /*now*/) { return {}; }
    // When output is due next; by default never.
    virtual std::optional<Clock::time_point> nextPush() const { return std::nullopt; }
    // What the simulation's log says of a request just taken; empty (the default) says nothing.
    virtual std::string logRequest(const Bytes& /*request*/) const { return {}; }
};

// A number written in decimal, in hexadecimal (0x...) or, for temperatures, with a fraction;
// std::invalid_argument when the word is no number.
long long parseInteger(const std::string& word);
double parseNumber(const std::string& word);
// A temperature in degrees as the arms send it: tenths, 16 bits; std::invalid_argument outside.
uint16_t parseTenths(const std::string& word);
// `value`'s low `width` bytes, least significant first.
void appendLittleEndian(Bytes& bytes, uint32_t value, int width);

}  // namespace orvix::armsim
