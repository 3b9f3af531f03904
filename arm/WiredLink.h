#pragma once

#include <cstdint>

struct CommWindow;

namespace orvix {

// The wired link as the Wexor and Pramo drivers see it: the three exports of VantuComm. Drivers
// hold it through this interface so that tests can put a fake link in its place.
class WiredLink {
public:
    virtual ~WiredLink();

    // Opens the port; nonzero when it opened (the drivers do not look).
    virtual int32_t ApriSeriale(CommWindow* window, int16_t port, int32_t baud) = 0;
    virtual int32_t ChiudiSeriale(CommWindow* window) = 0;
    // One request (buffer[0..length-1]) and its reply, written back into buffer and length.
    // 0 reply received, 1 reply checksum wrong, 2 no complete reply.
    virtual int16_t Trasmetti_Ricevi(uint8_t* buffer, int16_t* length) = 0;

protected:
    WiredLink() = default;
};

}  // namespace orvix
