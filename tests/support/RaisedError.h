#pragma once

#include "common/RunTimeError.h"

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

}  // namespace orvix::test
