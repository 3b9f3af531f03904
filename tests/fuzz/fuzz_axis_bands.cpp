// The axis-band file on any bytes: loaded for six joints as the six-axis drivers load it; when it
// loads, every joint's state is tested for a few sets of angles. Init answers true or false and
// the tests give states 0, 1 or 2; no error leaves Init.
#include "common/RunTimeError.h"
#include "kinematics/CSemaforiAssi.h"
#include "tests/support/ScratchFolders.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>

using namespace orvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const test::ScratchProgramFolder folder("orvix-fuzz-bands");
    folder.write("Semafori.par", std::string(reinterpret_cast<const char*>(data), size));
    CSemaforiAssi bands;
    if (!bands.Init(6))
        return 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::array<double, 6> angleSets[] = {
        {15, -345, 0, 90, 180, 359.5}, {-720, 720, -0.0, 1e300, -1e300, 10}, {nan, inf, -inf, 20, 30, 40}};
    for (const auto& angles : angleSets) {
        int16_t num = -1;
        const bool any = bands.IsOutOfRange(angles, num);
        if (num < 0 || num > 60 || any != (num > 0))
            std::abort();
        for (int16_t joint = 1; joint <= 6; ++joint) {
            const int16_t state = bands.OutOfRange(joint);
            if (state < 0 || state > 2)
                std::abort();
        }
    }
    return 0;
}
