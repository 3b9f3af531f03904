// The wired link's receive path on any bytes of the line: the receive ring filled in pieces of
// any size up to one poll's 80 bytes, the frame delimiter over the caller's 100-byte buffer, the
// collapse of doubled DLE bytes and the checksum test. And the round trip: any payload that fits
// a frame, framed as the links send it and delimited, collapsed and checked as they receive it,
// comes back equal.
#include "CodaRicezione.h"
#include "DelimitatoreTrama.h"
#include "TramaDLE.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace orvix;

namespace {

constexpr int16_t BufferSize = 100;  // the caller's buffer, as the drivers give it

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Input: the first byte sets the size of the pieces in which the line's bytes arrive; the rest are
// the line's bytes.
void receive(const uint8_t* data, size_t size)
{
    const size_t piece = 1 + data[0] % 80;
    // Exactly the caller's 100 bytes: a write past them is caught.
    auto buffer = std::make_unique<uint8_t[]>(BufferSize);
    CodaRicezione coda;
    DelimitatoreTrama delimitatore(buffer.get(), LunghezzaMassimaCorpo);
    for (size_t at = 1; at < size;) {
        const size_t n = std::min(piece, size - at);
        coda.AccodaByte(data + at, static_cast<int32_t>(n));
        at += n;
        uint8_t byte;
        while (coda.EstraiByte(byte)) {
            const auto esito = delimitatore.Aggiungi(byte);
            if (esito == DelimitatoreTrama::Esito::Continua)
                continue;
            const int16_t stored = delimitatore.Lunghezza();
            check(stored >= 0 && stored <= LunghezzaMassimaCorpo);
            if (esito == DelimitatoreTrama::Esito::Completa) {
                const int16_t removed = RiduciDLE(buffer.get(), stored);
                check(removed >= 0 && 2 * removed <= stored);
                VerificaChecksum(buffer.get(), static_cast<int16_t>(stored - removed));
            }
            // As the wired library does after a frame: the rest of the ring is dropped.
            coda.SvuotaCoda();
            delimitatore.Ricomincia();
        }
    }
}

void roundTrip(const uint8_t* data, size_t size)
{
    const auto n = static_cast<int16_t>(std::min<size_t>(size, BufferSize - 1));
    auto payload = std::make_unique<uint8_t[]>(BufferSize);
    std::memcpy(payload.get(), data, static_cast<size_t>(n));
    auto trama = std::make_unique<uint8_t[]>(BufferSize);
    const int16_t length = ComponiTrama(payload.get(), n, trama.get(), BufferSize);
    uint8_t sum = 0;
    int stuffed = n + 1;
    for (int16_t i = 0; i < n; ++i) {
        sum = static_cast<uint8_t>(sum + data[i]);
        stuffed += data[i] == DLE ? 1 : 0;
    }
    stuffed += static_cast<uint8_t>(0xFF - sum) == DLE ? 1 : 0;
    if (length == 0) {
        check(stuffed + 4 > BufferSize);  // refused only when the frame would not fit
        return;
    }
    check(length == stuffed + 4);

    auto buffer = std::make_unique<uint8_t[]>(BufferSize);
    DelimitatoreTrama delimitatore(buffer.get(), LunghezzaMassimaCorpo);
    for (int16_t i = 0; i < length; ++i) {
        const auto esito = delimitatore.Aggiungi(trama[i]);
        check(esito == (i + 1 == length ? DelimitatoreTrama::Esito::Completa : DelimitatoreTrama::Esito::Continua));
    }
    const int16_t stored = delimitatore.Lunghezza();
    const auto body = static_cast<int16_t>(stored - RiduciDLE(buffer.get(), stored));
    check(body == n + 1);
    check(VerificaChecksum(buffer.get(), body) == 1);
    check(std::memcmp(buffer.get(), data, static_cast<size_t>(n)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    receive(data, size);
    roundTrip(data + 1, size - 1);
    return 0;
}
