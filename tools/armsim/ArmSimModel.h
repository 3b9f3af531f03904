// One arm model as the simulated arm plays it: the replies to the program's requests, and the
// state that commands (from the command line, a script or a test) change.
#pragma once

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
};

// A number written in decimal, in hexadecimal (0x...) or, for temperatures, with a fraction;
// std::invalid_argument when the word is no number.
long long parseInteger(const std::string& word);
double parseNumber(const std::string& word);

}  // namespace orvix::armsim
