#pragma once

#include "common/RunTimeError.h"

// The number of the run-time error that `action` raises; 0 when it raises none.
template <typename Action>
int errorNumberOf(Action&& action)
{
    try {
        action();
    } catch (const orvix::RunTimeError& e) {
        return e.number();
    }
    return 0;
}
