// The frame codec and the byte-by-byte frame delimiter, with the worked frames of the link.
#include "DelimitatoreTrama.h"
#include "TramaDLE.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace orvix {
namespace {

using Bytes = std::vector<uint8_t>;

struct FrameCase {
    Bytes payload;
    uint8_t checksum;
    Bytes frame;
};

const FrameCase kFrames[] = {
    {{0x41}, 0xBE, {0x10, 0x02, 0x41, 0xBE, 0x10, 0x03}},
    {{0x10}, 0xEF, {0x10, 0x02, 0x10, 0x10, 0xEF, 0x10, 0x03}},
    {{0xEF}, 0x10, {0x10, 0x02, 0xEF, 0x10, 0x10, 0x10, 0x03}},
    {{0x00, 0x42, 0xBD}, 0x00, {0x10, 0x02, 0x00, 0x42, 0xBD, 0x00, 0x10, 0x03}},
    {{0x49, 0x64, 0x00}, 0x52, {0x10, 0x02, 0x49, 0x64, 0x00, 0x52, 0x10, 0x03}},
    {{0x49, 0x10, 0x00}, 0xA6, {0x10, 0x02, 0x49, 0x10, 0x10, 0x00, 0xA6, 0x10, 0x03}},
};

// Delimits `line` and returns the collapsed bodies of the frames it held.
std::vector<Bytes> Receive(const Bytes& line, std::vector<DelimitatoreTrama::Esito>* outcomes = nullptr)
{
    uint8_t body[LunghezzaMassimaCorpo];
    DelimitatoreTrama delimiter(body, LunghezzaMassimaCorpo);
    std::vector<Bytes> bodies;
    for (uint8_t byte : line) {
        const auto outcome = delimiter.Aggiungi(byte);
        if (outcome == DelimitatoreTrama::Esito::Continua)
            continue;
        if (outcomes)
            outcomes->push_back(outcome);
        int16_t n = delimiter.Lunghezza();
        n = static_cast<int16_t>(n - RiduciDLE(body, n));
        bodies.emplace_back(body, body + n);
    }
    return bodies;
}

TEST(TramaDLE, WorkedFramesAreBuiltAndReceivedBack)
{
    for (const auto& c : kFrames) {
        SCOPED_TRACE(testing::PrintToString(c.payload));
        uint8_t buffer[LunghezzaMassimaCorpo] = {};
        std::copy(c.payload.begin(), c.payload.end(), buffer);
        const auto n = static_cast<int16_t>(c.payload.size());

        AggiungiChecksum(buffer, n);
        EXPECT_EQ(buffer[n], c.checksum);
        EXPECT_EQ(VerificaChecksum(buffer, static_cast<int16_t>(n + 1)), 1);

        std::copy(c.payload.begin(), c.payload.end(), buffer);
        uint8_t frame[32] = {};
        const int16_t length = ComponiTrama(buffer, n, frame, sizeof frame);
        EXPECT_EQ(Bytes(frame, frame + length), c.frame);
        // The payload buffer itself became the stuffed body.
        EXPECT_EQ(Bytes(buffer, buffer + length - 4), Bytes(c.frame.begin() + 2, c.frame.end() - 2));

        Bytes body = c.payload;
        body.push_back(c.checksum);
        EXPECT_EQ(Receive(c.frame), std::vector<Bytes>{body});
    }
}

TEST(TramaDLE, ChecksumTestNeedsAtLeastOneByte)
{
    uint8_t buffer[4] = {0xFF, 0x00, 0x00, 0x00};
    EXPECT_EQ(VerificaChecksum(buffer, 0), 0);
    EXPECT_EQ(VerificaChecksum(buffer, -3), 0);
    EXPECT_EQ(VerificaChecksum(buffer, 1), 1);
    EXPECT_EQ(VerificaChecksum(buffer, 2), 1);
    buffer[1] = 0x01;
    EXPECT_EQ(VerificaChecksum(buffer, 2), 0);
}

TEST(TramaDLE, StuffingAndCollapse)
{
    struct Case {
        Bytes in;
        int16_t removed;
        Bytes out;
    };
    const Case collapse[] = {
        {{0x10, 0x10, 0x10, 0x10}, 2, {0x10, 0x10}},
        {{0x10, 0x10, 0x10}, 1, {0x10, 0x10}},
        {{0x41, 0x10}, 0, {0x41, 0x10}},
        {{0x10, 0x41}, 0, {0x10, 0x41}},
        {{0x10, 0x10, 0xEF}, 1, {0x10, 0xEF}},
    };
    for (const auto& c : collapse) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        // A guard byte after the count: a 0x10 there must not be taken as a partner.
        Bytes buffer = c.in;
        buffer.push_back(0x10);
        const int16_t removed = RiduciDLE(buffer.data(), static_cast<int16_t>(c.in.size()));
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + (c.in.size() - removed)), c.out);
    }

    uint8_t buffer[2 * LunghezzaMassimaCorpo];
    std::fill(buffer, buffer + LunghezzaMassimaCorpo, 0x10);
    EXPECT_EQ(RaddoppiaDLE(buffer, LunghezzaMassimaCorpo), LunghezzaMassimaCorpo);
    EXPECT_EQ(RiduciDLE(buffer, LunghezzaMassimaCorpo), LunghezzaMassimaCorpo / 2);
    // Counts beyond the work area are refused rather than overrun it.
    EXPECT_EQ(RaddoppiaDLE(buffer, LunghezzaMassimaCorpo + 1), 0);
    EXPECT_EQ(RiduciDLE(buffer, LunghezzaMassimaCorpo + 1), 0);
}

TEST(TramaDLE, ComposeRefusesWhatDoesNotFit)
{
    // Four payload bytes of 0x10 need a body of 9 bytes (sum 0x40, checksum 0xBF) and a frame of 13.
    uint8_t payload[16] = {0x10, 0x10, 0x10, 0x10, 0xAA};
    uint8_t frame[16] = {};
    EXPECT_EQ(ComponiTrama(payload, 4, frame, 12), 0);
    EXPECT_EQ(payload[4], 0xAA) << "nothing is written when the frame does not fit";
    EXPECT_EQ(ComponiTrama(payload, 4, frame, 13), 13);
    EXPECT_EQ(ComponiTrama(payload, -1, frame, 16), 0);
}

TEST(DelimitatoreTrama, DelimitsFramesInANoisyLine)
{
    std::vector<DelimitatoreTrama::Esito> outcomes;
    const Bytes line = {
        0x55, 0x10, 0x41, 0x03,                          // noise, a DLE with no STX
        0x10, 0x10, 0x02, 0x41, 0xBE, 0x10, 0x03,        // DLE DLE STX still opens a frame
        0x10, 0x02, 0x10, 0x10, 0x02, 0xED, 0x10, 0x03,  // DLE STX inside a body is data
        0x10, 0x02, 0x10, 0x41, 0x10, 0x03,              // DLE and another byte: both stored
        0x10, 0x02, 0x10, 0x03,                          // empty frame
    };
    const auto bodies = Receive(line, &outcomes);
    const std::vector<Bytes> expected = {{0x41, 0xBE}, {0x10, 0x02, 0xED}, {0x10, 0x41}, {}};
    EXPECT_EQ(bodies, expected);
    EXPECT_EQ(VerificaChecksum(bodies[1].data(), 3), 1);
    EXPECT_EQ(VerificaChecksum(bodies[3].data(), 0), 0);
    for (auto outcome : outcomes)
        EXPECT_EQ(outcome, DelimitatoreTrama::Esito::Completa);
}

TEST(DelimitatoreTrama, OverlongBodyIsConsumedToItsEnd)
{
    uint8_t body[8];
    DelimitatoreTrama delimiter(body, 8);
    Bytes line = {0x10, 0x02};
    for (int i = 0; i < 20; ++i)
        line.push_back(static_cast<uint8_t>(i + 0x20));
    line.insert(line.end(), {0x10, 0x03, 0x10, 0x02, 0x41, 0xBE, 0x10, 0x03});
    std::vector<DelimitatoreTrama::Esito> outcomes;
    for (uint8_t byte : line) {
        const auto outcome = delimiter.Aggiungi(byte);
        if (outcome != DelimitatoreTrama::Esito::Continua)
            outcomes.push_back(outcome);
    }
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0], DelimitatoreTrama::Esito::TroppoLunga);
    EXPECT_EQ(outcomes[1], DelimitatoreTrama::Esito::Completa);
    EXPECT_EQ(Bytes(body, body + delimiter.Lunghezza()), (Bytes{0x41, 0xBE}));
}

}  // namespace
}  // namespace orvix

namespace orvix {
namespace {

// Round trip: any payload framed and received again comes back equal, with a valid checksum,
// for the wired link's body size (100) and the Tuvik receiver's (257); a body that does not fit
// the receiver is dropped whole and the frame behind it still arrives. Where the payload fits
// the link's send buffer, the in-place sender builds the same bytes.
TEST(FrameCodec, EveryPayloadComesBackEqual)
{
    std::mt19937 random(2024);
    // Bytes that matter to the codec come often.
    auto someByte = [&] {
        static const uint8_t special[] = {DLE, STX, ETX, 0xEF, 0xFF, 0x00};
        const uint32_t r = random();
        return r % 3 == 0 ? special[(r / 3) % 6] : static_cast<uint8_t>(r >> 8);
    };
    struct Family {
        const char* name;
        std::function<Bytes(size_t k)> payload;
        size_t count;
    };
    const Family families[] = {
        {"every single byte", [](size_t k) { return Bytes{static_cast<uint8_t>(k)}; }, 256},
        {"runs of DLE", [](size_t k) { return Bytes(k + 1, DLE); }, 140},
        {"DLE STX and DLE ETX inside",
         [](size_t k) {
             return Bytes{0x41, DLE, static_cast<uint8_t>(k % 2 ? STX : ETX), 0x42};
         },
         2},
        {"checksum of 0x10",
         [](size_t k) {
             return Bytes{static_cast<uint8_t>(k), static_cast<uint8_t>(0xEF - k)};
         },
         256},
        {"random",
         [&](size_t) {
             Bytes p(1 + random() % 260);
             for (auto& b : p)
                 b = someByte();
             return p;
         },
         2000},
    };
    const Bytes next = TramaDelPayload({0x55, 0x66});
    for (const int16_t capacity : {int16_t{100}, int16_t{257}}) {
        for (const Family& family : families) {
            for (size_t k = 0; k < family.count; ++k) {
                const Bytes payload = family.payload(k);
                const Bytes frame = TramaDelPayload(payload);
                const bool fits = frame.size() - 4 <= static_cast<size_t>(capacity);
                Bytes line = {0x10, 0x10};  // a doubled DLE before the STX still opens the frame
                line.insert(line.end(), frame.begin(), frame.end());
                line.insert(line.end(), next.begin(), next.end());

                RicevitoreTrame receiver(capacity);
                std::vector<Bytes> bodies;
                for (uint8_t byte : line)
                    if (receiver.Aggiungi(byte))
                        bodies.emplace_back(receiver.Corpo(), receiver.Corpo() + receiver.Lunghezza());

                const std::string where =
                    std::string(family.name) + " #" + std::to_string(k) + ", capacity " + std::to_string(capacity);
                ASSERT_EQ(bodies.size(), fits ? 2u : 1u) << where;
                EXPECT_EQ(bodies.back(), (Bytes{0x55, 0x66, 0x44})) << where;
                if (!fits)
                    continue;
                const Bytes& body = bodies.front();
                EXPECT_EQ(VerificaChecksum(body.data(), static_cast<int16_t>(body.size())), 1) << where;
                EXPECT_EQ(Bytes(body.begin(), body.end() - 1), payload) << where;

                if (payload.size() + 1 <= static_cast<size_t>(LunghezzaMassimaCorpo)) {
                    Bytes buffer = payload;
                    buffer.resize(2 * LunghezzaMassimaCorpo + 2);
                    uint8_t sent[2 * LunghezzaMassimaCorpo + 4];
                    const int16_t length = ComponiTrama(buffer.data(), static_cast<int16_t>(payload.size()), sent,
                                                        static_cast<int16_t>(sizeof sent));
                    EXPECT_EQ(Bytes(sent, sent + length), frame) << where;
                }
            }
        }
    }
}

}  // namespace
}  // namespace orvix
