#pragma once

#include <utility>

namespace orvix {

// Runs a routine unless the routine it guards is running already: a timer's tick that comes while
// the previous tick still runs (a modal box or a pump of messages inside it) is dropped.
class ReentryGuard {
public:
    // False, without running `routine`, while a routine of this guard runs.
    template <class Routine>
    bool Run(Routine&& routine)
    {
        if (running_)
            return false;
        running_ = true;
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        } reset{running_};
        std::forward<Routine>(routine)();
        return true;
    }
    bool Running() const { return running_; }

private:
    bool running_ = false;
};

}  // namespace orvix
