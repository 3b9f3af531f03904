#include "kinematics/CSemaforiAssi.h"

#include "common/RunTimeError.h"

namespace orvix {

// Interface first; the loading follows.
bool CSemaforiAssi::Init(int16_t) { return false; }
int16_t CSemaforiAssi::OutOfRange(int16_t) const { throw RunTimeError(err::OutOfRange); }
bool CSemaforiAssi::IsOutOfRange(std::span<const double>, int16_t& num) { num = 0; return false; }
void CSemaforiAssi::LoadSemafori(int16_t) {}

}  // namespace orvix
