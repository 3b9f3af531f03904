/*
 * Runs the frame state machine declared in the header, one byte per call. Memorizza is the only
 * place that writes the body, so a body that overflows only raises the truncation flag, and the
 * frame is still consumed up to its DLE ETX.
 */
#include "DelimitatoreTrama.h"

#include "TramaDLE.h"

namespace orvix {

DelimitatoreTrama::DelimitatoreTrama(uint8_t *corpo, int16_t capacita) : corpo_(corpo), capacita_(capacita) {}

void DelimitatoreTrama::Ricomincia()
{
    stato_ = 0;
    lunghezza_ = 0;
    troncata_ = false;
}

void DelimitatoreTrama::Memorizza(uint8_t byte)
{
    if (lunghezza_ < capacita_)
        corpo_[lunghezza_++] = byte;
    else
        troncata_ = true;
}

DelimitatoreTrama::Esito DelimitatoreTrama::Aggiungi(uint8_t byte)
{
    switch (stato_) {
    case 0:
        if (byte == DLE)
            stato_ = 1;
        break;
    case 1:
        if (byte == STX) {
            // The length and the truncation flag are reset only when DLE STX opens a frame, so
            // Lunghezza counts from that frame's own start.
            lunghezza_ = 0;
            troncata_ = false;
            stato_ = 2;
        } else if (byte != DLE) {
            stato_ = 0;
        }
        break;
    case 2:
        if (byte == DLE)
            stato_ = 3;
        else
            Memorizza(byte);
        break;
    default:
        if (byte == ETX) {
            stato_ = 0;
            return troncata_ ? Esito::TroppoLunga : Esito::Completa;
        }
        // A DLE not followed by ETX is kept together with the byte after it: DLE DLE is stored as
        // 0x10 0x10, and unstuffing is left to a later step.
        Memorizza(DLE);
        Memorizza(byte);
        stato_ = 2;
        break;
    }
    return Esito::Continua;
}

}  // namespace orvix
