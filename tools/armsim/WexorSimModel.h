// The Wexor arm's board: 'A' zero flags, 'B' buttons and latch-pending bits, 'E' latched counters,
// 'D' current counters, 'N' temperatures, 'C' input word; 6, 8 or 9 counters.
#pragma once

#include <array>

#include "ArmSimModel.h"

namespace orvix::armsim {

class WexorSimModel : public ArmSimModel {
public:
    // `counters`: 6, 8 or 9.
    explicit WexorSimModel(int counters = 6);

    std::string name() const override { return "Wexor"; }
    std::optional<Bytes> answer(const Bytes& request) override;
    bool apply(const std::vector<std::string>& words) override;
    std::string commandHelp() const override;

    int counters() const { return counters_; }

private:
    int counters_;
    std::array<int32_t, 9> current_{};
    std::array<int32_t, 9> latched_{};
    uint8_t inputs_ = 0;
    uint8_t latchPending_ = 0;
    uint16_t zeroFlags_ = 0;
    uint16_t tempIn_ = 200;
    uint16_t tempOut_ = 200;
    uint32_t inputWord_ = 0;
};

}  // namespace orvix::armsim
