#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include "arm/CArm.h"

namespace orvix {

// What the three drivers share: the port number, the facade's geometry object and kinematic model,
// the point arrays, buttons and point code of the last poll, the connection flag, the hold-off
// of latched points and the set-up of the probe calibration search.
class CArmDriver : public CArm {
public:
    ~CArmDriver() override;

    int16_t COM() const override { return COM_; }
    // 1 to 256, else RunTimeError 5.
    void setCOM(int16_t newvalue) override;

    int16_t CodPoint() const override { return CodPoint_; }

    bool Button1() const override { return Button1_; }
    bool Button2() const override { return Button2_; }
    bool Button3() const override { return Button3_; }

    // Index 1 or 2, else RunTimeError 9.
    double CooX(int16_t index) const override;
    double CooY(int16_t index) const override;
    double CooZ(int16_t index) const override;
    double ExtX(int16_t index) const override;
    double ExtY(int16_t index) const override;
    double ExtZ(int16_t index) const override;

    bool Connection() const override { return Connection_; }

    // Measurement: CalcXYZ evaluations made by the last ProbeCalibration.
    int64_t calibrationEvaluations() const { return calibEvaluations_; }
    // Threads that compute the tips of the stored points in the calibration search; 0 (the
    // default) chooses by the number of points. The results do not depend on it.
    void setCalibrationWorkers(int workers) { calibWorkers_ = workers; }

protected:
    CArmDriver() = default;

    // Keeps the facade's geometry object and kinematic model.
    void keepModels(std::shared_ptr<CMath> clsMath, std::shared_ptr<CMathModel> clsMathModel);
    // The kept model and geometry object; RunTimeError 91 when none is kept.
    CMathModel& model() const;
    CMath& math() const;

    // After an accepted latched point, a latched point in the next `span` - 1 polls is reported as
    // a current point.
    void holdOffLatch(int16_t& CodPoint, int16_t span);

    // The calibration search's workers for `points` stored points.
    int calibrationWorkers(size_t points) const;

    // The link library's close of the link (each driver's).
    virtual void closeLibrary(CommWindow* hWnd) = 0;
    // The close of an open link: `first` (what the driver does before, when given), then the
    // library's close, also when `first` raised. Afterwards the driver no longer counts itself
    // connected, also when either raised: the error then goes on to the caller (the library's
    // when both raised), and when the library's close raised the driver remembers that the library
    // may still hold the link.
    void closeLink(CommWindow* hWnd, const std::function<void()>& first = {});
    // What an open does first: when the library may still hold the link, its close is tried again.
    // Raising again, its error goes on to the caller and the open ends there, the link still held.
    void closeHeldLink(CommWindow* hWnd);
    // A close of the link raised, and no close since succeeded.
    bool linkHeld() const { return LinkHeld_; }

    int16_t COM_ = 0;
    bool Connection_ = false;
    bool Button1_ = false;
    bool Button2_ = false;
    bool Button3_ = false;
    std::shared_ptr<CMathModel> CMathModel_;
    std::shared_ptr<CMath> CMath_;
    std::array<double, 3> CooX_{}, CooY_{}, CooZ_{};  // 1 and 2
    std::array<double, 3> ExtX_{}, ExtY_{}, ExtZ_{};  // 1 and 2
    int16_t CodPoint_ = 0;
    int16_t HoldOff_ = 0;
    int64_t calibEvaluations_ = 0;

private:
    int calibWorkers_ = 0;
    bool LinkHeld_ = false;
};

}  // namespace orvix
