#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "arm/CArm.h"

namespace orvix::test {

// A scriptable driver behind the facade: the window tests set what the next polls report and read
// back what the window asked for.
class FakeArm : public CArm {
public:
    // Its name and axis count; a five-axis fake offers no angles, temperatures or axis bands (438).
    explicit FakeArm(std::string name = "Tuvik", int16_t axes = 6);

    // What the polls report.
    bool connected = true;         // IsConnected
    int16_t pollResult = 0;        // UpdateProperties' result
    int16_t nextCodPoint = 1;      // the point code of the next poll
    std::array<double, 3> coo1{};  // CooX(1), CooY(1), CooZ(1)
    std::array<double, 3> coo2{};  // CooX(2), CooY(2), CooZ(2)
    bool button1 = false, button2 = false, button3 = false;
    std::array<bool, 7> zeroed{};         // IsZeroedAxis, joints 1 to 6
    std::array<int16_t, 7> outOfRange{};  // OutOfRange, joints 1 to 6
    std::array<double, 7> angles{};       // Angles, joints 1 to 6
    double tempIn = 20, tempOut = 20;
    bool dataReceive = false;  // DataReceive; a poll clears it
    int16_t hz = 0;            // Hz_RX

    // What the window did.
    struct Poll {
        double x, y, z, r;
        std::string epsilon;
        std::optional<double> xp, yp, zp;
    };
    std::vector<Poll> polls;
    std::vector<int16_t> zeroQueries;  // joints asked by IsZeroedAxis
    std::vector<bool> streamCalls;     // values given to Stream
    int opens = 0, closes = 0;
    std::function<void()> duringPoll;    // runs inside each poll (a driver that lets messages run)
    std::function<void()> duringClose;   // runs inside each close (a driver that lets messages run)
    std::function<void()> duringStream;  // runs inside each Stream (a driver that shows a box)
    std::function<void()> duringHz;      // runs inside each read of Hz_RX

    // Calibration: the stored points (each the number of the poll it was taken at), the erase
    // calls, the searches asked for and what a search gives.
    std::vector<size_t> calibPoints;
    int eraseLastCalls = 0, eraseAllCalls = 0;
    struct Search {
        bool sphere;
        double diameter;
        size_t points;
    };
    std::vector<Search> searches;
    std::array<double, 3> searchOffsets{};
    double searchDeviation = 0;
    std::function<void()> duringSearch;  // runs inside the search (which lets messages run)
    bool linkOpen = false;
    CommWindow* openedWith = nullptr;

    std::string Name() const override { return name_; }
    int16_t NumberOfAxis() const override { return axes_; }
    int16_t CodPoint() const override { return codPoint_; }
    bool Button1() const override { return button1; }
    bool Button2() const override { return button2; }
    bool Button3() const override { return button3; }
    double CooX(int16_t index) const override { return coo(index)[0]; }
    double CooY(int16_t index) const override { return coo(index)[1]; }
    double CooZ(int16_t index) const override { return coo(index)[2]; }
    double ExtX(int16_t index) const override { return coo(index)[0]; }
    double ExtY(int16_t index) const override { return coo(index)[1]; }
    double ExtZ(int16_t index) const override { return coo(index)[2]; }
    double Angles(int16_t index) const override;
    int16_t OutOfRange(int16_t index) const override;
    double TempIn() const override;
    double TempOut() const override;
    void setStream(bool Value) override
    {
        streamCalls.push_back(Value);
        if (duringStream)
            duringStream();
    }
    bool Connection() const override { return linkOpen; }
    void OpenConnection(CommWindow* hWnd) override;
    void CloseConnection(CommWindow* hWnd) override;
    bool IsConnected() override { return connected; }
    int16_t IsZeroedAxis(int16_t index, bool& state) override;
    int16_t UpdateProperties(int16_t& CodPoint, double SphereProbeX, double SphereProbeY, double SphereProbeZ,
                             double ProbeRay, const std::string& epsilon, std::optional<double> PointProbeX,
                             std::optional<double> PointProbeY, std::optional<double> PointProbeZ) override;
    void MemoCalibPoint() override { calibPoints.push_back(polls.size()); }
    void EraseLastCalibMemoPoint() override;
    void EraseCalibMemoPoints() override;
    double ProbeCalibration(bool Sphere, double& newProbeX, double& newProbeY, double& newProbeZ,
                            double diamSphere) override;
    int16_t Hz_RX() const override
    {
        if (duringHz)
            duringHz();
        return hz;
    }
    void setHz_RX(int16_t value) override { hz = value; }
    bool DataReceive() const override { return dataReceive; }

private:
    const std::array<double, 3>& coo(int16_t index) const;
    void sixAxisOnly() const;

    std::string name_;
    int16_t axes_;
    int16_t codPoint_ = 0;
};

}  // namespace orvix::test
