#pragma once

#include "common/ProgramDirectory.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace orvix::test {

// A fresh folder under the system's temporary folder, its name starting with `prefix`.
inline std::string makeTempFolder(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot create a temporary folder");
    return pattern;
}

// A fresh temporary folder that stands as the program directory while the object lives; the
// destructor removes it with everything in it and restores the program directory.
class ScratchProgramFolder {
public:
    explicit ScratchProgramFolder(const std::string& prefix = "orvix-program")
    {
        setProgramDirectory("");
        buildDirectory_ = programDirectory();
        path_ = makeTempFolder(prefix);
        setProgramDirectory(path_);
    }
    ~ScratchProgramFolder()
    {
        setProgramDirectory("");
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchProgramFolder(const ScratchProgramFolder&) = delete;
    ScratchProgramFolder& operator=(const ScratchProgramFolder&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // The program directory before the redirection: the folder of the test program.
    const std::string& buildDirectory() const { return buildDirectory_; }

    // Writes `bytes` into the file `name` of the folder, replacing it.
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            throw std::runtime_error("cannot write " + name);
    }

private:
    std::string buildDirectory_;
    std::string path_;
};

}  // namespace orvix::test
