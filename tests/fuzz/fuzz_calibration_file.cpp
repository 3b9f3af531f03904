// The calibration file reader on any bytes: all 278 values as the kinematic model loads them, and
// a few other ranges. A load gives its values or raises run-time error 53 (9 for a reversed
// range); nothing else may happen.
#include "common/RunTimeError.h"
#include "kinematics/CParFile.h"
#include "tests/support/ScratchFolders.h"

#include <cstdint>
#include <cstdlib>
#include <string>

using namespace orvix;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const test::ScratchProgramFolder folder("orvix-fuzz-par");
    folder.write("Fuzz.par", std::string(reinterpret_cast<const char*>(data), size));
    const CParFile file;
    const struct {
        int16_t first, last;
    } ranges[] = {{0, 277}, {22, 23}, {277, 300}, {5, 4}};
    for (const auto& r : ranges) {
        try {
            const auto values = file.LoadParamets("Fuzz", r.first, r.last);
            if (values.size() != static_cast<size_t>(r.last - r.first + 1))
                std::abort();
        } catch (const RunTimeError& e) {
            if (e.number() != (r.first > r.last ? err::OutOfRange : err::FileNotFound))
                std::abort();
        }
    }
    return 0;
}
