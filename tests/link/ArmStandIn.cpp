/*
 * Plays the arm's side of a pseudo-terminal: a reader thread takes every incoming byte, collects
 * delimited request frames and writes the script's answer pieces, and an optional second thread
 * streams bytes unprompted. Received bytes, requests and the script share one mutex; the stream's
 * state lives in atomics.
 */
#include "ArmStandIn.h"

#include "DelimitatoreTrama.h"
#include "TramaDLE.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace orvix::test {

// Appends the caller's checksum to the payload before framing the body, so a test can send a frame
// with any checksum it chooses.
Bytes FrameWithChecksum(const Bytes& payload, uint8_t checksum)
{
    Bytes body = payload;
    body.push_back(checksum);
    return TramaDelCorpo(body);
}

Bytes Frame(const Bytes& payload) { return TramaDelPayload(payload); }

ArmStandIn::ArmStandIn(const PseudoTerminal& line, Script script) : line_(line), script_(std::move(script))
{
    // Started in the body, so every member, including those declared after thread_, is initialised
    // before run() reads them.
    thread_ = std::thread([this] { run(); });
}

ArmStandIn::~ArmStandIn()
{
    // The streamer is stopped first; the reader then leaves its loop once its current poll of at
    // most 5 ms returns.
    stopStream();
    stop_ = true;
    thread_.join();
}

void ArmStandIn::setScript(Script script)
{
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
}

Bytes ArmStandIn::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<Bytes> ArmStandIn::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

bool ArmStandIn::waitReceived(size_t count) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (received().size() < count) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void ArmStandIn::stream(Bytes bytes, size_t piece, std::chrono::microseconds pause, bool endless)
{
    // Joins any earlier stream before the flags are reset, so two streamers never write at once.
    stopStream();
    stopStream_ = false;
    streamEnded_ = false;
    streamed_ = 0;
    streamer_ = std::thread([this, bytes = std::move(bytes), piece, pause, endless] {
        // With 10 bytes and piece 4, this writes 4, 4 and 2 bytes; at then becomes 12, which ends
        // the loop or, with endless, wraps to 0. Empty bytes write nothing.
        for (size_t at = 0; !stopStream_ && !bytes.empty(); at += piece) {
            if (at >= bytes.size()) {
                if (!endless)
                    break;
                at = 0;
            }
            const size_t n = std::min(piece, bytes.size() - at);
            line_.write(Bytes(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n)));
            streamed_ += n;
            std::this_thread::sleep_for(pause);
        }
        streamEnded_ = true;
    });
}

void ArmStandIn::stopStream()
{
    stopStream_ = true;
    if (!streamer_.joinable())
        return;
    // Flushes every millisecond rather than once, since the streamer can refill the line before it
    // sees stopStream_.
    while (!streamEnded_) {
        tcflush(line_.slave(), TCIFLUSH);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    streamer_.join();
}

void ArmStandIn::run()
{
    RicevitoreTrame receiver(LunghezzaMassimaCorpo);
    while (!stop_) {
        pollfd ready{line_.master(), POLLIN, 0};
        // The 5 ms time-out bounds how long stop_ goes unseen.
        if (poll(&ready, 1, 5) <= 0 || !(ready.revents & POLLIN))
            continue;
        uint8_t bytes[256];
        const ssize_t n = read(line_.master(), bytes, sizeof bytes);
        for (ssize_t i = 0; i < n; ++i) {
            std::vector<Piece> answer;
            {
                // The script runs while this mutex is held, so it must not call received(),
                // requests() or setScript().
                std::lock_guard lock(mutex_);
                received_.push_back(bytes[i]);
                if (!receiver.Aggiungi(bytes[i]))
                    continue;
                requests_.emplace_back(receiver.Corpo(), receiver.Corpo() + receiver.Lunghezza());
                if (script_)
                    answer = script_(requests_.back());
            }
            // Answers are written after the lock is released, so a write that blocks leaves the
            // accessors usable.
            for (const auto& piece : answer) {
                if (piece.pauseBefore.count() > 0)
                    std::this_thread::sleep_for(piece.pauseBefore);
                line_.write(piece.bytes);
            }
        }
    }
}

}  // namespace orvix::test
