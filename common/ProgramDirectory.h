#pragma once

#include <string>

namespace orvix {

// The folder of the running executable, without a trailing "/". Files "beside the program" are
// looked up there.
std::string programDirectory();

// Redirects programDirectory() (tests); an empty path goes back to the executable's folder.
void setProgramDirectory(const std::string& path);

// A file beside the program: programDirectory() + "/" + name.
std::string besideProgram(const std::string& name);

}  // namespace orvix
