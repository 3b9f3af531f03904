#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "DelimitatoreTrama.h"
#include "arm/CSixAxisArm.h"

namespace orvix {

class WirelessLink;

// Driver of the six-axis Tuvik arm. Once its link is open the arm pushes a status frame at the
// period the driver sets with the wireless link's period command; the stream receiver (OnComm)
// keeps the last frame's counters, buttons, latch, zero flags and temperatures, and each poll
// (UpdateProperties) takes them. In stream mode the arm marks stream points with a latch code of
// their own. Everything runs on the main window's thread; a poll lets no window messages run.
class CTuvik : public CSixAxisArm {
public:
    // The driver talks through VantuWiFiComm.so beside the program.
    CTuvik();
    // The driver talks through `link` (tests).
    explicit CTuvik(std::shared_ptr<WirelessLink> link);
    ~CTuvik() override;

    void Init(int16_t COM, std::shared_ptr<CMath> clsMath, std::shared_ptr<CMathModel> clsMathModel) override;

    std::string Name() const override { return "Tuvik"; }

    // Frames completed since the count was last set to 0 (it stops at 32767).
    int16_t Hz_RX() const override { return Hz_RX_; }
    void setHz_RX(int16_t value) override { Hz_RX_ = value; }
    // A frame was decoded since the last poll.
    bool DataReceive() const override { return DataReceive_; }

    // Stream mode: the arm's period becomes 20 ms with the stream latch code, or 100 ms again.
    void setStream(bool Value) override;

    // Hooks the window, opens the link and asks for ten frames a second (after a close that
    // raised, the library's close is tried again first). A port that does not open raises
    // RunTimeError 1003 with why, the window unhooked and the driver still closed; so does a period
    // command that raises, with its error, once the port has been closed again.
    void OpenConnection(CommWindow* hWnd) override;
    // Stops the frames, lets pending messages run for one second, closes the link, unhooks; the
    // window is unhooked also when the stop command or the library's close raises.
    void CloseConnection(CommWindow* hWnd) override;
    bool IsConnected() override { return Connection_; }
    // Zero-reference state of joint `index` from the last frame; always returns 0.
    int16_t IsZeroedAxis(int16_t index, bool& state) override;
    // One poll of the last received frame; always returns 0. The point-probe offsets are not used.
    int16_t UpdateProperties(int16_t& CodPoint, double SphereProbeX, double SphereProbeY, double SphereProbeZ,
                             double ProbeRay, const std::string& epsilon,
                             std::optional<double> PointProbeX = std::nullopt,
                             std::optional<double> PointProbeY = std::nullopt,
                             std::optional<double> PointProbeZ = std::nullopt) override;

    // Stream receiver: one byte received from the wireless link. Never throws.
    void OnComm(uint8_t ch) noexcept override;

    // Body bytes as received (doubled 0x10 included) that the receiver holds.
    static constexpr int16_t RxBufferSize = 257;
    // Most counters a frame carries.
    static constexpr int MaxCounters = 9;
    // Polls after an accepted latch during which a latch counts as a current point, plus one.
    static constexpr int16_t LatchHoldOff = 5;

private:
    friend struct CTuvikTestPeer;

    // Sends the stop command and lets pending window messages run for one second.
    void StopStream();
    void HookWindow(CommWindow* hWnd);
    void UnhookWindow(CommWindow* hWnd);
    void closeLibrary(CommWindow* hWnd) override;
    void decodeLatchAddress(const std::string& address) override;

    // Decoding of the status frame the receiver completed.
    void CompleteFrame() noexcept;
    void ParseLatch() noexcept;
    void ParseButtons() noexcept;
    void ParseInputs() noexcept;
    void ParseCounters() noexcept;
    void ParseZeroFlags() noexcept;
    void ParseTempIn() noexcept;
    void ParseTempOut() noexcept;

    std::shared_ptr<WirelessLink> link_;
    bool StreamOn_ = false;
    int16_t StreamLatchCode_ = 0;

    // Receiver state.
    RicevitoreTrame Rx_{RxBufferSize};
    std::array<uint8_t, RxBufferSize> FrameData_{};
    int16_t Hz_RX_ = 0;
    bool DataReceive_ = false;
    // Indexed 1 to NumCounters; element 0 unused.
    std::array<bool, MaxCounters + 1> ZeroFlags_{};
    std::array<double, MaxCounters + 1> FrameCounters_{};
    std::array<double, MaxCounters + 1> LatchedCounters_{};
    bool LatchPending_ = false;
    bool StreamPointPending_ = false;
    bool FrameButton1_ = false;
    bool FrameButton2_ = false;
    bool FrameButton3_ = false;
    double FrameTempIn_ = 0;
    double FrameTempOut_ = 0;
};

}  // namespace orvix
