#pragma once

#include <array>
#include <cstdint>

namespace orvix {

// Driver of the six-axis Tuvik arm. The arm pushes a status frame at the period the driver sets;
// the stream receiver (OnComm) keeps the last frame's counters, buttons, latch, zero flags and
// temperatures, and each poll takes them.
class CTuvik {
public:
    // Stream receiver: one byte received from the wireless link. Never throws.
    void OnComm(uint8_t ch) noexcept;

    // Frames completed since the count was last set to 0 (stops at 32767).
    int16_t Hz_RX() const { return Hz_RX_; }
    void setHz_RX(int16_t value) { Hz_RX_ = value; }
    // A frame was decoded since the last poll.
    bool DataReceive() const { return DataReceive_; }

    // Stuffed body bytes the receive buffer holds.
    static constexpr int RxBufferSize = 257;
    // Most counters a frame carries.
    static constexpr int MaxCounters = 9;

private:
    friend struct CTuvikTestPeer;

    // Frame assembly and decoding of the status frame.
    void CompleteFrame() noexcept;
    void AppendRx(uint8_t byte) noexcept;
    int16_t RemoveDleStuffing(int16_t& length) noexcept;
    void ParseLatch() noexcept;
    void ParseButtons() noexcept;
    void ParseInputs() noexcept;
    void ParseCounters() noexcept;
    void ParseZeroFlags() noexcept;
    void ParseTempIn() noexcept;
    void ParseTempOut() noexcept;

    // Decoding settings (set by Init, latch input reselected at every poll).
    int16_t NumCounters = 0;
    uint8_t LatchBit = 0;
    bool LatchInverted = false;
    uint8_t Button2Bit = 0;
    bool Button2Inverted = false;
    uint32_t Button3Mask = 0;
    bool Button3Inverted = false;
    int16_t StreamLatchCode = 0;
    bool StreamOn = false;

    // Receiver state.
    int16_t RxState = 0;
    std::array<uint8_t, RxBufferSize> RxBuffer{};
    int16_t RxLength = 0;
    std::array<uint8_t, RxBufferSize> FrameData{};
    int16_t Hz_RX_ = 0;
    bool DataReceive_ = false;
    // Indexed 1 to NumCounters; element 0 unused.
    std::array<bool, MaxCounters + 1> ZeroFlags{};
    std::array<double, MaxCounters + 1> Counters{};
    std::array<double, MaxCounters + 1> LatchedCounters{};
    bool LatchPending = false;
    bool StreamPointPending = false;
    bool FrameButton1 = false;
    bool FrameButton2 = false;
    bool FrameButton3 = false;
    double FrameTempIn = 0;
    double FrameTempOut = 0;
};

}  // namespace orvix
