#include "arm/CalibrationSearch.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "common/PumpPendingMessages.h"
#include "kinematics/CMathModel.h"

namespace orvix {

namespace {
constexpr size_t ReadingsPerWorker = 32;
constexpr int MostWorkers = 8;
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

// Worker threads that run one job at a time, each on its own copy of the model; the calling
// thread runs part 0 of each job itself.
class CalibrationSearch::Pool {
public:
    Pool(const CMathModel& model, int workers) : models_(static_cast<size_t>(workers), model)
    {
        errors_.resize(models_.size());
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

    // Runs job(model, part) for every part; rethrows the failure of the lowest part that failed.
    void run(const std::function<void(CMathModel&, int)>& job)
    {
        {
            std::lock_guard lock(mutex_);
            job_ = &job;
            pending_ = size() - 1;
            ++round_;
        }
        start_.notify_all();
        runPart(0);
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return pending_ == 0; });
        job_ = nullptr;
        for (std::exception_ptr& error : errors_) {
            if (error) {
                std::exception_ptr first = error;
                for (auto& e : errors_)
                    e = nullptr;
                std::rethrow_exception(first);
            }
        }
    }

private:
    void runPart(int part)
    {
        try {
            (*job_)(models_[static_cast<size_t>(part)], part);
        } catch (...) {
            errors_[static_cast<size_t>(part)] = std::current_exception();
        }
    }

    void serve(int part)
    {
        uint64_t seen = 0;
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                start_.wait(lock, [&] { return quit_ || round_ != seen; });
                if (quit_)
                    return;
                seen = round_;
            }
            runPart(part);
            std::lock_guard lock(mutex_);
            if (--pending_ == 0)
                finished_.notify_one();
        }
    }

    void stop()
    {
        {
            std::lock_guard lock(mutex_);
            quit_ = true;
        }
        start_.notify_all();
        for (std::thread& t : threads_)
            t.join();
        threads_.clear();
    }

    std::vector<CMathModel> models_;
    std::vector<std::exception_ptr> errors_;
    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable finished_;
    const std::function<void(CMathModel&, int)>* job_ = nullptr;
    uint64_t round_ = 0;
    int pending_ = 0;
    bool quit_ = false;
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
    const size_t parts = static_cast<size_t>(pool_->size());
    const std::function<void(CMathModel&, int)> job = [&](CMathModel& model, int part) {
        const size_t p = static_cast<size_t>(part);
        setOffsets_(model, offsets);
        TipsOf(model, readings_, joints_, n * p / parts, n * (p + 1) / parts, X, Y, Z);
    };
    try {
        pool_->run(job);
    } catch (...) {
        // The failure as the readings in order raise it, with the caller's model left as they leave it.
        setOffsets_(model_, offsets);
        TipsOf(model_, readings_, joints_, 0, n, X, Y, Z);
        throw;
    }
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
