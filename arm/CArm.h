#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// The window handle given to the link libraries (link/include/CommWindow.h).
struct CommWindow;

namespace orvix {

class CMath;
class CMathModel;

// Point codes: the value of CodPoint.
constexpr int16_t CodPointCurrent = 1;  // the arm's present position
constexpr int16_t CodPointLatched = 2;  // a point latched by the arm's latch button
constexpr int16_t CodPointStream = 3;   // a stream point (Tuvik arm in stream mode)

// The arm interface that every driver offers, each a different subset of it. Every member raises
// RunTimeError 438 here; a driver overrides what it offers. Truth values are bool; the facade
// turns them into numbers where a caller needs one.
class CArm {
public:
    virtual ~CArm();

    // Set-up: port number, and the facade's geometry and kinematic model, which the driver keeps.
    virtual void Init(int16_t COM, std::shared_ptr<CMath> clsMath, std::shared_ptr<CMathModel> clsMathModel);

    virtual std::string Name() const;
    virtual int16_t NumberOfAxis() const;

    // Serial port number; the set accepts 1 to 256, else RunTimeError 5.
    virtual int16_t COM() const;
    virtual void setCOM(int16_t newvalue);

    // Dilatation coefficient of the measured part (six-axis drivers).
    virtual double DilCoeff() const;
    virtual void setDilCoeff(double Value);

    // Point code of the last successful poll; 0 before the first.
    virtual int16_t CodPoint() const;

    // Axis-band state of joint 1 to 6 (six-axis drivers); other indices raise 9.
    virtual int16_t OutOfRange(int16_t index) const;

    virtual bool Button1() const;
    virtual bool Button2() const;
    virtual bool Button3() const;

    // Point arrays, index 1 or 2 (else 9): 1 the sphere-probe tip, 2 the point-probe tip.
    virtual double CooX(int16_t index) const;
    virtual double CooY(int16_t index) const;
    virtual double CooZ(int16_t index) const;

    // Joint angle of joint 1 to 6 in degrees (six-axis drivers); other indices raise 9.
    virtual double Angles(int16_t index) const;

    // Index 1: the position with zero probe offsets; 2: the last kept current point.
    virtual double ExtX(int16_t index) const;
    virtual double ExtY(int16_t index) const;
    virtual double ExtZ(int16_t index) const;

    // Arm and part temperature (six-axis drivers).
    virtual double TempIn() const;
    virtual double TempOut() const;

    // Stream mode on or off (set only).
    virtual void setStream(bool Value);

    // The link has been opened and not closed.
    virtual bool Connection() const;

    // Open and close the link; hWnd is the main window that the wireless link sends its bytes to.
    virtual void OpenConnection(CommWindow* hWnd);
    virtual void CloseConnection(CommWindow* hWnd);

    virtual bool IsConnected();

    // Zero-reference state of a joint into `state`; the result is the driver's code.
    virtual int16_t IsZeroedAxis(int16_t index, bool& state);

    // One poll of the arm. The point code lands in `CodPoint`. The point-probe offsets are absent
    // when the caller gives only six arguments (the drivers then use 0). Result: 0 on success,
    // else the link's failure code.
    virtual int16_t UpdateProperties(int16_t& CodPoint, double SphereProbeX, double SphereProbeY, double SphereProbeZ,
                                     double ProbeRay, const std::string& epsilon,
                                     std::optional<double> PointProbeX = std::nullopt,
                                     std::optional<double> PointProbeY = std::nullopt,
                                     std::optional<double> PointProbeZ = std::nullopt);

    // Store of calibration points and the probe calibration.
    virtual void MemoCalibPoint();
    virtual void EraseLastCalibMemoPoint();
    virtual void EraseCalibMemoPoints();
    virtual double ProbeCalibration(bool Sphere, double& newProbeX, double& newProbeY, double& newProbeZ,
                                    double diamSphere = 0);

    // Tuvik stream receiver: frames received, a frame arrived since the last poll, one byte in.
    virtual int16_t Hz_RX() const;
    virtual void setHz_RX(int16_t value);
    virtual bool DataReceive() const;
    virtual void OnComm(uint8_t ch);

protected:
    CArm() = default;
    CArm(const CArm&) = default;
    CArm& operator=(const CArm&) = default;
};

}  // namespace orvix
