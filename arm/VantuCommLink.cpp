/*
 * Binds each of the three VantuComm.so exports at its first call and keeps the address for later
 * calls. A null pointer marks an export not yet bound.
 */
#include "arm/VantuCommLink.h"

namespace orvix {

VantuCommLink::VantuCommLink() : library_("VantuComm.so") {}

int32_t VantuCommLink::ApriSeriale(CommWindow* window, int16_t port, int32_t baud)
{
    // When bind raises, apri_ stays null, so the next call tries again.
    if (!apri_)
        apri_ = library_.bind<ApriSerialeFn>("ApriSeriale");
    return apri_(window, port, baud);
}

int32_t VantuCommLink::ChiudiSeriale(CommWindow* window)
{
    if (!chiudi_)
        chiudi_ = library_.bind<ChiudiSerialeFn>("ChiudiSeriale");
    return chiudi_(window);
}

int16_t VantuCommLink::Trasmetti_Ricevi(uint8_t* buffer, int16_t* length)
{
    if (!trasmetti_)
        trasmetti_ = library_.bind<TrasmettiRiceviFn>("Trasmetti_Ricevi");
    return trasmetti_(buffer, length);
}

}  // namespace orvix
