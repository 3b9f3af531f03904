/*
 * Turns a script of timed commands into a list sorted by time, and splits a command line into
 * words. parseScript reads one line at a time, skips blank and "#" lines, and throws on the first
 * malformed line, giving its number.
 */
#include "SimScript.h"

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace orvix::armsim {

std::vector<std::string> splitWords(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

std::vector<TimedCommand> parseScript(std::istream& in)
{
    std::vector<TimedCommand> commands;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        std::istringstream words(line);
        long long ms = -1;
        std::string rest;
        // A missing or negative time, or nothing after the time, fails here. getline after ws
        // takes the rest of the line, so "250 counters 1 2" gives 250 ms and "counters 1 2".
        if (!(words >> ms) || ms < 0 || !std::getline(words >> std::ws, rest) || rest.empty())
            throw std::invalid_argument("script line " + std::to_string(number) +
                                        ": expected <milliseconds> <command>");
        // Trailing carriage returns and spaces are trimmed, so a file with CRLF endings yields the
        // same commands.
        while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' '))
            rest.pop_back();
        commands.push_back({std::chrono::milliseconds(ms), rest});
    }
    std::stable_sort(commands.begin(), commands.end(),
                     [](const TimedCommand& a, const TimedCommand& b) { return a.at < b.at; });
    return commands;
}

}  // namespace orvix::armsim
