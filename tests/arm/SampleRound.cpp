/*
 * Runs the build's sampledata tool twice: first to write the model's sample files into a folder,
 * then to print a touch script. The script's counter lines are turned into one round of
 * six-counter touches.
 */
#include "SampleRound.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace orvix::test {

namespace {
std::string run(const std::string& command)
{
    // pclose is the deleter, so the child is waited for on every exit, including when an exception
    // leaves.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(::popen(command.c_str(), "r"), ::pclose);
    if (!pipe)
        throw std::runtime_error("cannot run " + command);
    std::string out;
    char buffer[4096];
    // Reads until the end of the output; the tool's exit status is not checked.
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out.append(buffer, got);
    return out;
}
}  // namespace

std::vector<std::array<double, 6>> SampleRound::write(const std::string& buildDirectory, const std::string& model,
                                                      const std::string& folder, double sphere)
{
    namespace fs = std::filesystem;
    // Tests run from build/bin/tests; sampledata lies one folder up.
    const fs::path tool = fs::path(buildDirectory) / ".." / "sampledata";
    if (!fs::exists(tool))
        throw std::runtime_error("no sampledata in the build");
    // Paths are wrapped in single quotes for the shell; the model name is passed as given.
    const std::string quoted = "'" + tool.string() + "' ";
    // Only the files written into `folder` are wanted here, so the output is dropped.
    run(quoted + "model " + model + " '" + folder + "'");
    std::ostringstream args;
    args << "touches " << model << " '" << folder << "' " << sphere << ' ' << Ball << ' ' << TrueOffsets[0] << ' '
         << TrueOffsets[1] << ' ' << TrueOffsets[2];
    std::istringstream script(run(quoted + args.str()));
    std::vector<std::array<double, 6>> touches;
    for (std::string line; std::getline(script, line);) {
        std::istringstream words(line);
        std::string time, what;
        std::array<double, 6> c{};
        // Only lines whose second word is "counters" are used; the rest of the script is skipped.
        if (!(words >> time >> what) || what != "counters")
            continue;
        for (double& v : c)
            words >> v;
        if (std::find(touches.begin(), touches.end(), c) != touches.end())
            break;  // the next round begins
        touches.push_back(c);
    }
    // Fewer than 20 touches means the tool gave no usable round.
    if (touches.size() < 20)
        throw std::runtime_error("sampledata wrote too few touches");
    return touches;
}

}  // namespace orvix::test
