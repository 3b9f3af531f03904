/*
 * Keeps a fixed ring of bytes with separate read and write indices, where equal indices mean
 * empty. AccodaByte does not check for room, so callers must keep at most 80 bytes queued: 81
 * would make the indices equal again and the ring would read as empty.
 */
#include "CodaRicezione.h"

namespace orvix {

void CodaRicezione::AvanzaIndiceCoda(bool scrittura)
{
    int16_t& indice = scrittura ? scrittura_ : lettura_;
    indice = static_cast<int16_t>(indice + 1 >= Posti ? 0 : indice + 1);
}

void CodaRicezione::AccodaByte(const uint8_t* bytes, int32_t numero)
{
    for (int32_t i = 0; i < numero; ++i) {
        posti_[scrittura_] = bytes[i];
        AvanzaIndiceCoda(true);
    }
}

bool CodaRicezione::EstraiByte(uint8_t& byte)
{
    if (Vuota())
        return false;
    byte = posti_[lettura_];
    AvanzaIndiceCoda(false);
    return true;
}

void CodaRicezione::SvuotaCoda()
{
    lettura_ = 0;
    scrittura_ = 0;
}

}  // namespace orvix
