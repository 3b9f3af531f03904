/*
 * Supplies CArm's default member bodies: every one shown except the destructor throws RunTimeError
 * with NotSupported through notSupported, so any member a derived arm does not override fails with
 * that error when called. Because notSupported is marked [[noreturn]], members with a return type
 * can end without a return statement.
 */
#include "arm/CArm.h"

#include "common/RunTimeError.h"

namespace orvix {
namespace {
// Never returns, which is what lets value-returning bodies below leave out a return.
[[noreturn]] void notSupported() { throw RunTimeError(err::NotSupported); }
}  // namespace

// Defined out of line and does not throw, unlike all the other members here.
CArm::~CArm() = default;

void CArm::Init(int16_t, std::shared_ptr<CMath>, std::shared_ptr<CMathModel>) { notSupported(); }
std::string CArm::Name() const { notSupported(); }
int16_t CArm::NumberOfAxis() const { notSupported(); }
int16_t CArm::COM() const { notSupported(); }
void CArm::setCOM(int16_t) { notSupported(); }
double CArm::DilCoeff() const { notSupported(); }
void CArm::setDilCoeff(double) { notSupported(); }
int16_t CArm::CodPoint() const { notSupported(); }
int16_t CArm::OutOfRange(int16_t) const { notSupported(); }
bool CArm::Button1() const { notSupported(); }
bool CArm::Button2() const { notSupported(); }
bool CArm::Button3() const { notSupported(); }
double CArm::CooX(int16_t) const { notSupported(); }
double CArm::CooY(int16_t) const { notSupported(); }
double CArm::CooZ(int16_t) const { notSupported(); }
double CArm::Angles(int16_t) const { notSupported(); }
double CArm::ExtX(int16_t) const { notSupported(); }
double CArm::ExtY(int16_t) const { notSupported(); }
double CArm::ExtZ(int16_t) const { notSupported(); }
double CArm::TempIn() const { notSupported(); }
double CArm::TempOut() const { notSupported(); }
void CArm::setStream(bool) { notSupported(); }
bool CArm::Connection() const { notSupported(); }
void CArm::OpenConnection(CommWindow*) { notSupported(); }
void CArm::CloseConnection(CommWindow*) { notSupported(); }
bool CArm::IsConnected() { notSupported(); }
// Throws before touching the bool out parameter, so a caller's variable keeps its previous value.
int16_t CArm::IsZeroedAxis(int16_t, bool&) { notSupported(); }
int16_t CArm::UpdateProperties(int16_t&, double, double, double, double, const std::string&, std::optional<double>,
                               std::optional<double>, std::optional<double>)
{
    notSupported();
}
void CArm::MemoCalibPoint() { notSupported(); }
void CArm::EraseLastCalibMemoPoint() { notSupported(); }
void CArm::EraseCalibMemoPoints() { notSupported(); }
double CArm::ProbeCalibration(bool, double&, double&, double&, double) { notSupported(); }
int16_t CArm::Hz_RX() const { notSupported(); }
void CArm::setHz_RX(int16_t) { notSupported(); }
bool CArm::DataReceive() const { notSupported(); }
void CArm::OnComm(uint8_t) { notSupported(); }

}  // namespace orvix
