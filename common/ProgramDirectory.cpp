/*
 * Finds the running executable's folder from /proc/self/exe, cached after the first call, unless a
 * non-empty override from setProgramDirectory replaces it; one mutex guards the override.
 * besideProgram joins a name onto the current folder.
 */
#include "common/ProgramDirectory.h"

#include <mutex>
#include <unistd.h>

namespace orvix {
namespace {

std::mutex directoryMutex;
std::string overrideDirectory;

std::string executableDirectory()
{
    char buffer[4096];
    // One byte is kept spare; readlink writes no terminator, so the string is built from the
    // returned length n.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return ".";
    std::string path(buffer, static_cast<size_t>(n));
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

}  // namespace

std::string programDirectory()
{
    std::lock_guard lock(directoryMutex);
    if (!overrideDirectory.empty())
        return overrideDirectory;
    static const std::string directory = executableDirectory();
    return directory;
}

void setProgramDirectory(const std::string& path)
{
    std::lock_guard lock(directoryMutex);
    overrideDirectory = path;
    // Trailing slashes go but a lone "/" stays: "/data//" becomes "/data".
    while (overrideDirectory.size() > 1 && overrideDirectory.back() == '/')
        overrideDirectory.pop_back();
}

std::string besideProgram(const std::string& name)
{
    const std::string dir = programDirectory();
    // At the root this gives "/name", not "//name".
    return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace orvix
