#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "arm/WiredLink.h"

namespace orvix::test {

// A wired link that answers each request from a table of replies by the request's first byte and
// records what it was asked.
class FakeWiredLink : public WiredLink {
public:
    struct Reply {
        int16_t code = 0;              // 0, or the failure code to return
        std::vector<uint8_t> payload;  // written back into the caller's buffer on success
    };

    std::map<uint8_t, Reply> replies;
    std::vector<std::vector<uint8_t>> requests;
    int opens = 0;
    int closes = 0;      // calls of the close, also those that raised
    int closeError = 0;  // a run-time error the close raises, 0 for none
    CommWindow* window = nullptr;
    int16_t port = 0;
    int32_t baud = 0;

    int32_t ApriSeriale(CommWindow* w, int16_t p, int32_t b) override;
    int32_t ChiudiSeriale(CommWindow* w) override;
    int16_t Trasmetti_Ricevi(uint8_t* buffer, int16_t* length) override;

    // The command letters asked for, in order.
    std::vector<uint8_t> commands() const;
};

// Little-endian bytes of 32-bit counters.
std::vector<uint8_t> counterBytes(const std::vector<int32_t>& counters);

}  // namespace orvix::test
