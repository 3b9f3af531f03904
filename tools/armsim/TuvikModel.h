// The Tuvik arm as the simulated arm plays it: after a period command ('I', period in ms, code)
// it pushes a status frame every period, 0 stopping the frames; it never answers. Latches carry the
// latch code, stream points the stream latch code of the last period command + 1. Scriptable:
// counters, zero flags, buttons, input word, temperatures, latches and stream points, and faults
// of its own frames (dropped, corrupted or split frames, a deaf arm that ignores commands).
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "ArmSimModel.h"

namespace orvix::armsim {

class TuvikModel : public ArmSimModel {
public:
    // How a corrupted frame is damaged.
    enum class Corruption {
        Checksum,  // a wrong checksum byte (the frame still ends properly)
        Truncate,  // the frame is cut before its DLE ETX
        Noise,     // stray bytes, DLE included, before the frame
    };

    // An arm whose frames carry `counters` counters (6, 8 or 9).
    explicit TuvikModel(int counters = 9);

    std::string name() const override { return "Tuvik"; }
    // Takes the period command; the arm answers nothing.
    std::optional<Bytes> answer(const Bytes& request) override;
    bool apply(const std::vector<std::string>& words) override;
    std::string commandHelp() const override;
    // The frames whose time has come (one per elapsed period), damaged, dropped or split as
    // scripted; and when the next one is due (none while stopped).
    std::vector<Piece> push(Clock::time_point now) override;
    std::optional<Clock::time_point> nextPush() const override;
    // A period command: "period P code C frames N", N the frames pushed whole before it.
    std::string logRequest(const Bytes& request) const override;

    // A request payload ('I', period, code) received at `now`; true for a period command.
    bool onRequest(const Bytes& payload, Clock::time_point now);

    // Script (callable from any thread).
    void setCounter(int k, int32_t value);  // counter k, 1 to counters
    void setZeroFlags(uint16_t flags);
    void setButtons(uint8_t buttons);
    void setInputs(uint32_t word);
    void setTemperatures(uint16_t armTenths, uint16_t partTenths);
    // The latch byte of a latched frame: the latch input's bit + 1 (5 for bit 4).
    void setLatchCode(uint8_t code);
    // The next frame reports a latch.
    void latch();
    // While streaming, frames are marked as stream points when this is on.
    void setStreamPoints(bool on);
    // Counter k carries the number of the frame (1, 2, 3 ...); 0 turns this off.
    void setSequenceCounter(int k);
    void dropFrames(int count);
    void corruptFrames(int count, Corruption how);
    // The next `count` frames are written in two pieces, `pause` apart.
    void splitFrames(int count, std::chrono::microseconds pause);
    // A silent arm pushes nothing (its period keeps running).
    void setSilent(bool silent);
    // A deaf arm ignores the program's commands (it keeps its period).
    void setDeaf(bool deaf);
    // Keeps every byte pushed, for record().
    void setRecording(bool on);

    // The last period command: period in ms and code.
    uint8_t period() const;
    uint8_t streamCode() const;
    // The period commands received, deaf or not.
    std::vector<std::pair<uint8_t, uint8_t>> periodCommands() const;
    // Frames pushed whole (ending with DLE ETX, a wrong checksum included), and frames due in all
    // (pushed, dropped, cut or kept back by silence).
    int64_t framesPushed() const;
    int64_t framesDue() const;
    // The bytes pushed while recording, in order.
    Bytes record() const;

    // The frame body (payload and checksum, before stuffing) of the present state.
    Bytes statusBody();

private:
    Bytes statusBodyLocked(bool latched) const;
    void emit(std::vector<Piece>& out, Piece piece);

    mutable std::mutex mutex_;
    int counters_;
    std::vector<int32_t> counterValues_;
    uint16_t zeroFlags_ = 0;
    uint8_t buttons_ = 0;
    uint32_t inputs_ = 0;
    uint16_t tempIn_ = 232;
    uint16_t tempOut_ = 215;
    uint8_t latchCode_ = 5;
    bool latchPending_ = false;
    bool streamPoints_ = false;
    int sequenceCounter_ = 0;
    int drop_ = 0;
    int corrupt_ = 0;
    Corruption corruption_ = Corruption::Checksum;
    int split_ = 0;
    std::chrono::microseconds splitPause_{0};
    bool silent_ = false;
    bool deaf_ = false;
    bool recording_ = false;
    uint8_t period_ = 0;
    uint8_t code_ = 0;
    Clock::time_point next_{};
    int64_t due_ = 0;
    int64_t pushed_ = 0;
    std::vector<std::pair<uint8_t, uint8_t>> commands_;
    Bytes record_;
};

}  // namespace orvix::armsim
