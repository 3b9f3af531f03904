// A small stand-in for the arm electronics on the master side of a pseudo-terminal: it delimits
// the request frames it receives and answers each as its script says (frames, bad checksums,
// noise, split frames, silence), or streams bytes on its own.
#pragma once

#include "PseudoTerminal.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace orvix::test {

// A frame as the arm sends it: DLE STX, payload, checksum (or `badChecksum`), doubled DLEs, DLE ETX.
Bytes Frame(const Bytes& payload);
Bytes FrameWithChecksum(const Bytes& payload, uint8_t checksum);

class ArmStandIn {
public:
    struct Piece {
        Bytes bytes;
        std::chrono::microseconds pauseBefore{0};
    };
    // The answer to one request (its collapsed body, checksum included); empty: silence.
    using Script = std::function<std::vector<Piece>(const Bytes& request)>;

    explicit ArmStandIn(const PseudoTerminal& line, Script script = {});
    ~ArmStandIn();

    void setScript(Script script);
    // Every byte received so far, in order.
    Bytes received() const;
    // The requests received so far.
    std::vector<Bytes> requests() const;
    // Waits up to a second until `count` bytes have been received.
    bool waitReceived(size_t count) const;
    // Streams `bytes` in pieces of `piece` bytes, `pause` apart, until all are sent (or, with
    // `endless`, over and over) or stopStream().
    void stream(Bytes bytes, size_t piece, std::chrono::microseconds pause, bool endless = false);
    // Stops the stream; a write blocked because nobody reads the line is released by emptying the
    // program's side of the line.
    void stopStream();
    // Bytes streamed so far.
    size_t streamed() const { return streamed_.load(); }

private:
    void run();

    const PseudoTerminal& line_;
    mutable std::mutex mutex_;
    Script script_;
    Bytes received_;
    std::vector<Bytes> requests_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::atomic<bool> stopStream_{false};
    std::atomic<bool> streamEnded_{true};
    std::atomic<size_t> streamed_{0};
    std::thread streamer_;
};

}  // namespace orvix::test
