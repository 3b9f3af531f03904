#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace orvix {

// Per-axis angle bands from the axis-band file "Semafori.par" beside the program, and the state of
// each joint: 0 when its angle lies in no band, 1 in a band of kind 1, 2 in a band of another kind.
// Joints are numbered 1 to numAxis from the base (the arm's order); the file names them by row
// 0 to numAxis - 1.
class CSemaforiAssi {
public:
    // Sizes the table for `numAxis` joints (every state 0) and loads the file, creating it empty
    // when it is missing. False on any failure: the file can neither be read nor created, a record
    // names a row above numAxis, a row would get more than ten bands.
    bool Init(int16_t numAxis);

    // State of joint `index` (1 to numAxis) as the last IsOutOfRange left it; error 9 for any
    // other index and before Init.
    int16_t OutOfRange(int16_t index) const;

    // Tests every joint's angle against its row's bands (strict limits; a negative angle gets 360
    // added once) and sets every state. `ang` holds the kinematic model's angles in the model's
    // order: ang[m - 1] is the model's angle m (m = 1 to numAxis), i.e. the arm's joint
    // numAxis + 1 - m. `num` receives the number of bands that contain their joint's angle.
    // True when there is at least one. Error 9 before Init or when `ang` has fewer than numAxis
    // angles.
    bool IsOutOfRange(std::span<const double> ang, int16_t& num);

private:
    struct Band {
        uint8_t axis = 0;
        std::string name;  // 20 bytes of 8-bit text, as stored; used by nothing
        uint8_t kind = 0;
        double lower = 0;
        double upper = 0;
    };
    struct Row {
        uint8_t count = 0;
        std::array<Band, 10> bands;  // slots 1 to 10 of the row
    };

    void LoadSemafori(int16_t numAxis);

    bool sized_ = false;
    int16_t numAxis_ = 0;
    std::vector<Row> rows_;            // rows 0 to numAxis
    std::vector<int16_t> outOfRange_;  // joints 1 to numAxis at [joint - 1]
};

}  // namespace orvix
