// A script of the simulated arm: one timed command a line, "<milliseconds> <command> [args]",
// the time counted from the start; blank lines and lines starting with "#" are skipped.
#pragma once

#include <chrono>
#include <istream>
#include <string>
#include <vector>

namespace orvix::armsim {

struct TimedCommand {
    std::chrono::milliseconds at{0};
    std::string command;
};

// The script's commands in time order (a stable sort: commands of one time keep their order).
// std::invalid_argument names the first line that is not "<milliseconds> <command>".
std::vector<TimedCommand> parseScript(std::istream& in);

// The words of a command line.
std::vector<std::string> splitWords(const std::string& line);

}  // namespace orvix::armsim
