/*
 * Implements the checksum and 0x10 stuffing of the arm link's frame body in two forms: in place on
 * caller buffers bounded by a fixed work area, and as vectors of any length. ComponiTrama chains
 * checksum, stuffing and framing into one frame buffer supplied by the caller.
 */
#include "TramaDLE.h"

#include <cstring>

namespace orvix {

namespace {
uint8_t Somma(const uint8_t* buffer, int16_t n)
{
    // The sum wraps modulo 256, so the payload sum plus its checksum (0xFF minus that sum) is
    // always 0xFF. Example: payload 10 05 sums to 15, its checksum is EA, and VerificaChecksum
    // over all three bytes sees FF.
    uint8_t somma = 0;
    for (int16_t i = 0; i < n; ++i)
        somma = static_cast<uint8_t>(somma + buffer[i]);
    return somma;
}

// Copies buffer[0..n-1] into the work area; false (nothing copied) for a count outside 1..100.
bool CopiaInLavoro(const uint8_t* buffer, int16_t n, uint8_t (&lavoro)[LunghezzaMassimaCorpo])
{
    if (n <= 0 || n > LunghezzaMassimaCorpo)
        return false;
    std::memcpy(lavoro, buffer, static_cast<size_t>(n));
    return true;
}
}  // namespace

void AggiungiChecksum(uint8_t* buffer, int16_t n)
{
    buffer[n < 0 ? 0 : n] = static_cast<uint8_t>(0xFF - Somma(buffer, n));
}

int16_t VerificaChecksum(const uint8_t* buffer, int16_t n)
{
    if (n <= 0)
        return 0;
    return Somma(buffer, n) == 0xFF ? 1 : 0;
}

int16_t RaddoppiaDLE(uint8_t* buffer, int16_t n)
{
    // Inserting in place would overwrite bytes not yet read, so the body is read from a copy and
    // written back expanded.
    uint8_t lavoro[LunghezzaMassimaCorpo];
    if (!CopiaInLavoro(buffer, n, lavoro))
        return 0;
    int16_t scritti = 0;
    int16_t inseriti = 0;
    for (int16_t i = 0; i < n; ++i) {
        buffer[scritti++] = lavoro[i];
        if (lavoro[i] == DLE) {
            buffer[scritti++] = DLE;
            ++inseriti;
        }
    }
    return inseriti;
}

int16_t RiduciDLE(uint8_t* buffer, int16_t n)
{
    if (n <= 0 || n > LunghezzaMassimaCorpo)
        return 0;
    return CollassaDLE(buffer, n);
}

// Writing never overtakes reading (the write position is at most the read position), and the
// partner of a pair is read before anything is written over it.
int16_t CollassaDLE(uint8_t* buffer, int16_t n)
{
    int16_t scritti = 0;
    for (int16_t i = 0; i < n; ++i) {
        const uint8_t byte = buffer[i];
        buffer[scritti++] = byte;
        // Example: 10 10 10 keeps two bytes, one for the pair and one for the unpaired last 10,
        // and returns 1.
        if (byte == DLE && i + 1 < n && buffer[i + 1] == DLE)
            ++i;
    }
    return static_cast<int16_t>(n > 0 ? n - scritti : 0);
}

std::vector<uint8_t> TramaDelCorpo(const uint8_t* corpo, size_t n)
{
    std::vector<uint8_t> trama;
    // Room for the worst case, every body byte doubled, plus the four framing bytes.
    trama.reserve(2 * n + 4);
    trama.push_back(DLE);
    trama.push_back(STX);
    for (size_t i = 0; i < n; ++i) {
        trama.push_back(corpo[i]);
        if (corpo[i] == DLE)
            trama.push_back(DLE);
    }
    trama.push_back(DLE);
    trama.push_back(ETX);
    return trama;
}

std::vector<uint8_t> TramaDelPayload(const std::vector<uint8_t>& payload)
{
    std::vector<uint8_t> corpo = payload;
    // A slot for the checksum, which AggiungiChecksum writes at index payload.size().
    corpo.push_back(0);
    AggiungiChecksum(corpo.data(), static_cast<int16_t>(payload.size()));
    return TramaDelCorpo(corpo);
}

int16_t ComponiTrama(uint8_t* buffer, int16_t n, uint8_t* trama, int16_t capacita)
{
    // The checksummed body of n + 1 bytes must fit the 100-byte work area of RaddoppiaDLE.
    if (n < 0 || n + 1 > LunghezzaMassimaCorpo)
        return 0;
    const uint8_t checksum = static_cast<uint8_t>(0xFF - Somma(buffer, n));
    // The stuffed body length is counted before anything changes, so a frame that would not fit
    // leaves buffer untouched. Example: payload 10 05 has checksum EA, giving the 4-byte body 10
    // 10 05 EA and the 8-byte frame 10 02 10 10 05 EA 10 03.
    int corpo = n + 1 + (checksum == DLE ? 1 : 0);
    for (int16_t i = 0; i < n; ++i)
        corpo += buffer[i] == DLE ? 1 : 0;
    if (corpo + 4 > capacita)
        return 0;
    AggiungiChecksum(buffer, n);
    const int16_t lunghezza = static_cast<int16_t>(n + 1 + RaddoppiaDLE(buffer, static_cast<int16_t>(n + 1)));
    trama[0] = DLE;
    trama[1] = STX;
    std::memcpy(trama + 2, buffer, static_cast<size_t>(lunghezza));
    trama[lunghezza + 2] = DLE;
    trama[lunghezza + 3] = ETX;
    return static_cast<int16_t>(lunghezza + 4);
}

}  // namespace orvix
