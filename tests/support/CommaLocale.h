#pragma once

#include <clocale>
#include <string>

namespace orvix::test {

// The C library's locale set to one whose decimal separator is "," (as QApplication does from
// LANG=de_DE.UTF-8) for the guard's life; the locale before it comes back afterwards. ok() is false
// when the system does not have that locale (scripts/install-deps.sh generates it).
class CommaLocale {
public:
    CommaLocale() : before_(std::setlocale(LC_ALL, nullptr))
    {
        ok_ = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr && std::localeconv()->decimal_point == std::string(",");
    }
    ~CommaLocale() { std::setlocale(LC_ALL, before_.c_str()); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;

    bool ok() const { return ok_; }

private:
    std::string before_;
    bool ok_ = false;
};

}  // namespace orvix::test
