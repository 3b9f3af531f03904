/*
 * Snapshots every facade getter into Value slots right after a poll, so later reads all see the
 * same poll and any getter's error is held until that value is read. Read fills the slots; point
 * and jointSlot turn the 1-based indices into array slots and raise OutOfRange for any other
 * index.
 */
#include "arm/ArmReading.h"

#include "arm/clsKelmoInterface.h"
#include "common/RunTimeError.h"

namespace orvix {

ArmReading ArmReading::Read(const clsKelmoInterface* arm)
{
    ArmReading r;
    using Arm = const clsKelmoInterface&;
    // Without a facade each getter raises 91, as a call on no object does.
    auto read = [arm](auto& value, auto getter) {
        // The missing-facade check runs inside the getter, so its error is stored per value like
        // any getter's error instead of escaping Read.
        value.read([&] {
            if (!arm)
                throw RunTimeError(err::ObjectNotSet);
            return getter(*arm);
        });
    };
    read(r.codPoint_, [](Arm a) { return a.CodPoint(); });
    read(r.buttons_[0], [](Arm a) { return a.Button1(); });
    read(r.buttons_[1], [](Arm a) { return a.Button2(); });
    read(r.buttons_[2], [](Arm a) { return a.Button3(); });
    // Index 1 fills slot 0 and index 2 fills slot 1 of both coo_ and ext_.
    for (int16_t index = 1; index <= 2; ++index) {
        auto& coo = r.coo_[static_cast<size_t>(index - 1)];
        read(coo[0], [index](Arm a) { return a.CooX(index); });
        read(coo[1], [index](Arm a) { return a.CooY(index); });
        read(coo[2], [index](Arm a) { return a.CooZ(index); });
        auto& ext = r.ext_[static_cast<size_t>(index - 1)];
        read(ext[0], [index](Arm a) { return a.ExtX(index); });
        read(ext[1], [index](Arm a) { return a.ExtY(index); });
        read(ext[2], [index](Arm a) { return a.ExtZ(index); });
    }
    read(r.tempIn_, [](Arm a) { return a.TempIn(); });
    read(r.tempOut_, [](Arm a) { return a.TempOut(); });
    for (int16_t joint = 1; joint <= 6; ++joint) {
        read(r.outOfRange_[jointSlot(joint)], [joint](Arm a) { return a.OutOfRange(joint); });
        read(r.angles_[jointSlot(joint)], [joint](Arm a) { return a.Angles(joint); });
    }
    return r;
}

double ArmReading::point(const Points& points, int16_t index, size_t axis)
{
    // Only 1 and 2 pass: point(coo_, 2, 1) reads coo_[1][1], the Y of index 2.
    if (index != 1 && index != 2)
        throw RunTimeError(err::OutOfRange);
    // get rethrows the getter's stored error, if any, in place of the value.
    return points[static_cast<size_t>(index - 1)][axis].get();
}

size_t ArmReading::jointSlot(int16_t joint)
{
    if (joint < 1 || joint > 6)
        throw RunTimeError(err::OutOfRange);
    return static_cast<size_t>(joint - 1);
}

}  // namespace orvix
