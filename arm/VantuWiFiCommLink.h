#pragma once

#include "arm/LinkLibrary.h"
#include "arm/WirelessLink.h"

namespace orvix {

// The wireless link through the library "VantuWiFiComm.so" beside the program, bound at the first
// call of each export (RunTimeError 53 when the library is missing, 453 when the export is).
class VantuWiFiCommLink : public WirelessLink {
public:
    int16_t ApriSeriale(CommWindow* window, int16_t port, int32_t baud) override { return apri_(window, port, baud); }
    int32_t ChiudiSeriale(CommWindow* window) override { return chiudi_(window); }
    int32_t WiFi(uint8_t period, uint8_t code) override { return wifi_(period, code); }

private:
    LinkLibrary library_{"VantuWiFiComm.so"};
    LazyExport<int16_t (*)(CommWindow*, int16_t, int32_t)> apri_{library_, "ApriSeriale"};
    LazyExport<int32_t (*)(CommWindow*)> chiudi_{library_, "ChiudiSeriale"};
    LazyExport<int32_t (*)(uint8_t, uint8_t)> wifi_{library_, "WiFi"};
};

}  // namespace orvix
