// The arm link frame: DLE STX, the body (payload and checksum, every 0x10 doubled), DLE ETX.
// The four routines work in place on the caller's buffer; counts are 16-bit signed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvix {

inline constexpr uint8_t DLE = 0x10;
inline constexpr uint8_t STX = 0x02;
inline constexpr uint8_t ETX = 0x03;
// The work area of the stuffing routines: they handle bodies of at most this many bytes.
inline constexpr int16_t LunghezzaMassimaCorpo = 100;

// Stores 0xFF minus the 8-bit sum of buffer[0..n-1] in buffer[n].
void AggiungiChecksum(uint8_t* buffer, int16_t n);
// 1 when the 8-bit sum of buffer[0..n-1] is 0xFF, else 0 (always 0 for n <= 0).
int16_t VerificaChecksum(const uint8_t* buffer, int16_t n);
// Doubles every 0x10 of buffer[0..n-1] in place; returns the number of bytes inserted.
// The buffer must hold the longer body. A count outside 1..100 changes nothing and gives 0.
int16_t RaddoppiaDLE(uint8_t* buffer, int16_t n);
// Collapses each pair 0x10 0x10 of buffer[0..n-1] into one 0x10, scanning from the start, pairs
// never overlapping; returns the number of bytes removed. Never reads beyond buffer[n-1].
// A count outside 1..100 changes nothing and gives 0.
int16_t RiduciDLE(uint8_t* buffer, int16_t n);

// Collapses each pair 0x10 0x10 of buffer[0..n-1] in place as RiduciDLE does, for a body of any
// length (no work area); returns the number of bytes removed (0 for n <= 0).
int16_t CollassaDLE(uint8_t* buffer, int16_t n);

// The frame of a body that already ends with its checksum byte, for a body of any length:
// DLE STX, the body with every 0x10 doubled, DLE ETX.
std::vector<uint8_t> TramaDelCorpo(const uint8_t* corpo, size_t n);
inline std::vector<uint8_t> TramaDelCorpo(const std::vector<uint8_t>& corpo)
{
    return TramaDelCorpo(corpo.data(), corpo.size());
}
// The frame of a payload: its checksum (0xFF minus the payload's 8-bit sum) appended, then as
// TramaDelCorpo.
std::vector<uint8_t> TramaDelPayload(const std::vector<uint8_t>& payload);

// Builds the frame of the payload buffer[0..n-1] as both links send it: the checksum is added
// and the 0x10 bytes doubled in the payload buffer itself (which becomes the stuffed body), then
// `trama` receives DLE STX, the body, DLE ETX. Returns the frame's length (body + 4), or 0 with
// nothing written when n is negative or the frame would not fit `capacita` bytes.
int16_t ComponiTrama(uint8_t* buffer, int16_t n, uint8_t* trama, int16_t capacita);

}  // namespace orvix
