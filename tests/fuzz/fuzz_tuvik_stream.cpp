// The Tuvik stream receiver on any bytes of the line, with six, eight or nine counters and any
// latch and button settings: the frame assembler takes the bytes one at a time as the wireless
// link hands them over. Every frame it completes is the frame the link's own delimiter finds in
// the same bytes (with the receiver's 257-byte buffer), decoded at the fixed positions; an
// over-long body is dropped; nothing is written or read past the receiver's buffers.
#include "DelimitatoreTrama.h"
#include "TramaDLE.h"
#include "TuvikTestPeer.h"
#include "arm/CTuvik.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

using namespace orvix;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

int32_t littleEndian32(const uint8_t* b)
{
    return static_cast<int32_t>(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

}  // namespace

// Input: three bytes of settings (counters, latch and button inputs, stream), four of the button-3
// mask, then the line's bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t Settings = 7;
    if (size < Settings)
        return 0;
    static const int16_t counterChoices[] = {6, 8, 9};
    static const int16_t streamCodes[] = {1, 6, 7};
    const int16_t counters = counterChoices[data[0] % 3];
    const uint8_t flags = data[1];
    CTuvik tuvik;
    CTuvikTestPeer peer{tuvik};
    peer.setDecoding(counters, flags & 7, (flags & 8) != 0, (flags & 16) != 0,
                     static_cast<uint32_t>(littleEndian32(data + 3)), (flags & 32) != 0, streamCodes[data[2] % 3]);
    peer.setStreamOn((flags & 64) != 0);

    // The reference: the links' delimiter over a body buffer of the receiver's size.
    auto body = std::make_unique<uint8_t[]>(CTuvik::RxBufferSize);
    DelimitatoreTrama reference(body.get(), CTuvik::RxBufferSize);
    for (size_t i = Settings; i < size; ++i) {
        const int16_t before = tuvik.Hz_RX();
        tuvik.OnComm(data[i]);
        const auto esito = reference.Aggiungi(data[i]);
        if (esito != DelimitatoreTrama::Esito::Completa) {
            check(tuvik.Hz_RX() == before);
            continue;
        }
        check(tuvik.Hz_RX() == before + 1);
        check(tuvik.DataReceive());
        // The collapse in the reference's buffer, by pairs from the left as the receiver does.
        int16_t length = reference.Lunghezza();
        int out = 0;
        for (int in = 0; in < length; ++in) {
            body[out++] = body[in];
            if (body[in] == DLE && in + 1 < length && body[in + 1] == DLE)
                ++in;
        }
        length = static_cast<int16_t>(out);
        check(std::memcmp(peer.frameData(), body.get(), static_cast<size_t>(length)) == 0);
        for (int k = 1; k <= counters && 4 * k + 4 <= length; ++k)
            check(peer.counter(k) == littleEndian32(body.get() + 4 * k));
        if (tuvik.Hz_RX() > 30000)
            tuvik.setHz_RX(0);
        peer.clearPending();
    }
    return 0;
}
