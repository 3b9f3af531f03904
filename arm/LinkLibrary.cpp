#include "arm/LinkLibrary.h"

#include <dlfcn.h>

#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"

namespace orvix {

LinkLibrary::LinkLibrary(std::string fileName) : fileName_(std::move(fileName)) {}

void* LinkLibrary::resolve(const char* name)
{
    if (!handle_) {
        handle_ = ::dlopen(besideProgram(fileName_).c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_)
            throw RunTimeError(err::FileNotFound);
    }
    void* address = ::dlsym(handle_, name);
    if (!address)
        throw RunTimeError(err::NoEntryPoint);
    return address;
}

}  // namespace orvix
