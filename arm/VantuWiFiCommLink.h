#pragma once

#include "arm/LinkLibrary.h"
#include "arm/WirelessLink.h"

namespace orvix {

// The wireless link through the library "VantuWiFiComm.so" beside the program, bound at the first
// call of each export (RunTimeError 53 when the library is missing, 453 when the export is).
class VantuWiFiCommLink : public WirelessLink {
public:
    VantuWiFiCommLink();

    int16_t ApriSeriale(CommWindow* window, int16_t port, int32_t baud) override;
    int32_t ChiudiSeriale(CommWindow* window) override;
    int32_t WiFi(uint8_t period, uint8_t code) override;

private:
    using ApriSerialeFn = int16_t (*)(CommWindow*, int16_t, int32_t);
    using ChiudiSerialeFn = int32_t (*)(CommWindow*);
    using WiFiFn = int32_t (*)(uint8_t, uint8_t);

    LinkLibrary library_;
    ApriSerialeFn apri_ = nullptr;
    ChiudiSerialeFn chiudi_ = nullptr;
    WiFiFn wifi_ = nullptr;
};

}  // namespace orvix
