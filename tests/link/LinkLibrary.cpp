/*
 * Opens a shared library from the build's bin folder with dlopen and resolves its exports by name,
 * throwing runtime_error when either step fails.
 */
#include "LinkLibrary.h"

#include <dlfcn.h>
#include <stdexcept>

namespace orvix::test {

std::string LinkLibrary::path(const std::string& file) { return std::string(ORVIX_BIN_DIR) + "/" + file; }

// RTLD_NOW resolves every symbol at load, so an unresolved dependency fails here.
LinkLibrary::LinkLibrary(const std::string& file) : handle_(dlopen(path(file).c_str(), RTLD_NOW | RTLD_LOCAL))
{
    if (!handle_)
        throw std::runtime_error("cannot load " + file + ": " + dlerror());
}

void* LinkLibrary::symbol(const char* name) const
{
    void* address = dlsym(handle_, name);
    if (!address)
        throw std::runtime_error(std::string("missing export ") + name);
    return address;
}

}  // namespace orvix::test
