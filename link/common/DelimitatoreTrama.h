// Delimits received frames byte by byte: bytes outside a frame are skipped until DLE STX
// (DLE DLE STX opens one too); inside, DLE ETX ends the frame and DLE followed by any other byte
// is stored as both bytes. The stored body still holds its doubled 0x10 bytes (see RiduciDLE).
#pragma once

#include <cstdint>

namespace orvix {

class DelimitatoreTrama {
public:
    enum class Esito {
        Continua,     // the frame goes on (or none has started)
        Completa,     // DLE ETX ended a frame; its body is in the buffer
        TroppoLunga,  // DLE ETX ended a frame whose body did not fit the buffer (the rest was dropped)
    };

    // The body is stored from corpo[0], at most `capacita` bytes.
    DelimitatoreTrama(uint8_t *corpo, int16_t capacita);

    Esito Aggiungi(uint8_t byte);
    // Bytes of the body stored so far (of the frame just ended after Completa).
    int16_t Lunghezza() const { return lunghezza_; }
    // Back to skipping bytes outside a frame.
    void Ricomincia();

private:
    void Memorizza(uint8_t byte);

    uint8_t *corpo_;
    int16_t capacita_;
    int16_t lunghezza_ = 0;
    int stato_ = 0;  // 0 outside, 1 DLE seen outside, 2 in the body, 3 DLE seen in the body
    bool troncata_ = false;
};

}  // namespace orvix
