/*
 * Implements the fake driver's calls that do more than return a field. Each call logs what it was
 * asked, runs the test's hook if one is set, then answers from values the test filled in. Bad
 * indexes raise OutOfRange. Angles, temperatures and OutOfRange raise NotSupported unless the fake
 * has six axes. Polls, stored points and searches are logged in order, so a test can match a point
 * or a search to the polls before it.
 */
#include "FakeArm.h"

#include "common/RunTimeError.h"

namespace orvix::test {

FakeArm::FakeArm(std::string name, int16_t axes) : name_(std::move(name)), axes_(axes) {}

// Only indexes 1 and 2 have coordinates; any other index raises OutOfRange.
const std::array<double, 3>& FakeArm::coo(int16_t index) const
{
    if (index == 1)
        return coo1;
    if (index == 2)
        return coo2;
    throw RunTimeError(err::OutOfRange);
}

void FakeArm::sixAxisOnly() const
{
    if (axes_ != 6)
        throw RunTimeError(err::NotSupported);
}

double FakeArm::Angles(int16_t index) const
{
    sixAxisOnly();
    if (index < 1 || index > 6)
        throw RunTimeError(err::OutOfRange);
    // Slot 0 of the seven-entry arrays is unused, so joint n reads entry n.
    return angles[index];
}

int16_t FakeArm::OutOfRange(int16_t index) const
{
    sixAxisOnly();
    if (index < 1 || index > 6)
        throw RunTimeError(err::OutOfRange);
    return outOfRange[index];
}

double FakeArm::TempIn() const
{
    sixAxisOnly();
    return tempIn;
}

double FakeArm::TempOut() const
{
    sixAxisOnly();
    return tempOut;
}

void FakeArm::OpenConnection(CommWindow* hWnd)
{
    ++opens;
    linkOpen = true;
    openedWith = hWnd;
}

void FakeArm::CloseConnection(CommWindow*)
{
    ++closes;
    // The hook runs while linkOpen is still true, because the close has not finished yet.
    if (duringClose)
        duringClose();
    linkOpen = false;
}

int16_t FakeArm::IsZeroedAxis(int16_t index, bool& state)
{
    zeroQueries.push_back(index);
    if (index < 1 || index > axes_)
        throw RunTimeError(err::OutOfRange);
    state = zeroed[index];
    return 0;
}

int16_t FakeArm::UpdateProperties(int16_t& CodPoint, double SphereProbeX, double SphereProbeY, double SphereProbeZ,
                                  double ProbeRay, const std::string& epsilon, std::optional<double> PointProbeX,
                                  std::optional<double> PointProbeY, std::optional<double> PointProbeZ)
{
    polls.push_back(
        {SphereProbeX, SphereProbeY, SphereProbeZ, ProbeRay, epsilon, PointProbeX, PointProbeY, PointProbeZ});
    // DataReceive is cleared before the hook runs and before a failing result returns, so a failed
    // poll also reads as no new data. On failure CodPoint and the stored point code keep their old
    // values.
    dataReceive = false;
    if (duringPoll)
        duringPoll();
    if (pollResult != 0)
        return pollResult;
    CodPoint = nextCodPoint;
    codPoint_ = nextCodPoint;
    return 0;
}

void FakeArm::EraseLastCalibMemoPoint()
{
    ++eraseLastCalls;
    if (!calibPoints.empty())
        calibPoints.pop_back();
}

void FakeArm::EraseCalibMemoPoints()
{
    ++eraseAllCalls;
    calibPoints.clear();
}

double FakeArm::ProbeCalibration(bool Sphere, double& newProbeX, double& newProbeY, double& newProbeZ,
                                 double diamSphere)
{
    // Logs how many points were stored when the search began, e.g. 3 after three MemoCalibPoint
    // calls.
    searches.push_back({Sphere, diamSphere, calibPoints.size()});
    if (duringSearch)
        duringSearch();
    newProbeX = searchOffsets[0];
    newProbeY = searchOffsets[1];
    newProbeZ = searchOffsets[2];
    return searchDeviation;
}

}  // namespace orvix::test
