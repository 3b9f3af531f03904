#pragma once

#include <array>
#include <cstdint>
#include <exception>

namespace orvix {

class clsKelmoInterface;

// What one poll of the arm left in the driver, read from the facade at once after the poll: the
// point code, the probe tip of both probe ends (CooX, CooY, CooZ, index 1 and 2), the flange and the
// kept point (ExtX, ExtY, ExtZ, index 1 and 2), the three buttons, the two temperatures, and the
// axis-band state and the angle of joints 1 to 6. The tick hands it to the data server's point
// record, to the mouse step and to the window's fields.
//
// A getter that raised (a member the driver lacks raises 438, as the five-axis driver's
// temperatures, bands and angles do) keeps its error in the reading: the reading raises it, the
// very same error, where its value is read, as the facade's getter would have raised it there.
// The zero-reference states are no part of a reading: asking for them is an exchange with the arm
// on the Wexor and Pramo models.
class ArmReading {
public:
    // A reading of nothing: every value 0 and false.
    ArmReading() = default;
    // Reads the facade's getters; no error escapes. Without a facade every value raises 91.
    static ArmReading Read(const clsKelmoInterface* arm);

    int16_t CodPoint() const { return codPoint_.get(); }
    bool Button1() const { return buttons_[0].get(); }
    bool Button2() const { return buttons_[1].get(); }
    bool Button3() const { return buttons_[2].get(); }
    // Index 1 or 2; another index raises 9.
    double CooX(int16_t index = 1) const { return point(coo_, index, 0); }
    double CooY(int16_t index = 1) const { return point(coo_, index, 1); }
    double CooZ(int16_t index = 1) const { return point(coo_, index, 2); }
    double ExtX(int16_t index = 1) const { return point(ext_, index, 0); }
    double ExtY(int16_t index = 1) const { return point(ext_, index, 1); }
    double ExtZ(int16_t index = 1) const { return point(ext_, index, 2); }
    double TempIn() const { return tempIn_.get(); }
    double TempOut() const { return tempOut_.get(); }
    // Joint 1 to 6; another joint raises 9.
    int16_t OutOfRange(int16_t joint) const { return outOfRange_[jointSlot(joint)].get(); }
    double Angles(int16_t joint) const { return angles_[jointSlot(joint)].get(); }

private:
    // A getter's value, or the error it raised.
    template <class T>
    class Value {
    public:
        template <class Getter>
        void read(Getter&& getter) noexcept
        {
            try {
                value_ = getter();
            } catch (...) {
                error_ = std::current_exception();
            }
        }
        T get() const
        {
            if (error_)
                std::rethrow_exception(error_);
            return value_;
        }

    private:
        T value_{};
        std::exception_ptr error_;
    };
    // X, Y, Z of index 1 and of index 2.
    using Points = std::array<std::array<Value<double>, 3>, 2>;

    static double point(const Points& points, int16_t index, size_t axis);
    static size_t jointSlot(int16_t joint);

    Value<int16_t> codPoint_;
    std::array<Value<bool>, 3> buttons_;
    Points coo_;
    Points ext_;
    Value<double> tempIn_;
    Value<double> tempOut_;
    std::array<Value<int16_t>, 6> outOfRange_;
    std::array<Value<double>, 6> angles_;
};

}  // namespace orvix
