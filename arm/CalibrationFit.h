#pragma once

#include <functional>
#include <optional>

#include "arm/CalibrationSearch.h"

namespace orvix {

// The least-squares fit of the probe offsets and the centre together, on the tips of the readings
// that a calibration search computes: each ball centre at the distance `radius` from the centre
// (a sphere; the radial errors are fitted), or with `radius` 0 at the centre itself (a cone, or the
// Pramo's tip held at one point; the three coordinates of each distance are fitted). The tips of
// the offsets come from the search's Tips, so their cost is counted with the search's.
//
// It serves two ends: the answer at the least deviation, from the search's answer, where the
// search stops short of it; and whether the readings determine the offsets at all (Gain).
class CalibrationFit {
public:
    using Point = CalibrationSearch::Point;

    CalibrationFit(CalibrationSearch& search, double radius);

    struct Answer {
        Point offsets;
        Point centre;
    };

    // Levenberg-Marquardt from `offsets` and `centre`: the offsets and the centre at which the sum
    // of the squared errors is least (settled), or where the fit ended without settling (too many
    // iterations); nothing where the model cannot compute the tips on the way.
    struct Refined {
        Answer answer;
        bool settled;
    };
    std::optional<Refined> Refine(const Point& offsets, const Point& centre);

    // The root-mean-square error at the answer (the radial errors, or the distances from the
    // centre); nothing when the model cannot compute the tips.
    std::optional<double> Deviation(const Answer& answer);

    // A centre to start from for the tips of `offsets`: the centre of the sphere that fits them
    // best by the algebraic fit (a sphere), or their centroid (radius 0); nothing where the tips
    // cannot tell one (all at one point, on one plane).
    std::optional<Point> StartingCentre(const Point& offsets);

    // How far the offsets can move, per millimetre of error in the readings, at the answer: for
    // an error of root-mean-square e over the tips, the fit's Jacobian (offsets and centre
    // together) moves the offsets by at most Gain() * e. Infinity where the Jacobian leaves a
    // direction of the offsets free.
    double Gain(const Answer& answer);

    // The largest Gain at which the offsets are offered. Measured: touches spread over a sphere
    // give 2.7 to 5.5 (synthetic arms, 10 to 288 points), ten touches in a row of the sample arm's
    // round 2.9 to 10.1, ten touches over a quarter of a sphere 4 to 9.4, a cone 1.5 to 2.0;
    // touches whose wrist turns by only 5 to 20 degrees either way give 22 to 45, a ball held at
    // one spot of a sphere over 10^5. At 20, an error of a hundredth of a millimetre in the tips
    // (the arm's own repeatability) moves the offsets by two tenths at most: twice the weakest good
    // set measured, below every narrow turn.
    static constexpr double MostGain = 20;

    // The calibration's answer from the search's: the fit from it, and from the offsets stored
    // with the readings (each with its starting centre); of those that settle, the one whose
    // `deviation` (the calibration's own measure) is least, where it is below the search's;
    // else the search's answer. Raises err::Undetermined where the readings do not determine
    // the offsets at that answer (RequireGain).
    using Measure = std::function<double(const Answer&)>;
    static Answer Settle(CalibrationSearch& search, double radius, const Answer& searched, const Point& stored,
                         const Measure& deviation);

    // Raises RunTimeError err::Undetermined, saying why and what to do, where the readings that
    // differ are too few to tell the six unknowns apart: ten on a sphere, four on a cone.
    static void RequireReadings(size_t distinct, double radius);
    // Raises RunTimeError err::Undetermined, saying why and what to do, where `gain` is above
    // MostGain: `oneSpot` where every ball centre lies at one point of a sphere.
    static void RequireGain(double gain, bool oneSpot);

private:
    // The sum of squared errors at (offsets, centre) for tips already computed.
    double cost(const Point& centre) const;
    // Tips of `offsets` into X_, Y_, Z_; false when the model cannot compute them.
    bool tips(const Point& offsets);
    // Tips and their derivatives by the offsets at `offsets`; false when the model fails.
    bool jacobians(const Point& offsets);
    // Tips of `offsets` into X_, Y_, Z_ as the derivatives predict them from the tips at `anchor`.
    void predict(const Point& anchor, const Point& offsets);

    CalibrationSearch& search_;
    double radius_;
    size_t n_;
    std::vector<double> X_, Y_, Z_;
    // The model's tips at the anchor of the fit under way.
    std::vector<double> anchorX_, anchorY_, anchorZ_;
    // The offsets whose tips X_, Y_, Z_ hold, where they hold any.
    std::optional<Point> tipsOf_;
    bool haveDerivatives_ = false;
    // d tip_k / d offset_i, column by column: D_[i][0..2][k].
    std::array<std::array<std::vector<double>, 3>, 3> D_;
};

}  // namespace orvix
