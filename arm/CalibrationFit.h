#pragma once

#include <optional>
#include <vector>

#include "arm/CalibrationSearch.h"

namespace orvix {

// The least-squares fit of the probe offsets and the centre together, on the tips of the readings
// that a calibration search computes: each ball centre at the distance `radius` from the centre
// (a sphere; the radial errors are fitted), or with `radius` 0 at the centre itself (a cone, or the
// Pramo's tip held at one point; the three coordinates of each distance are fitted). The tips of
// the offsets come from the search's Tips, so their cost is counted with the search's.
//
// It serves two ends: the readings' own answer, the offsets of least deviation, whatever the
// search's answer and the stored offsets; and whether the readings leave those offsets certain
// (Judge).
class CalibrationFit {
public:
    using Point = CalibrationSearch::Point;

    CalibrationFit(CalibrationSearch& search, double radius);

    struct Answer {
        Point offsets;
        Point centre;
    };

    // Levenberg-Marquardt from `offsets` and `centre`: the offsets and the centre at which the sum
    // of the squared errors is least (settled), or where the fit ended without settling (its
    // iterations spent); nothing where the model cannot compute the tips on the way.
    struct Refined {
        Answer answer;
        bool settled;
    };
    std::optional<Refined> Refine(const Point& offsets, const Point& centre);

    // The root-mean-square error at the answer (the radial errors, or the distances from the
    // centre); nothing when the model cannot compute the tips.
    std::optional<double> Deviation(const Answer& answer);

    // How far the offsets can move, per millimetre of error in the readings, at the answer: for
    // an error of root-mean-square e over the tips, the fit's Jacobian (offsets and centre
    // together) moves the offsets by at most Gain() * e. Infinity where the Jacobian leaves a
    // direction of the offsets free.
    double Gain(const Answer& answer);

    // What the readings leave certain at the answer. `uncertainty` is the offsets' standard
    // uncertainty from the readings' own scatter: sigma * sqrt(largest eigenvalue of the offsets'
    // block of (J^T J)^-1), sigma^2 the sum of the squared errors over the equations less the six
    // unknowns; it is taken over the readings that differ (a reading repeated while the arm rests
    // is one measurement, its errors the same each time). `farthest` is the reading (from 0, in
    // the order collected) that lies farthest from the fit of the others, `distance` how far (mm).
    struct Certainty {
        double gain = 0;
        double uncertainty = 0;
        size_t farthest = 0;
        double distance = 0;
    };
    std::optional<Certainty> Judge(const Answer& answer);

    // The largest Gain at which the offsets are offered. Measured: touches spread over a sphere
    // give 2.7 to 5.5 (synthetic arms, 10 to 288 points), ten touches in a row of the sample arm's
    // round 2.9 to 10.1, ten touches over a quarter of a sphere 4 to 9.4, a cone 1.5 to 2.0;
    // touches whose wrist turns by only 5 to 20 degrees either way give 22 to 45, a ball held at
    // one spot of a sphere over 10^5, 300 touches on a cap of 30 degrees (the wrist turning some
    // 20 degrees either way) 32 to 37, answers within 0.05 where the scatter is a hundredth. At 20, an
    // error of a hundredth of a millimetre in the tips (the arm's own repeatability) moves the
    // offsets by two tenths at most: twice the weakest good set measured, below every narrow turn.
    // It stands beside MostUncertainty, which judges the readings' random scatter: the gain bounds
    // what an error that does not average out over the touches does (an error of the arm's own
    // calibration, which moves neighbouring touches alike and which the fit partly absorbs, so
    // that the scatter does not show it), whatever the number of touches; and it alone refuses
    // the families that fit exactly (one spot, one axis), whose scatter is nil.
    static constexpr double MostGain = 20;

    // The largest standard uncertainty of the offsets (mm) at which they are offered. Measured on
    // 705 synthetic sets within MostGain (eight layouts of 10 to 60 touches on spheres of 10 and
    // 25, from caps of 45 degrees to hemispheres, six seeds each; the tips scattered by up to some
    // 0.08 mm root-mean-square, or one touch slipped 0.3 to 2 mm off the sphere): sets scattered
    // by up to about a hundredth (the arm's repeatability) give u up to 0.066, their answers within
    // 0.061 of the truth. At 0.1, 378 sets are offered: half within 0.035 of the truth, nine in ten
    // within 0.1, 5 more than 0.2 off (0.28 at most); 8 refused lay within 0.05, and 123 of the 141
    // with a touch slipped by a millimetre are refused. The answer's distance from the truth was
    // 1.1 u at the median, 2.3 u at nine in ten (the scatter of ten touches is itself uncertain).
    // At 0.07 none offered lay 0.2 off, but 12 sets within 0.05 of the truth were refused; at 0.15,
    // 24 offered lay more than 0.2 off.
    static constexpr double MostUncertainty = 0.1;

    // The calibration's answer: the fit from the search's answer, from the stored offsets, from the
    // readings' own pivot (the offsets that put every ball centre at one point, a linear
    // least-squares problem) and from it moved by `radius` either way along the probe; of those
    // that settle, the one of least deviation (the sum of squared errors), else the search's
    // answer. The answer does not depend on the order of the starts nor on the stored offsets
    // beyond where they lead the fit. Raises err::Undetermined, saying why and what to do, where
    // the readings do not leave the offsets certain there (RequireGain, RequireCertainty).
    static Answer Settle(CalibrationSearch& search, double radius, const Answer& searched, const Point& stored);

    // Raises RunTimeError err::Undetermined, saying why and what to do, where the readings that
    // differ are too few to tell the six unknowns apart: ten on a sphere, four on a cone.
    static void RequireReadings(size_t points, size_t distinct, double radius);
    // Raises RunTimeError err::Undetermined, saying why and what to do, where `gain` is above
    // MostGain: `oneSpot` where every ball centre lies at one point of a sphere, `turnedEnough`
    // where the probe's turns alone would tell the offsets (a cone's gain within MostGain), so
    // that what the touches lack is the sphere's coverage.
    static void RequireGain(double gain, bool oneSpot, bool turnedEnough);
    // Raises RunTimeError err::Undetermined, naming the reading that lies farthest from the fit,
    // where the uncertainty is above MostUncertainty.
    static void RequireCertainty(const Certainty& certainty);

private:
    struct Candidate;
    // The sum of squared errors at (offsets, centre) for tips already computed, for the fit's
    // radius or another.
    double cost(const Point& centre) const;
    double costAt(const Point& centre, double radius) const;
    // The starting centre of the tips in X_, Y_, Z_.
    std::optional<Point> centreOfTips() const;
    // Tips of `offsets` into X_, Y_, Z_; false when the model cannot compute them.
    bool tips(const Point& offsets);
    // Tips and their derivatives by the offsets at `offsets`; false when the model fails.
    bool jacobians(const Point& offsets);
    // The model's tips at `offsets` become the anchor from which tips are predicted.
    bool anchorAt(const Point& offsets);
    // Tips of `offsets` into X_, Y_, Z_ as the derivatives predict them from the tips at the anchor.
    void predict(const Point& offsets);
    // Levenberg-Marquardt on the tips predicted from the anchor, from `start`, in at most
    // `iterations` iterations.
    std::optional<Refined> descend(const Answer& start, int iterations);
    // The offsets and centre that put every predicted ball centre nearest one point (least squares).
    std::optional<Answer> pivot();
    // The starting centre of the tips predicted for `offsets`.
    std::optional<Point> predictedCentre(const Point& offsets);
    // The cone's gain of the readings: how far their turns alone determine the offsets.
    double coneGain();

    CalibrationSearch& search_;
    double radius_;
    size_t n_;
    std::vector<double> X_, Y_, Z_;
    // The model's tips at the anchor of the fit under way.
    Point anchor_{};
    std::vector<double> anchorX_, anchorY_, anchorZ_;
    // The offsets whose tips X_, Y_, Z_ hold, where they hold any.
    std::optional<Point> tipsOf_;
    bool haveDerivatives_ = false;
    // d tip_k / d offset_i, column by column: D_[i][0..2][k].
    std::array<std::array<std::vector<double>, 3>, 3> D_;
};

}  // namespace orvix
