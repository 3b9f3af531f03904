/*
 * A scripted wired link for driver tests. Opens and closes are counted and their arguments kept.
 * Each transfer is recorded, then answered from `replies` by its first byte, with the payload and
 * a checksum byte written back into the caller's buffer.
 */
#include "FakeWiredLink.h"

#include <cstddef>

#include "common/RunTimeError.h"

namespace orvix::test {

int32_t FakeWiredLink::ApriSeriale(CommWindow* w, int16_t p, int32_t b)
{
    ++opens;
    window = w;
    port = p;
    baud = b;
    return 1;
}

int32_t FakeWiredLink::ChiudiSeriale(CommWindow* w)
{
    ++closes;
    window = w;
    // The call is counted and the window stored before the raise.
    if (closeError != 0)
        throw RunTimeError(closeError);
    return 1;
}

int16_t FakeWiredLink::Trasmetti_Ricevi(uint8_t* buffer, int16_t* length)
{
    requests.emplace_back(buffer, buffer + *length);
    const auto found = replies.find(buffer[0]);
    if (found == replies.end())
        return 2;
    const Reply& reply = found->second;
    if (reply.code != 0)
        return reply.code;
    uint8_t sum = 0;
    for (std::size_t i = 0; i < reply.payload.size(); ++i) {
        buffer[i] = reply.payload[i];
        sum = static_cast<uint8_t>(sum + reply.payload[i]);
    }
    // The checksum is 0xFF minus the byte sum, so payload {1, 2} gives 0xFC. The buffer needs room
    // for the payload plus one byte, and the returned length leaves the checksum out.
    buffer[reply.payload.size()] = static_cast<uint8_t>(0xFF - sum);
    *length = static_cast<int16_t>(reply.payload.size());
    return 0;
}

std::vector<uint8_t> FakeWiredLink::commands() const
{
    std::vector<uint8_t> letters;
    for (const auto& r : requests)
        letters.push_back(r.at(0));
    return letters;
}

std::vector<uint8_t> counterBytes(const std::vector<int32_t>& counters)
{
    std::vector<uint8_t> bytes;
    for (int32_t c : counters) {
        const auto u = static_cast<uint32_t>(c);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(u >> shift));
    }
    return bytes;
}

}  // namespace orvix::test
