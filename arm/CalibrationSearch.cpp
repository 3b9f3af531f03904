#include "arm/CalibrationSearch.h"

#include <sched.h>

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <exception>
#include <numbers>
#include <thread>

#include "common/FixedNumberFormat.h"
#include "common/PumpPendingMessages.h"
#include "common/RunTimeError.h"
#include "kinematics/CMathModel.h"

namespace orvix {

namespace {
constexpr size_t ReadingsPerWorker = 32;
constexpr int MostWorkers = 8;
constexpr size_t PartsPerWorker = 4;
constexpr int16_t Trials = 27;
// Measured: below this many readings a search is as fast or faster on the calling thread alone.
constexpr size_t PoolBreakEven = 400;
std::atomic<size_t> leastReadingsForPool{PoolBreakEven};

// The processors the process may run on (its affinity), at least one.
int UsableProcessors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

}  // namespace

// Worker threads that run one job at a time, each on its own copy of the model. A job is cut into
// parts that the calling thread and the workers take one by one as they come free, so a worker
// that wakes late, or not at all before the parts are gone, holds nobody up: the call returns once
// every part has run and no worker is still inside the job. The threads meet on two atomic words,
// without a lock: the round, which the workers sleep on, and the job's state, whose Open bit lets
// workers in while the job runs and whose low bits count the workers inside it.
class CalibrationSearch::Pool {
public:
    using Job = std::function<void(CMathModel&, size_t part)>;

    Pool(const CMathModel& model, int workers) : models_(static_cast<size_t>(workers), Copy{model})
    {
        try {
            for (int w = 1; w < workers; ++w)
                threads_.emplace_back([this, w] { serve(w); });
        } catch (...) {
            stop();
            throw;
        }
    }
    ~Pool() { stop(); }

    int size() const { return static_cast<int>(models_.size()); }

    // Runs job(model, part) for parts 0 to parts - 1; rethrows the failure of the lowest part
    // that failed.
    void run(const Job& job, size_t parts)
    {
        // No worker is inside: the job's fields are the caller's until the job opens.
        job_ = &job;
        parts_ = parts;
        next_.store(0, std::memory_order_relaxed);
        errors_.assign(parts, nullptr);
        state_.store(Open, std::memory_order_release);
        round_.fetch_add(1, std::memory_order_release);
        round_.notify_all();
        runParts(models_[0].model);
        // Closed: no worker enters any more; wait for those inside.
        int state = state_.fetch_and(~Open, std::memory_order_acq_rel) & ~Open;
        while (state != 0) {
            state_.wait(state, std::memory_order_acquire);
            state = state_.load(std::memory_order_acquire);
        }
        job_ = nullptr;
        for (std::exception_ptr& error : errors_) {
            if (error)
                std::rethrow_exception(error);
        }
    }

private:
    static constexpr int Open = 1 << 30;

    // Takes parts until none is left.
    void runParts(CMathModel& model)
    {
        for (size_t part; (part = next_.fetch_add(1, std::memory_order_relaxed)) < parts_;) {
            try {
                (*job_)(model, part);
            } catch (...) {
                errors_[part] = std::current_exception();
            }
        }
    }

    // Enters the open job, if there is one.
    bool enter()
    {
        int state = state_.load(std::memory_order_relaxed);
        do {
            if ((state & Open) == 0)
                return false;
        } while (!state_.compare_exchange_weak(state, state + 1, std::memory_order_acquire, std::memory_order_relaxed));
        return true;
    }

    void serve(int worker)
    {
        int seen = 0;
        for (;;) {
            round_.wait(seen, std::memory_order_acquire);
            seen = round_.load(std::memory_order_acquire);
            if (quit_.load(std::memory_order_acquire))
                return;
            if (!enter())
                continue;  // the job ended before this worker woke
            runParts(models_[static_cast<size_t>(worker)].model);
            if (state_.fetch_sub(1, std::memory_order_release) == 1)
                state_.notify_all();  // the last one out of a closed job
        }
    }

    void stop()
    {
        quit_.store(true, std::memory_order_release);
        round_.fetch_add(1, std::memory_order_release);
        round_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

    // Each copy on cache lines of its own: one thread's writes to its model must not take the
    // lines that another thread's model reads from under it.
    struct alignas(128) Copy {
        CMathModel model;
    };
    std::vector<Copy> models_;
    std::vector<std::thread> threads_;
    // Written by the caller while the job is not open; read by the workers inside it.
    const Job* job_ = nullptr;
    size_t parts_ = 0;
    std::vector<std::exception_ptr> errors_;  // one per part, each written by the part's runner
    std::atomic<size_t> next_{0};
    std::atomic<int> round_{0};
    std::atomic<int> state_{0};
    std::atomic<bool> quit_{false};
};

CalibrationSearch::CalibrationSearch(CMathModel& model, Readings readings, int16_t joints, int workers,
                                     SetOffsets setOffsets)
    : model_(model), readings_(std::move(readings)), joints_(joints), setOffsets_(std::move(setOffsets))
{
    workers = std::clamp(workers, 1, std::max(1, static_cast<int>(readings_.size())));
    if (readings_.size() < LeastReadingsForPool())
        workers = 1;
    if (workers > 1) {
        try {
            pool_ = std::make_unique<Pool>(model_, workers);
        } catch (const std::system_error&) {
            pool_.reset();  // no threads to be had: the caller's thread computes every tip
        }
    }
}

CalibrationSearch::~CalibrationSearch() = default;

size_t CalibrationSearch::LeastReadingsForPool() { return leastReadingsForPool.load(); }

void CalibrationSearch::SetLeastReadingsForPool(size_t readings) { leastReadingsForPool = readings; }

int CalibrationSearch::Workers() const { return pool_ ? pool_->size() : 1; }

int CalibrationSearch::WorkersFor(size_t readings)
{
    const int processors = UsableProcessors();
    const int byReadings = static_cast<int>(std::min<size_t>(readings / ReadingsPerWorker, MostWorkers));
    return std::max(1, std::min({processors, MostWorkers, byReadings}));
}

void CalibrationSearch::SetProbeEntry1(CMathModel& model, const Point& offsets)
{
    model.setProbeSel(1);
    model.setProbeX(1, offsets[0]);
    model.setProbeY(1, offsets[1]);
    model.setProbeZ(1, offsets[2]);
}

void CalibrationSearch::TipsOf(CMathModel& model, const Readings& readings, int16_t joints, size_t first, size_t last,
                               std::vector<double>& X, std::vector<double>& Y, std::vector<double>& Z)
{
    for (size_t k = first; k < last; ++k) {
        for (int16_t i = 1; i <= joints; ++i)
            model.setImpulsi(i, readings[k][static_cast<size_t>(i - 1)]);
        model.CalcXYZ();
        X[k] = model.XYZ(1);
        Y[k] = model.XYZ(2);
        Z[k] = model.XYZ(3);
    }
}

void CalibrationSearch::Tips(const Point& offsets, std::vector<double>& X, std::vector<double>& Y,
                             std::vector<double>& Z)
{
    const size_t n = readings_.size();
    evaluations_ += static_cast<int64_t>(n);
    if (!pool_) {
        setOffsets_(model_, offsets);
        TipsOf(model_, readings_, joints_, 0, n, X, Y, Z);
        return;
    }
    // A few parts per worker, so that the others take up the share of one that runs late.
    const size_t parts = std::min(n, static_cast<size_t>(pool_->size()) * PartsPerWorker);
    const Pool::Job job = [&](CMathModel& model, size_t part) {
        setOffsets_(model, offsets);
        TipsOf(model, readings_, joints_, n * part / parts, n * (part + 1) / parts, X, Y, Z);
    };
    try {
        pool_->run(job, parts);
    } catch (...) {
        // The failure as the readings in order raise it, with the caller's model left as they leave it.
        setOffsets_(model_, offsets);
        TipsOf(model_, readings_, joints_, 0, n, X, Y, Z);
        throw;
    }
}

// The tip of reading k is p_k + s R_k o for the offsets o, R_k the probe end's orientation and s
// the thermal scale: column i of J_k = s R_k is the move of the tip when offset i grows by 1. With
// J_k divided by s (the mean length of its columns), M = (1/n) sum (J_k - mean J)^T (J_k - mean J)
// gives v^T M v, the mean square spread of R_k v about its mean, for every unit direction v of the
// offsets; its eigenvalues are the squares of the spreads along its three axes, the smallest the
// least spread. Readings in two halves, an angle a apart about an axis across v, spread R_k v by
// sin(a / 2): the turn is that angle. A turn about one axis only spreads no direction along it.
CalibrationSearch::Turns CalibrationSearch::TurnsAbout(const Point& offsets) const
{
    const size_t n = readings_.size();
    if (n == 0)
        return {};
    CMathModel model = model_;
    std::array<std::array<std::vector<double>, 3>, 4> tips;  // [offsets, + e_x, + e_y, + e_z][x, y, z]
    for (size_t step = 0; step < tips.size(); ++step) {
        Point moved = offsets;
        if (step > 0)
            moved[step - 1] += 1;
        for (std::vector<double>& axis : tips[step])
            axis.resize(n);
        setOffsets_(model, moved);
        TipsOf(model, readings_, joints_, 0, n, tips[step][0], tips[step][1], tips[step][2]);
    }
    // J_k(r, i): the move of coordinate r of tip k for offset i.
    std::vector<Eigen::Matrix3d> J(n);
    double length = 0;
    for (size_t k = 0; k < n; ++k) {
        for (int i = 0; i < 3; ++i) {
            for (int r = 0; r < 3; ++r)
                J[k](r, i) = tips[static_cast<size_t>(i) + 1][static_cast<size_t>(r)][k] -
                             tips[0][static_cast<size_t>(r)][k];
            length += J[k].col(i).norm();
        }
    }
    length /= static_cast<double>(3 * n);
    if (!(length > 0) || !std::isfinite(length))
        return {};
    Eigen::Matrix3d mean = Eigen::Matrix3d::Zero();
    for (Eigen::Matrix3d& j : J) {
        j /= length;
        mean += j / static_cast<double>(n);
    }
    Eigen::Matrix3d M = Eigen::Matrix3d::Zero();
    for (const Eigen::Matrix3d& j : J)
        M += (j - mean).transpose() * (j - mean) / static_cast<double>(n);
    if (!M.allFinite())
        return {};
    const Eigen::Vector3d spreads =
        Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(M, Eigen::EigenvaluesOnly).eigenvalues();
    const auto degrees = [](double square) {
        const double spread = std::sqrt(std::max(0.0, square));
        return 2 * std::asin(std::min(1.0, spread)) * 180 / std::numbers::pi;
    };
    return {degrees(spreads(0)), degrees(spreads(1))};
}

std::vector<size_t> CalibrationSearch::FirstOfEachReading() const
{
    std::vector<size_t> order(readings_.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    // Equal readings side by side, each run in the order collected: its first is the one kept.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return readings_[a] < readings_[b]; });
    order.erase(std::unique(order.begin(), order.end(),
                            [&](size_t a, size_t b) { return readings_[a] == readings_[b]; }),
                order.end());
    std::sort(order.begin(), order.end());
    return order;
}

double CalibrationSearch::Turn(const Point& offsets) const { return TurnsAbout(offsets).least; }

void CalibrationSearch::RequireTurn(const Point& offsets) const
{
    const Turns turns = TurnsAbout(offsets);
    if (turns.least >= LeastTurn)
        return;
    if (turns.second >= LeastTurn)
        throw RunTimeError(err::Undetermined,
                           "the probe turned about one axis only between the readings, so they cannot tell its "
                           "offset along that axis. Touch the sphere (or the cone) from more directions, tilting "
                           "the probe as well as turning it.");
    // Cut, not rounded: a turn just short of the least never reads as the least.
    const std::string shown = FormatFixedNumber(std::floor(turns.least * 10) / 10, "#0.0", ".");
    throw RunTimeError(err::Undetermined,
                       "the probe turned by only " + shown + "\u00b0 between the readings (at least " +
                           FormatFixedNumber(LeastTurn, "#0", ".") +
                           "\u00b0 are needed), so they cannot tell its offsets. Touch the sphere (or the cone) "
                           "from more directions, turning the probe.");
}

void CalibrationSearch::Explore(Point& point, Point& best, int16_t& trial, float step, const Evaluate& evaluate)
{
    for (;;) {
        const double d = evaluate(point);
        if (!haveBest_ || d < best_) {
            best_ = d;
            haveBest_ = true;
            best = point;
            NextCalibTrial(trial, step, point[0], point[1], point[2]);
            PumpPendingMessages();
            continue;
        }
        ++trial;
        if (trial <= Trials) {
            point = best;
            NextCalibTrial(trial, step, point[0], point[1], point[2]);
            PumpPendingMessages();
            continue;
        }
        return;
    }
}

void CalibrationSearch::NextCalibTrial(int16_t trial, float step, double& x, double& y, double& z)
{
    const int s = trial - 1;
    const float a = static_cast<float>(s / 9 - 1);
    const float b = static_cast<float>((s / 3) % 3 - 1);
    const float c = static_cast<float>(s % 3 - 1);
    x = x + static_cast<double>(a * step);
    y = y + static_cast<double>(b * step);
    z = z + static_cast<double>(c * step);
}

}  // namespace orvix
