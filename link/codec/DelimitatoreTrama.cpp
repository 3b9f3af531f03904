/*
 * Gives RicevitoreTrame a body buffer of its own and, after each complete frame, collapses the
 * doubled 0x10 bytes so Lunghezza counts the unstuffed body.
 */
#include "DelimitatoreTrama.h"

namespace orvix {

RicevitoreTrame::RicevitoreTrame(int16_t capacita)
    : corpo_(std::make_unique<uint8_t[]>(capacita > 0 ? static_cast<size_t>(capacita) : 1)),
      capacita_(capacita > 0 ? capacita : 0),
      delimitatore_(corpo_.get(), capacita_)
{
}

void RicevitoreTrame::Collassa()
{
    const int16_t ricevuti = delimitatore_.Lunghezza();
    lunghezza_ = static_cast<int16_t>(ricevuti - CollassaDLE(corpo_.get(), ricevuti));
}

}  // namespace orvix
