#pragma once

#include "common/RunTimeError.h"

#include <string>

namespace orvix::test {

// The number of the run-time error that `call` raises; 0 when it raises none.
template <typename Call>
int raisedError(Call&& call)
{
    try {
        call();
    } catch (const RunTimeError& e) {
        return e.number();
    }
    return 0;
}

// The run-time error that `call` raises: its number (0 when it raises none), description and
// where-text.
struct Raised {
    int number = 0;
    std::string description;
    std::string where;
};

template <typename Call>
Raised raised(Call&& call)
{
    try {
        call();
    } catch (const RunTimeError& e) {
        return {e.number(), e.description(), e.where()};
    }
    return {};
}

}  // namespace orvix::test
