// VantuComm for the tests whose close never returns, as a library stuck in its close would: the
// library's own exports, but ChiudiSeriale waits for ever (signals that come only interrupt it).
// The library's own close is built under another name, which its export list keeps inside.
#undef ChiudiSeriale

#include <cstdint>

#include <unistd.h>

struct CommWindow;

extern "C" __attribute__((visibility("default"))) int32_t ChiudiSeriale(CommWindow* /*window*/)
{
    for (;;)
        ::pause();
}
