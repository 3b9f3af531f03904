#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace orvix {

class CMathModel;

// The pattern search of the probe calibrations (six-axis and Pramo) and the computation of the
// tips of the stored readings that each of its evaluations needs.
//
// The tips of one set of offsets are computed on `workers` threads, each on a copy of the kinematic
// model, taking contiguous runs of the readings as it comes free (the calling thread is one of
// them); a tip depends on its reading and the offsets alone, so the tips, and every sum the caller
// makes over them in its own order, are the same to the last bit as with one worker. With one worker the tips are
// computed on the caller's model itself, as CalcXYZ on the readings in order. A search of fewer
// readings than LeastReadingsForPool() computes with one worker whatever it is given: below that,
// waking the workers and collecting them at every evaluation costs more than they save. Window
// messages are let run on the calling thread only.
class CalibrationSearch {
public:
    using Point = std::array<double, 3>;
    // Counters 1 to `joints` of each reading (the rest unused).
    using Readings = std::vector<std::array<int32_t, 6>>;
    // Sets a model up to compute tips with the offsets: probe entry, offsets, mounting.
    using SetOffsets = std::function<void(CMathModel& model, const Point& offsets)>;
    // The deviation of a point of the search.
    using Evaluate = std::function<double(const Point& point)>;

    CalibrationSearch(CMathModel& model, Readings readings, int16_t joints, int workers, SetOffsets setOffsets);
    ~CalibrationSearch();
    CalibrationSearch(const CalibrationSearch&) = delete;
    CalibrationSearch& operator=(const CalibrationSearch&) = delete;

    // The tips of every reading with `offsets` into X, Y and Z (sized to the readings). A failure of
    // the model is raised as computing the readings in order on the caller's model raises it.
    void Tips(const Point& offsets, std::vector<double>& X, std::vector<double>& Y, std::vector<double>& Z);

    // How far the probe turned between the readings, in degrees: the least, over every direction v
    // of the offsets, of the turn that the spread of the probe end's orientations gives v. The tips
    // are computed about `offsets` on a copy of the model and not counted in Evaluations(): the
    // model and the search are left as they were.
    double Turn(const Point& offsets) const;
    // The least turn and the next: a turn about one axis only leaves the least at 0 and the next
    // as far as the probe turned.
    struct Turns {
        double least = 0;
        double second = 0;
    };
    Turns TurnsAbout(const Point& offsets) const;
    // Raises RunTimeError err::Undetermined, saying why and what to do, when the probe turned by
    // less than LeastTurn between the readings (or about one axis only).
    void RequireTurn(const Point& offsets) const;
    // The least turn of the probe, in degrees, for which readings can tell its offsets. Where the
    // probe does not turn, the offsets move every tip by the same vector, the centre follows and
    // any offsets fit: moving the ball centres together until they lie one radius from a centre,
    // the search finds offsets far from the true ones with almost no deviation. What fixes the
    // offsets is the spread of the orientations, so the criterion is the turn above, and not where
    // the ball centres lie (in a cone every good reading holds the ball at one point); turns about
    // one axis only leave the offset along it free and measure 0. Readings at one pose, with a few
    // counts of encoder noise, or with one joint turning by a count a reading, turn by a few tenths
    // of a degree at most (0.08 with the sample arm's 40000 counts a turn, 0.2 with 4096); touches
    // spread over a sphere, or pivoting in a cone, turn by tens of degrees (the sample arm's round:
    // 62 or more for any ten touches in a row; ten touches on a quarter of the sphere: 30). Five
    // degrees lie well between; below them a tenth of a millimetre of error in the tips moves the
    // offsets by over two.
    static constexpr double LeastTurn = 5;

    // Explores about `best` with steps of `step`: `point` is evaluated; an improvement of the best
    // deviation so far makes it the best point and moves it on in the same direction; otherwise the
    // next direction (`trial` up to 27) is tried from the best point. Messages are let run after
    // every move. Returns when every direction has failed (`trial` is then 28).
    void Explore(Point& point, Point& best, int16_t& trial, float step, const Evaluate& evaluate);

    // The best deviation so far (none before the first evaluation).
    bool HaveBest() const { return haveBest_; }
    double Best() const { return best_; }

    // The number of readings, and of readings that differ (a stream repeats a reading while the
    // arm rests).
    size_t Size() const { return readings_.size(); }
    size_t DistinctReadings() const { return FirstOfEachReading().size(); }
    // The index of the first of each reading that differs from those before it, in order.
    std::vector<size_t> FirstOfEachReading() const;

    // CalcXYZ evaluations made by Tips.
    int64_t Evaluations() const { return evaluations_; }

    // Moves (x, y, z) one step in the direction of trial 1 to 27: (s div 9, (s div 3) mod 3, s mod 3)
    // minus 1 each, s = trial - 1; the step and its products are single precision.
    static void NextCalibTrial(int16_t trial, float step, double& x, double& y, double& z);
    // The workers for `readings` readings: one per 32 readings, at most 8 and the processors the
    // process may run on, at least one.
    static int WorkersFor(size_t readings);
    // The workers this search computes the tips with.
    int Workers() const;
    // The fewest readings for which a search uses more than one worker. Tests lower it, to run the
    // workers on a few readings.
    static size_t LeastReadingsForPool();
    static void SetLeastReadingsForPool(size_t readings);
    // Selects probe entry 1 and gives it the offsets: the set-up of both calibrations.
    static void SetProbeEntry1(CMathModel& model, const Point& offsets);
    // A table of readings with N <= 6 counters each.
    template <size_t N>
    static Readings ReadingsOf(const std::vector<std::array<int32_t, N>>& pulses)
    {
        static_assert(N <= 6);
        Readings readings(pulses.size());
        for (size_t k = 0; k < pulses.size(); ++k)
            std::copy(pulses[k].begin(), pulses[k].end(), readings[k].begin());
        return readings;
    }
    // The tips of readings [first, last) with the model set up already.
    static void TipsOf(CMathModel& model, const Readings& readings, int16_t joints, size_t first, size_t last,
                       std::vector<double>& X, std::vector<double>& Y, std::vector<double>& Z);

private:
    class Pool;

    CMathModel& model_;
    Readings readings_;
    int16_t joints_;
    SetOffsets setOffsets_;
    std::unique_ptr<Pool> pool_;
    bool haveBest_ = false;
    double best_ = 0;
    int64_t evaluations_ = 0;
};

}  // namespace orvix
