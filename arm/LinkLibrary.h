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

// One export of a link library, called like the function it names and bound at its first call:
// a call that cannot bind raises what LinkLibrary::resolve raises, and the next call tries again.
template <typename Fn>
class LazyExport;

template <typename R, typename... Args>
class LazyExport<R (*)(Args...)> {
public:
    LazyExport(LinkLibrary& library, const char* name) : library_(library), name_(name) {}

    R operator()(Args... args)
    {
        if (!function_)
            function_ = library_.bind<R (*)(Args...)>(name_);
        return function_(args...);
    }

private:
    LinkLibrary& library_;
    const char* name_;
    R (*function_)(Args...) = nullptr;
};

}  // namespace orvix
