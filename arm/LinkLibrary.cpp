/*
 * Loads the library on the first lookup that needs it, and finds each export by name. The handle
 * stays empty after a failed load, so every later call tries the load again.
 */
#include "arm/LinkLibrary.h"

#include <dlfcn.h>

#include "common/ProgramDirectory.h"
#include "common/RunTimeError.h"

namespace orvix {

LinkLibrary::LinkLibrary(std::string fileName) : fileName_(std::move(fileName)) {}

void* LinkLibrary::resolve(const char* name)
{
    // The path is built on every call, even once the library is loaded, because both error
    // messages name it.
    const std::string path = besideProgram(fileName_);
    if (!handle_) {
        // RTLD_NOW resolves all of the library's references at load, so an unresolved dependency
        // fails here, not at some later call; RTLD_LOCAL keeps its symbols out of the lookups of
        // libraries loaded after it.
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            // The loader's reason, which begins with the path already named.
            const char* error = ::dlerror();
            std::string why = error ? error : "";
            // For example, "/p/x.so: cannot open shared object file" becomes "cannot open shared
            // object file". A reason without that prefix is kept whole.
            if (why.rfind(path + ": ", 0) == 0)
                why.erase(0, path.size() + 2);
            throw RunTimeError(err::FileNotFound).addWhere("File: " + path + (why.empty() ? "" : " (" + why + ")"));
        }
    }
    void* address = ::dlsym(handle_, name);
    if (!address)
        throw RunTimeError(err::NoEntryPoint).addWhere("Export " + std::string(name) + " in " + path);
    return address;
}

}  // namespace orvix
