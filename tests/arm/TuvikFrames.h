#pragma once

#include <cstdint>
#include <vector>

#include "TramaDLE.h"

namespace orvix::tuvikframes {

// The fields of one status frame as the Tuvik arm sends them.
struct Status {
    uint16_t zeroFlags = 0;
    std::vector<int32_t> counters = std::vector<int32_t>(9, 0);
    uint8_t latch = 0;
    uint8_t buttons = 0;
    uint32_t inputs = 0;
    uint16_t tempIn = 232;  // tenths of a degree
    uint16_t tempOut = 215;
};

inline void putLE(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// The frame body: zero flags, two unread bytes, the counters, latch, buttons, input word, the
// two temperatures and the checksum byte.
inline std::vector<uint8_t> body(const Status& s)
{
    std::vector<uint8_t> b;
    putLE(b, s.zeroFlags, 2);
    putLE(b, 0, 2);
    for (int32_t c : s.counters)
        putLE(b, static_cast<uint32_t>(c), 4);
    b.push_back(s.latch);
    b.push_back(s.buttons);
    putLE(b, s.inputs, 4);
    putLE(b, s.tempIn, 2);
    putLE(b, s.tempOut, 2);
    uint8_t sum = 0;
    for (uint8_t x : b)
        sum = static_cast<uint8_t>(sum + x);
    b.push_back(static_cast<uint8_t>(0xFF - sum));
    return b;
}

// DLE STX, the body with each 0x10 doubled, DLE ETX.
inline std::vector<uint8_t> frame(const std::vector<uint8_t>& body) { return orvix::TramaDelCorpo(body); }

inline std::vector<uint8_t> frame(const Status& s) { return frame(body(s)); }

}  // namespace orvix::tuvikframes
