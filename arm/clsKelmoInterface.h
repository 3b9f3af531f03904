#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "arm/CArm.h"

namespace orvix {

// The arm facade: the one object through which the program reaches the selected driver. It owns
// the kinematic model and the geometry object that it lends to the driver, and forwards every
// member to the driver of the same name. With no driver set a member raises RunTimeError 91; a
// member that the driver lacks raises 438. The facade catches nothing.
class clsKelmoInterface {
public:
    clsKelmoInterface();
    ~clsKelmoInterface();
    clsKelmoInterface(const clsKelmoInterface&) = delete;
    clsKelmoInterface& operator=(const clsKelmoInterface&) = delete;

    // Driver OpenConnection / CloseConnection with the main window's handle (mainWindowHandle());
    // no main window set raises 91.
    void OpenConnection();
    void CloseConnection();

    int16_t IsZeroedAxis(int16_t index, bool& state);
    bool IsConnected();

    // One poll. When ProbeXP, ProbeYP and ProbeZP are all exactly -99999 (their default) the driver
    // is called with six arguments (no point-probe offsets), otherwise with all nine.
    int16_t UpdateProperties(int16_t& CodPoint, double ProbeX, double ProbeY, double ProbeZ, double ProbeR,
                             const std::string& epsilon, double ProbeXP = -99999, double ProbeYP = -99999,
                             double ProbeZP = -99999);

    double CooX(int16_t index = 1) const;
    double CooY(int16_t index = 1) const;
    double CooZ(int16_t index = 1) const;

    bool Button1() const;
    bool Button2() const;
    bool Button3() const;

    double TempIn() const;
    double TempOut() const;

    // -1 once a driver was set, else 0.
    double Inizializata() const;

    // Keeps `obj` as the driver (replacing and releasing an earlier one).
    void setKelmo_Arm(std::shared_ptr<CArm> obj);

    // Creates CMath and CMathModel when not held yet, initialises the driver with them and then
    // the kinematic model with the driver's name, probe entry 1 and 20 degrees inside and out.
    void Init(int16_t Port);

    void MemoCalibPoint();
    void EraseLastCalibMemoPoint();
    void EraseCalibMemoPoints();
    double ProbeCalibration(bool b_sfera, double& d_newProbeX, double& d_newProbeY, double& d_newProbeZ,
                            double diamSphere = 0);

    int16_t OutOfRange(int16_t index) const;
    int16_t CodPoint() const;
    std::string Name() const;
    int16_t NumOfAxis() const;

    double ExtX(int16_t index = 1) const;
    double ExtY(int16_t index = 1) const;
    double ExtZ(int16_t index = 1) const;

    double Angles(int16_t index) const;

    // One byte received by the wireless link (called by the stream window procedure).
    void OnComm(uint8_t ch);

    void setStream(bool Value);

    // -1 when a frame arrived since the last poll, else 0.
    int16_t DataReceive() const;

    int16_t Hz_RX() const;
    void setHz_RX(int16_t value);

private:
    std::shared_ptr<CArm> driver() const;

    std::shared_ptr<CMathModel> mathModel_;
    std::shared_ptr<CMath> math_;
    std::shared_ptr<CArm> driver_;
    bool inizializata_ = false;
};

}  // namespace orvix
