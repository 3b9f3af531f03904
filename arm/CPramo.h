#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "arm/CArmDriver.h"
#include "arm/CalibStore.h"

namespace orvix {

class WiredLink;

// The driver of the five-axis Pramo arm, wired through VantuComm. The arm has one board per axis,
// addressed 0 to 4 (board a carries the encoder of joint a + 1). A poll asks every board for its
// status and counter, board 1 for the two extra buttons and every board for its latched counter,
// then computes the sphere-end tip (CooX(1) ...), the point-end tip (CooX(2) ...) and the flange
// point (ExtX(1) and ExtX(2) alike) with the five-axis chain. It does not offer DilCoeff, OutOfRange, Angles, TempIn,
// TempOut, Hz_RX, DataReceive or OnComm (the arm interface raises 438 for them).
class CPramo : public CArmDriver {
public:
    // The exchange buffer: request and reply share it; VantuComm needs room for 100 bytes.
    using Buffer = std::array<uint8_t, 101>;

    // Settings are read ignoring every failure: an invalid port leaves COM as it was, a missing
    // file or key or a coefficient outside -10 to 10 leaves the tips unscaled.
    void Init(int16_t COM, std::shared_ptr<CMath> clsMath, std::shared_ptr<CMathModel> clsMathModel) override;

    std::string Name() const override { return "Pramo"; }
    int16_t NumberOfAxis() const override { return 5; }

    // Accepted and ignored: the arm has no stream mode.
    void setStream(bool Value) override;

    void OpenConnection(CommWindow* hWnd) override;
    void CloseConnection(CommWindow* hWnd) override;

    // True when all five boards answer their status request; false without asking while the link
    // library may still hold a link whose close raised.
    bool IsConnected() override;

    // Zero-reference state of joint 1 to 5 (other joints raise 9); `state` is written only when the
    // board answered. Returns the exchange's code.
    int16_t IsZeroedAxis(int16_t index, bool& state) override;

    // One poll: eleven exchanges, then the points. Returns the code of the last exchange (board 4's
    // latched-counter request).
    int16_t UpdateProperties(int16_t& CodPoint, double SphereProbeX, double SphereProbeY, double SphereProbeZ,
                             double ProbeRay, const std::string& epsilon,
                             std::optional<double> PointProbeX = std::nullopt,
                             std::optional<double> PointProbeY = std::nullopt,
                             std::optional<double> PointProbeZ = std::nullopt) override;

    // Calibration store: readings of the model with the probe ends of their poll. The store exists
    // only after the first EraseCalibMemoPoints; before it the three members below raise 91.
    void MemoCalibPoint() override;
    void EraseLastCalibMemoPoint() override;
    void EraseCalibMemoPoints() override;
    // The offsets of one probe end (the sphere end when `Sphere`, else the point end) for which
    // the tips of all stored readings lie closest together; returns their largest distance from
    // the tips' centroid. The pattern search, then the offsets fitted from its answer; refused
    // (err::Undetermined) where the readings cannot tell the offsets. `diamSphere` has no effect.
    double ProbeCalibration(bool Sphere, double& newProbeX, double& newProbeY, double& newProbeZ,
                            double diamSphere = 0) override;
    // The pattern search alone, step for step, and its answer (the readings at which the probe
    // hardly turned are refused all the same).
    double SearchCalibration(bool Sphere, double& newProbeX, double& newProbeY, double& newProbeZ);

    // The wired link used by the exchanges: VantuComm beside the program unless a test sets another.
    void setLink(std::shared_ptr<WiredLink> link);

    // Request payloads; the last byte makes the payload's 8-bit sum 0xFF.
    static std::vector<uint8_t> AxisStatusRequest(uint8_t board);
    static std::vector<uint8_t> ButtonsRequest();
    static std::vector<uint8_t> LatchedRequest(uint8_t board);
    // The signed 24-bit little-endian counter in bytes 1 to 3 of a reply.
    static int32_t Counter(const Buffer& reply);

protected:
    // One stored calibration reading.
    struct CalibPoint {
        std::array<int32_t, 5> pulses{};    // Impulsi(1) to Impulsi(5), rounded
        std::string epsilon;                // mounting letter of the reading
        std::array<double, 3> pointEnd{};   // ProbeX(2), ProbeY(2), ProbeZ(2)
        std::array<double, 3> sphereEnd{};  // ProbeX(1), ProbeY(1), ProbeZ(1)
    };
    using PulseTable = std::vector<std::array<int32_t, 5>>;
    // The counters of one poll, indexed 1 to 5 (element 0 unused).
    using Pulses = std::array<int32_t, 6>;

    // The point computation that ends every poll: the sphere-end tip (aligned, then scaled), the
    // point-end tip when the probe has one (scaled, then aligned), the flange point, and the
    // CodPoint property.
    void CalcPoints(int16_t CodPoint, double SphereProbeX, double SphereProbeY, double SphereProbeZ, double ProbeRay,
                    const std::string& epsilon, double pointX, double pointY, double pointZ, const Pulses& counter);

    // The exchanges of one request each, into `buffer`; the link's code.
    int16_t ReqAxisStatus(uint8_t board, Buffer& buffer);
    int16_t ReqButtons(Buffer& buffer);
    int16_t ReqLatched(uint8_t board, Buffer& buffer);

    // Tips of the table's readings with sphere-end offsets (x, y, z) and mounting `letter`, as the
    // model computes them (no alignment, no scale).
    void CalcCalibPoints(const PulseTable& pulses, std::vector<double>& X, std::vector<double>& Y,
                         std::vector<double>& Z, double x, double y, double z, const std::string& letter);
    double calibrate(bool fit, bool Sphere, double& newProbeX, double& newProbeY, double& newProbeZ);
    // Moves (x, y, z) one step in the direction of trial 1 to 27 (the six-axis search's trials).
    static void NextCalibTrial(int16_t trial, float step, double& x, double& y, double& z);
    // The largest distance of the points from their centroid.
    static double CalibMaxDeviation(const std::vector<double>& X, const std::vector<double>& Y,
                                    const std::vector<double>& Z);

    const std::optional<std::vector<CalibPoint>>& calibPoints() const { return CalibPoints_.Stored(); }
    double coeffXYZ() const { return CoeffXYZ_; }
    int16_t holdOff() const { return HoldOff_; }

private:
    int16_t exchange(const std::vector<uint8_t>& request, Buffer& buffer);
    WiredLink& link();
    void closeLibrary(CommWindow* hWnd) override;

    std::shared_ptr<WiredLink> link_;
    double CoeffXYZ_ = 0;
    CalibStore<CalibPoint> CalibPoints_{CalibStoreCreation::ByErase};
};

}  // namespace orvix
