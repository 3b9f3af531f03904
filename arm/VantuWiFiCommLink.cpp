/*
 * Binds each of the three VantuWiFiComm.so exports at its own first call and keeps the address. An
 * export whose bind raised stays unbound and is tried again at its next call.
 */
#include "arm/VantuWiFiCommLink.h"

namespace orvix {

VantuWiFiCommLink::VantuWiFiCommLink() : library_("VantuWiFiComm.so") {}

int16_t VantuWiFiCommLink::ApriSeriale(CommWindow* window, int16_t port, int32_t baud)
{
    if (!apri_)
        apri_ = library_.bind<ApriSerialeFn>("ApriSeriale");
    return apri_(window, port, baud);
}

int32_t VantuWiFiCommLink::ChiudiSeriale(CommWindow* window)
{
    if (!chiudi_)
        chiudi_ = library_.bind<ChiudiSerialeFn>("ChiudiSeriale");
    return chiudi_(window);
}

int32_t VantuWiFiCommLink::WiFi(uint8_t period, uint8_t code)
{
    if (!wifi_)
        wifi_ = library_.bind<WiFiFn>("WiFi");
    return wifi_(period, code);
}

}  // namespace orvix
