/*
 * Implements the members the drivers share: the index check of the point arrays, the port range,
 * access to the kept model and geometry object, the latch hold-off, and the close of the link.
 * closeLink and closeHeldLink work as a pair through LinkHeld_. A close whose library call raised
 * leaves the flag set, so the next open first retries that close.
 */
#include "arm/CArmDriver.h"

#include <exception>

#include "arm/CalibrationSearch.h"
#include "common/RunTimeError.h"

namespace orvix {

namespace {
double pointElement(const std::array<double, 3>& values, int16_t index)
{
    if (index != 1 && index != 2)
        throw RunTimeError(err::OutOfRange);
    // Indices 1 and 2 are used directly as array positions, so element 0 of every point array
    // stays unused.
    return values[static_cast<size_t>(index)];
}
}  // namespace

CArmDriver::~CArmDriver() = default;

void CArmDriver::setCOM(int16_t newvalue)
{
    if (newvalue < 1 || newvalue > 256)
        throw RunTimeError(err::InvalidCall);
    COM_ = newvalue;
}

double CArmDriver::CooX(int16_t index) const { return pointElement(CooX_, index); }
double CArmDriver::CooY(int16_t index) const { return pointElement(CooY_, index); }
double CArmDriver::CooZ(int16_t index) const { return pointElement(CooZ_, index); }
double CArmDriver::ExtX(int16_t index) const { return pointElement(ExtX_, index); }
double CArmDriver::ExtY(int16_t index) const { return pointElement(ExtY_, index); }
double CArmDriver::ExtZ(int16_t index) const { return pointElement(ExtZ_, index); }

void CArmDriver::keepModels(std::shared_ptr<CMath> clsMath, std::shared_ptr<CMathModel> clsMathModel)
{
    CMathModel_ = std::move(clsMathModel);
    CMath_ = std::move(clsMath);
}

CMathModel& CArmDriver::model() const
{
    // The kept pointers are empty until keepModels runs, so any poll or calibration before Init
    // raises here.
    if (!CMathModel_)
        throw RunTimeError(err::ObjectNotSet);
    return *CMathModel_;
}

CMath& CArmDriver::math() const
{
    if (!CMath_)
        throw RunTimeError(err::ObjectNotSet);
    return *CMath_;
}

void CArmDriver::holdOffLatch(int16_t& CodPoint, int16_t span)
{
    // Example with span 3: an accepted latch sets HoldOff_ to 3, and the countdown below makes it
    // 2. Latches in the next two polls become current points (2 to 1, then 1 to 0). A latch in the
    // third poll is accepted again.
    if (CodPoint == CodPointLatched) {
        if (HoldOff_ == 0)
            HoldOff_ = span;
        else
            CodPoint = CodPointCurrent;
    }
    // Counts down on every poll, latched or not, so polls without a latch also use up the
    // hold-off.
    if (HoldOff_ > 0)
        --HoldOff_;
}

void CArmDriver::closeLink(CommWindow* hWnd, const std::function<void()>& first)
{
    // The library's close runs whatever the step before it did: a step that raised must not leave
    // the port open.
    std::exception_ptr firstFailed;
    if (first) {
        try {
            first();
        } catch (...) {
            firstFailed = std::current_exception();
        }
    }
    try {
        closeLibrary(hWnd);
    } catch (...) {
        Connection_ = false;
        LinkHeld_ = true;
        throw;
    }
    Connection_ = false;
    LinkHeld_ = false;
    if (firstFailed)
        std::rethrow_exception(firstFailed);
}

void CArmDriver::closeHeldLink(CommWindow* hWnd)
{
    if (!LinkHeld_)
        return;
    // If this close raises again, LinkHeld_ stays set and the caller's open stops before reaching
    // the library's open.
    closeLibrary(hWnd);
    LinkHeld_ = false;
}

int CArmDriver::calibrationWorkers(size_t points) const
{
    // Any positive setting wins; 0 or a negative value leaves the choice to the search.
    return calibWorkers_ > 0 ? calibWorkers_ : CalibrationSearch::WorkersFor(points);
}

}  // namespace orvix
