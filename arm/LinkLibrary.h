#pragma once

#include <string>

namespace orvix {

// A link library bound by its file name: the library beside the program is loaded with dlopen at
// the first call that needs one of its exports, and each export is looked up by its name. A
// library that cannot be loaded raises RunTimeError 53, a missing export 453; a failed load is
// tried again at the next call. The library stays loaded for the rest of the run.
class LinkLibrary {
public:
    explicit LinkLibrary(std::string fileName);
    LinkLibrary(const LinkLibrary&) = delete;
    LinkLibrary& operator=(const LinkLibrary&) = delete;

    const std::string& fileName() const { return fileName_; }

    // The address of the export `name`.
    void* resolve(const char* name);

    template <typename Fn>
    Fn bind(const char* name)
    {
        return reinterpret_cast<Fn>(resolve(name));
    }

private:
    std::string fileName_;
    void* handle_ = nullptr;
};

}  // namespace orvix
