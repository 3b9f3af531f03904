#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "arm/CSixAxisArm.h"

namespace orvix {

class WiredLink;

// The driver of the six-axis wired Wexor arm. It speaks the arm board's command set through the
// wired link (one request, one reply per exchange): 'A' zero-reference bits, 'B' buttons and latch,
// 'E' latched counters, 'D' current counters, 'N' temperatures, 'C' input word.
// A poll lets no window messages run, so no second poll can start inside it.
class CWexor : public CSixAxisArm {
public:
    // The driver talks through VantuComm.so beside the program.
    CWexor();
    // The driver talks through `link` (tests).
    explicit CWexor(std::shared_ptr<WiredLink> link);
    ~CWexor() override;

    void Init(int16_t COM, std::shared_ptr<CMath> clsMath, std::shared_ptr<CMathModel> clsMathModel) override;

    std::string Name() const override { return "Wexor"; }

    // The firmware has no stream points: shows a message box saying so, for true and false alike.
    void setStream(bool Value) override;

    void OpenConnection(CommWindow* hWnd) override;
    void CloseConnection(CommWindow* hWnd) override;
    bool IsConnected() override;
    int16_t IsZeroedAxis(int16_t index, bool& state) override;
    int16_t UpdateProperties(int16_t& CodPoint, double SphereProbeX, double SphereProbeY, double SphereProbeZ,
                             double ProbeRay, const std::string& epsilon,
                             std::optional<double> PointProbeX = std::nullopt,
                             std::optional<double> PointProbeY = std::nullopt,
                             std::optional<double> PointProbeZ = std::nullopt) override;

    // The text of the message box of setStream.
    static const char* const StreamNotImplementedText;

private:
    // One exchange: the request bytes go from index 0 of the exchange buffer, the reply comes back
    // into it. The link's code: 0, 1 bad checksum, 2 no reply.
    int16_t exchange(std::initializer_list<uint8_t> request);
    void closeLibrary(CommWindow* hWnd) override;
    // Reads counters 1 to NumCounters from the exchange buffer, counter k at first + 4(k - 1).
    void decodeCounters(Counters& counters, size_t first) const;
    void decodeLatchAddress(const std::string& address) override;

    std::shared_ptr<WiredLink> link_;
    std::array<uint8_t, 101> buffer_{};  // exchange buffer, 0 to 100
};

}  // namespace orvix
