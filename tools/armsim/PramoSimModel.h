// The Pramo arm's five axis boards, addressed 0 to 4 (board a carries the encoder of joint a + 1).
// A request payload is [board, letter, (argument), check byte] with an 8-bit sum of 0xFF:
//   'B' status and counter: [status (bit 6 button 1, bit 5 zero reference found), counter as
//       24-bit little-endian two's complement]
//   'F' to board 1 only, argument 0: [buttons (bit 0 button 2, bit 1 button 3)]
//   'D' latched counter: [bit 0 a latched counter is present, latched counter (24 bits)]; a board
//       reports its latch once, then forgets it
// A muted board answers nothing, and no board answers a request it does not know or whose check
// byte is wrong.
#pragma once

#include <array>

#include "ArmSimModel.h"

namespace orvix::armsim {

class PramoSimModel : public ArmSimModel {
public:
    static constexpr int Boards = 5;

    std::string name() const override { return "Pramo"; }
    std::optional<Bytes> answer(const Bytes& request) override;
    bool apply(const std::vector<std::string>& words) override;
    std::string commandHelp() const override;

private:
    struct Board {
        uint8_t status = 0;
        int32_t counter = 0;
        bool latched = false;
        int32_t latchedCounter = 0;
        bool muted = false;
    };

    std::array<Board, Boards> boards_{};
    uint8_t buttons_ = 0;
};

}  // namespace orvix::armsim
