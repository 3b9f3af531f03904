// The numbers in the arms' reply and frame payloads, as the three drivers read them.
#pragma once

#include <cstdint>

namespace orvix {

// Four bytes, least significant first.
inline uint32_t le32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// A signed two's-complement 32-bit counter, least significant byte first.
inline int32_t signedLe32(const uint8_t* bytes) { return static_cast<int32_t>(le32(bytes)); }

// A temperature: two bytes, least significant first, in tenths of a degree.
inline double le16Tenths(const uint8_t* bytes) { return (bytes[0] + 256 * bytes[1]) / 10.0; }

// A signed two's-complement 24-bit counter, least significant byte first.
inline int32_t signed24(const uint8_t* bytes)
{
    int32_t value = bytes[0] + 256 * bytes[1] + 65536 * bytes[2];
    if (value >= (1 << 23))
        value -= (1 << 24);
    return value;
}

// The zero-reference flag of counter 1 to 9: bit k - 1 of the first byte for counters 1 to 8,
// bit 0 of the second byte for counter 9.
inline bool counterZeroFlag(const uint8_t* bytes, int counter)
{
    return counter <= 8 ? ((bytes[0] >> (counter - 1)) & 1) != 0 : (bytes[1] & 1) != 0;
}

}  // namespace orvix
