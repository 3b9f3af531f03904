/*
 * Forwards each facade member to the driver held in driver_. Each member first takes a counted
 * copy through driver(), which raises ObjectNotSet when none is set. The geometry object and the
 * kinematic model are created on the first Init, kept for later calls, and shared with the driver.
 * A member that needs the main window asks Module1Arm for it at the time of the call.
 */
#include "arm/clsKelmoInterface.h"

#include "arm/Module1Arm.h"
#include "common/RunTimeError.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"

namespace orvix {

namespace {
// Marks point-probe offsets that were not given; it must equal the header's default arguments.
constexpr double AbsentOffset = -99999;

CommWindow* mainWindowOrRaise()
{
    // Read at each call, so a handle set or cleared after the facade was made is seen.
    CommWindow* window = mainWindowHandle();
    if (!window)
        throw RunTimeError(err::ObjectNotSet);
    return window;
}
}  // namespace

clsKelmoInterface::clsKelmoInterface() = default;
clsKelmoInterface::~clsKelmoInterface() = default;

// A copy of the reference: the driver stays alive until its member returns, even when a handler
// that runs while it lets messages run replaces or releases it.
std::shared_ptr<CArm> clsKelmoInterface::driver() const
{
    if (!driver_)
        throw RunTimeError(err::ObjectNotSet);
    return driver_;
}

void clsKelmoInterface::OpenConnection()
{
    // The driver is checked before the window, so with neither set the missing driver is what
    // raises.
    const std::shared_ptr<CArm> arm = driver();
    arm->OpenConnection(mainWindowOrRaise());
}

void clsKelmoInterface::CloseConnection()
{
    const std::shared_ptr<CArm> arm = driver();
    arm->CloseConnection(mainWindowOrRaise());
}

// The temporary copy returned by driver() lives until the end of the full expression, so the
// driver outlives the call in these one-line forwards too.
int16_t clsKelmoInterface::IsZeroedAxis(int16_t index, bool& state) { return driver()->IsZeroedAxis(index, state); }

bool clsKelmoInterface::IsConnected() { return driver()->IsConnected(); }

int16_t clsKelmoInterface::UpdateProperties(int16_t& CodPoint, double ProbeX, double ProbeY, double ProbeZ,
                                            double ProbeR, const std::string& epsilon, double ProbeXP, double ProbeYP,
                                            double ProbeZP)
{
    const std::shared_ptr<CArm> arm = driver();
    // The driver reads a local copy, which stays the same for the whole call whatever becomes of
    // the caller's string.
    const std::string epsilonCopy = epsilon;
    // The comparison is exact and needs all three: (-99999, 0, -99999) takes the nine-argument
    // call.
    if (ProbeXP == AbsentOffset && ProbeYP == AbsentOffset && ProbeZP == AbsentOffset)
        return arm->UpdateProperties(CodPoint, ProbeX, ProbeY, ProbeZ, ProbeR, epsilonCopy);
    return arm->UpdateProperties(CodPoint, ProbeX, ProbeY, ProbeZ, ProbeR, epsilonCopy, ProbeXP, ProbeYP, ProbeZP);
}

double clsKelmoInterface::CooX(int16_t index) const { return driver()->CooX(index); }
double clsKelmoInterface::CooY(int16_t index) const { return driver()->CooY(index); }
double clsKelmoInterface::CooZ(int16_t index) const { return driver()->CooZ(index); }

bool clsKelmoInterface::Button1() const { return driver()->Button1(); }
bool clsKelmoInterface::Button2() const { return driver()->Button2(); }
bool clsKelmoInterface::Button3() const { return driver()->Button3(); }

double clsKelmoInterface::TempIn() const { return driver()->TempIn(); }
double clsKelmoInterface::TempOut() const { return driver()->TempOut(); }

// Follows the -1 for true, 0 for false convention of DataReceive.
double clsKelmoInterface::Inizializata() const { return inizializata_ ? -1.0 : 0.0; }

void clsKelmoInterface::setKelmo_Arm(std::shared_ptr<CArm> obj)
{
    // The old driver is released when its last copy goes, so a member still running on it keeps it
    // alive.
    driver_ = std::move(obj);
    // Stays true once set, even when obj is empty or the driver is later replaced.
    inizializata_ = true;
}

void clsKelmoInterface::Init(int16_t Port)
{
    // Created only once: a second Init, for example on another port, hands the driver the same
    // objects.
    if (!math_)
        math_ = std::make_shared<CMath>();
    if (!mathModel_)
        mathModel_ = std::make_shared<CMathModel>();
    // With no driver, the objects are still created before this raises 91.
    const std::shared_ptr<CArm> arm = driver();
    arm->Init(Port, math_, mathModel_);
    const std::string name = arm->Name();
    // Done after the driver's Init, so the model is set up under the name the driver reports then.
    mathModel_->InitModel(name, 1, 20, 20);
}

void clsKelmoInterface::MemoCalibPoint() { driver()->MemoCalibPoint(); }
void clsKelmoInterface::EraseLastCalibMemoPoint() { driver()->EraseLastCalibMemoPoint(); }
void clsKelmoInterface::EraseCalibMemoPoints() { driver()->EraseCalibMemoPoints(); }

double clsKelmoInterface::ProbeCalibration(bool b_sfera, double& d_newProbeX, double& d_newProbeY, double& d_newProbeZ,
                                           double diamSphere)
{
    return driver()->ProbeCalibration(b_sfera, d_newProbeX, d_newProbeY, d_newProbeZ, diamSphere);
}

int16_t clsKelmoInterface::OutOfRange(int16_t index) const { return driver()->OutOfRange(index); }
int16_t clsKelmoInterface::CodPoint() const { return driver()->CodPoint(); }
std::string clsKelmoInterface::Name() const { return driver()->Name(); }
int16_t clsKelmoInterface::NumOfAxis() const { return driver()->NumberOfAxis(); }

double clsKelmoInterface::ExtX(int16_t index) const { return driver()->ExtX(index); }
double clsKelmoInterface::ExtY(int16_t index) const { return driver()->ExtY(index); }
double clsKelmoInterface::ExtZ(int16_t index) const { return driver()->ExtZ(index); }

double clsKelmoInterface::Angles(int16_t index) const { return driver()->Angles(index); }

// With no driver, this raises 91; the stream window procedure catches it and drops the byte.
void clsKelmoInterface::OnComm(uint8_t ch) { driver()->OnComm(ch); }

void clsKelmoInterface::setStream(bool Value) { driver()->setStream(Value); }

// The driver's bool becomes -1 or 0.
int16_t clsKelmoInterface::DataReceive() const { return driver()->DataReceive() ? -1 : 0; }

int16_t clsKelmoInterface::Hz_RX() const { return driver()->Hz_RX(); }
void clsKelmoInterface::setHz_RX(int16_t value) { driver()->setHz_RX(value); }

}  // namespace orvix
