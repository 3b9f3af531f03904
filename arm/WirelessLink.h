#pragma once

#include <cstdint>

struct CommWindow;

namespace orvix {

// The wireless link as the Tuvik driver sees it: the three exports of VantuWiFiComm. The driver
// holds it through this interface so that tests can put a fake link in its place.
class WirelessLink {
public:
    virtual ~WirelessLink();

    // Opens the port and starts the receive thread that sends each byte to `window`.
    virtual int16_t ApriSeriale(CommWindow* window, int16_t port, int32_t baud) = 0;
    virtual int32_t ChiudiSeriale(CommWindow* window) = 0;
    // The arm's period command: period in milliseconds (0 stops the frames) and latch code.
    virtual int32_t WiFi(uint8_t period, uint8_t code) = 0;

protected:
    WirelessLink() = default;
};

}  // namespace orvix
