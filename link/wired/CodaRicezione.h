// The wired link's receive ring: 81 slots, filled only when empty and then with at most 80 bytes.
#pragma once

#include <cstdint>

namespace orvix {

class CodaRicezione {
public:
    static constexpr int16_t Posti = 81;

    // Advances the write index (scrittura true) or the read index by one, wrapping past 80 to 0.
    void AvanzaIndiceCoda(bool scrittura);
    // Writes the bytes one by one at the write index.
    void AccodaByte(const uint8_t* bytes, int32_t numero);
    // False when the ring is empty; else the next byte goes to `byte`.
    bool EstraiByte(uint8_t& byte);
    // Empties the ring (both indices to 0).
    void SvuotaCoda();
    bool Vuota() const { return lettura_ == scrittura_; }

private:
    uint8_t posti_[Posti] = {};
    int16_t lettura_ = 0;
    int16_t scrittura_ = 0;
};

}  // namespace orvix
