// The arm facade: forwarding to the driver, the six- or nine-argument poll, errors 91 and 438, and
// the set-up of the kinematic model.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "ArmFixtures.h"
#include "CommWindow.h"
#include "arm/CArm.h"
#include "arm/Module1Arm.h"
#include "arm/clsKelmoInterface.h"
#include "common/RunTimeError.h"
#include "kinematics/CMath.h"
#include "kinematics/CMathModel.h"

namespace orvix {
namespace {

using test::raisedError;

// A driver that offers the whole interface and records what reaches it.
class RecordingArm : public CArm {
public:
    // One poll as the driver received it; the three optional fields stay empty only when the
    // facade used the six-argument form, which is how the poll test tells the two forms apart.
    struct Poll {
        int16_t codIn;
        double x, y, z, r;
        std::string epsilon;
        std::optional<double> xp, yp, zp;
    };

    // Returned by Name(); the last Init test sets it to "wexor", and Init then raises InvalidCall.
    std::string name = "Wexor";
    std::vector<Poll> polls;
    // Calibration calls in arrival order, with sphere or cone and the diameter, so one comparison
    // checks both what was forwarded and in which order.
    std::vector<std::string> calls;
    // Stays null until the facade's OpenConnection reaches the driver; holds the window pointer
    // the facade handed over.
    CommWindow* openedWith = nullptr;
    CommWindow* closedWith = nullptr;
    std::shared_ptr<CMath> math;
    std::shared_ptr<CMathModel> model;
    int16_t port = 0;
    bool stream = false;
    int16_t hz = 0;
    std::vector<uint8_t> bytes;
    // Runs at the end of Init, after the models are stored, so a test can change the lent model
    // afterwards or throw from inside the driver.
    std::function<void()> onInit;

    void Init(int16_t COM, std::shared_ptr<CMath> m, std::shared_ptr<CMathModel> mm) override
    {
        port = COM;
        math = m;
        model = mm;
        if (onInit)
            onInit();
    }
    std::string Name() const override { return name; }
    int16_t NumberOfAxis() const override { return 6; }
    int16_t CodPoint() const override { return 2; }
    // Index times ten, so the result shows which index arrived: OutOfRange(2) gives 20.
    int16_t OutOfRange(int16_t index) const override { return static_cast<int16_t>(index * 10); }
    bool Button1() const override { return true; }
    bool Button2() const override { return false; }
    bool Button3() const override { return true; }
    // Each coordinate comes from point(), which gives every accessor and index its own value:
    // CooX(2) is 1*100+2 = 102, ExtZ(1) is 6*100+1 = 601.
    double CooX(int16_t index) const override { return point(index, 1); }
    double CooY(int16_t index) const override { return point(index, 2); }
    double CooZ(int16_t index) const override { return point(index, 3); }
    double ExtX(int16_t index) const override { return point(index, 4); }
    double ExtY(int16_t index) const override { return point(index, 5); }
    double ExtZ(int16_t index) const override { return point(index, 6); }
    // Angles(4) gives 4*1.5 = 6.0.
    double Angles(int16_t index) const override { return index * 1.5; }
    double TempIn() const override { return 21.5; }
    double TempOut() const override { return 19.5; }
    void setStream(bool Value) override { stream = Value; }
    void OpenConnection(CommWindow* w) override { openedWith = w; }
    void CloseConnection(CommWindow* w) override { closedWith = w; }
    bool IsConnected() override { return true; }
    // State is true only for axis 3, and the result is 7 for any index, so the test sees both the
    // out-argument and the return value come back through the facade.
    int16_t IsZeroedAxis(int16_t index, bool& state) override
    {
        state = index == 3;
        return 7;
    }
    // Records every argument, then overwrites the point code with 2; the caller's variable showing
    // 2 proves the facade passes it by reference.
    int16_t UpdateProperties(int16_t& CodPoint, double x, double y, double z, double r, const std::string& e,
                             std::optional<double> xp, std::optional<double> yp, std::optional<double> zp) override
    {
        polls.push_back({CodPoint, x, y, z, r, e, xp, yp, zp});
        CodPoint = 2;
        return 1;
    }
    void MemoCalibPoint() override { calls.push_back("Memo"); }
    void EraseLastCalibMemoPoint() override { calls.push_back("EraseLast"); }
    void EraseCalibMemoPoints() override { calls.push_back("EraseAll"); }
    // std::to_string prints the diameter with six decimals, so 25 is recorded as "25.000000"; the
    // offsets and the 0.042 result are fixed values for the facade to return.
    double ProbeCalibration(bool sphere, double& x, double& y, double& z, double diam) override
    {
        calls.push_back(std::string("Calib ") + (sphere ? "sphere " : "cone ") + std::to_string(diam));
        x = 1.25;
        y = -2.5;
        z = 3.75;
        return 0.042;
    }
    int16_t Hz_RX() const override { return hz; }
    void setHz_RX(int16_t value) override { hz = value; }
    bool DataReceive() const override { return true; }
    void OnComm(uint8_t ch) override { bytes.push_back(ch); }

private:
    static double point(int16_t index, int which)
    {
        // Any index other than 1 or 2 raises OutOfRange; the forwarding test uses 3 to check that
        // the error passes through the facade.
        if (index != 1 && index != 2)
            throw RunTimeError(err::OutOfRange);
        return which * 100 + index;
    }
};

// A driver that offers only what the five-axis arm offers of the six-axis members' neighbours.
class SparseArm : public CArm {
public:
    // Only these two members are overridden; every other member is left to CArm, and the 438 test
    // shows those raise NotSupported through the facade.
    std::string Name() const override { return "Pramo"; }
    int16_t NumberOfAxis() const override { return 5; }
};

class KelmoInterfaceTest : public ::testing::Test {
protected:
    // Clears the main window handle so a window set by one test cannot reach the next, where
    // OpenConnection must still raise ObjectNotSet.
    void TearDown() override { setMainWindowHandle(nullptr); }

    clsKelmoInterface facade;
};

TEST_F(KelmoInterfaceTest, EveryMemberWithoutDriverRaises91)
{
    // With no driver set, Inizializata gives 0; once a driver is set it gives -1.
    EXPECT_EQ(facade.Inizializata(), 0.0);
    int16_t cod = 0;
    bool state = false;
    double x = 0, y = 0, z = 0;
    const std::vector<std::function<void()>> calls = {
        [&] { facade.OpenConnection(); },
        [&] { facade.CloseConnection(); },
        [&] { facade.IsZeroedAxis(1, state); },
        [&] { facade.IsConnected(); },
        [&] { facade.UpdateProperties(cod, 0, 0, 0, 0, "T"); },
        [&] { facade.CooX(); },
        [&] { facade.CooY(); },
        [&] { facade.CooZ(); },
        [&] { facade.Button1(); },
        [&] { facade.Button2(); },
        [&] { facade.Button3(); },
        [&] { facade.TempIn(); },
        [&] { facade.TempOut(); },
        [&] { facade.Init(1); },
        [&] { facade.MemoCalibPoint(); },
        [&] { facade.EraseLastCalibMemoPoint(); },
        [&] { facade.EraseCalibMemoPoints(); },
        [&] { facade.ProbeCalibration(true, x, y, z, 25); },
        [&] { facade.OutOfRange(1); },
        [&] { facade.CodPoint(); },
        [&] { facade.Name(); },
        [&] { facade.NumOfAxis(); },
        [&] { facade.ExtX(); },
        [&] { facade.ExtY(); },
        [&] { facade.ExtZ(); },
        [&] { facade.Angles(1); },
        [&] { facade.OnComm(0x41); },
        [&] { facade.setStream(true); },
        [&] { facade.DataReceive(); },
        [&] { facade.Hz_RX(); },
        [&] { facade.setHz_RX(0); },
    };
    // The index in the message identifies which lambda did not raise ObjectNotSet.
    for (size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(raisedError(calls[i]), err::ObjectNotSet) << "member " << i;
}

TEST_F(KelmoInterfaceTest, MembersTheDriverLacksRaise438)
{
    facade.setKelmo_Arm(std::make_shared<SparseArm>());
    EXPECT_EQ(facade.Inizializata(), -1.0);
    EXPECT_EQ(facade.NumOfAxis(), 5);
    EXPECT_EQ(facade.Name(), "Pramo");
    const std::vector<std::function<void()>> lacking = {
        [&] { facade.TempIn(); },      [&] { facade.TempOut(); },   [&] { facade.Angles(1); },
        [&] { facade.OutOfRange(1); }, [&] { facade.OnComm(1); },   [&] { facade.DataReceive(); },
        [&] { facade.Hz_RX(); },       [&] { facade.setHz_RX(1); }, [&] { facade.CooX(); },
    };
    for (size_t i = 0; i < lacking.size(); ++i)
        EXPECT_EQ(raisedError(lacking[i]), err::NotSupported) << "member " << i;
}

TEST_F(KelmoInterfaceTest, PollCallsTheDriverWithSixOrNineArguments)
{
    auto arm = std::make_shared<RecordingArm>();
    facade.setKelmo_Arm(arm);

    struct Case {
        std::optional<double> xp, yp, zp;  // absent: omitted in the call
        bool nine;
    };
    // The driver gets the nine-argument form unless all three extra arguments, after omitted ones
    // default to -99999, equal -99999. For example, {0, absent, absent} becomes nine arguments 0,
    // -99999, -99999, while -99998.999 differs and so also gives nine.
    const Case cases[] = {
        {{}, {}, {}, false},
        {0.0, {}, {}, true},
        {-99999.0, -99999.0, -99999.0, false},
        {-99999.0, -99999.0, 1.0, true},
        {-99999.0, -99998.999, -99999.0, true},
        {4.0, 5.0, 6.0, true},
    };
    for (const Case& c : cases) {
        arm->polls.clear();
        int16_t cod = 0;
        int16_t rc;
        if (!c.xp)
            rc = facade.UpdateProperties(cod, 1, 2, 3, 1.5, "H");
        else if (!c.yp)
            rc = facade.UpdateProperties(cod, 1, 2, 3, 1.5, "H", *c.xp);
        else
            rc = facade.UpdateProperties(cod, 1, 2, 3, 1.5, "H", *c.xp, *c.yp, *c.zp);
        EXPECT_EQ(rc, 1);
        EXPECT_EQ(cod, 2) << "the driver's point code lands in the caller's variable";
        ASSERT_EQ(arm->polls.size(), 1u);
        const auto& p = arm->polls[0];
        EXPECT_EQ(p.x, 1);
        EXPECT_EQ(p.y, 2);
        EXPECT_EQ(p.z, 3);
        EXPECT_EQ(p.r, 1.5);
        EXPECT_EQ(p.epsilon, "H");
        EXPECT_EQ(p.xp.has_value(), c.nine);
        EXPECT_EQ(p.yp.has_value(), c.nine);
        EXPECT_EQ(p.zp.has_value(), c.nine);
        if (c.nine) {
            // value_or(-99999) is the value the facade fills in for an argument the caller
            // omitted.
            EXPECT_EQ(*p.xp, c.xp.value_or(-99999));
            EXPECT_EQ(*p.yp, c.yp.value_or(-99999));
            EXPECT_EQ(*p.zp, c.zp.value_or(-99999));
        }
    }
}

TEST_F(KelmoInterfaceTest, ForwardsEveryMemberByName)
{
    auto arm = std::make_shared<RecordingArm>();
    facade.setKelmo_Arm(arm);

    // With no index, CooX reads index 1.
    EXPECT_EQ(facade.CooX(), facade.CooX(1));
    EXPECT_EQ(facade.CooX(2), 102);
    EXPECT_EQ(facade.CooY(), 201);
    EXPECT_EQ(facade.CooZ(2), 302);
    EXPECT_EQ(facade.ExtX(), 401);
    EXPECT_EQ(facade.ExtY(2), 502);
    EXPECT_EQ(facade.ExtZ(), 601);
    EXPECT_EQ(raisedError([&] { facade.CooX(3); }), err::OutOfRange);
    EXPECT_EQ(facade.Angles(4), 6.0);
    EXPECT_EQ(facade.OutOfRange(2), 20);
    EXPECT_EQ(facade.CodPoint(), 2);
    EXPECT_EQ(facade.NumOfAxis(), 6);
    EXPECT_TRUE(facade.Button1());
    EXPECT_FALSE(facade.Button2());
    EXPECT_TRUE(facade.Button3());
    EXPECT_EQ(facade.TempIn(), 21.5);
    EXPECT_EQ(facade.TempOut(), 19.5);
    EXPECT_TRUE(facade.IsConnected());
    // The driver's true arrives through the facade as -1.
    EXPECT_EQ(facade.DataReceive(), -1);

    bool state = false;
    EXPECT_EQ(facade.IsZeroedAxis(3, state), 7);
    EXPECT_TRUE(state);

    facade.setHz_RX(42);
    EXPECT_EQ(facade.Hz_RX(), 42);
    facade.setStream(true);
    EXPECT_TRUE(arm->stream);
    facade.OnComm(0x10);
    EXPECT_EQ(arm->bytes, std::vector<uint8_t>{0x10});

    // EraseCalibMemoPoints is first here, so calls must begin with "EraseAll".
    facade.EraseCalibMemoPoints();
    facade.MemoCalibPoint();
    facade.EraseLastCalibMemoPoint();
    double x = 0, y = 0, z = 0;
    // Called without a diameter, the facade passes 0, which is recorded as "Calib cone 0.000000".
    EXPECT_EQ(facade.ProbeCalibration(false, x, y, z), 0.042);
    EXPECT_EQ(x, 1.25);
    EXPECT_EQ(y, -2.5);
    EXPECT_EQ(z, 3.75);
    facade.ProbeCalibration(true, x, y, z, 25);
    EXPECT_EQ(arm->calls, (std::vector<std::string>{"EraseAll", "Memo", "EraseLast", "Calib cone 0.000000",
                                                    "Calib sphere 25.000000"}));
}

TEST_F(KelmoInterfaceTest, OpenAndCloseHandTheMainWindowToTheDriver)
{
    auto arm = std::make_shared<RecordingArm>();
    facade.setKelmo_Arm(arm);
    // With no main window handle set, both calls raise ObjectNotSet before reaching the driver, so
    // openedWith stays null.
    EXPECT_EQ(raisedError([&] { facade.OpenConnection(); }), err::ObjectNotSet);
    EXPECT_EQ(raisedError([&] { facade.CloseConnection(); }), err::ObjectNotSet);
    EXPECT_EQ(arm->openedWith, nullptr);

    CommWindow window{};
    setMainWindowHandle(&window);
    facade.OpenConnection();
    facade.CloseConnection();
    EXPECT_EQ(arm->openedWith, &window);
    EXPECT_EQ(arm->closedWith, &window);
}

TEST_F(KelmoInterfaceTest, SettingTheDriverAgainReleasesThePreviousOne)
{
    auto first = std::make_shared<RecordingArm>();
    // After the move, the facade holds the only strong reference, so replacing the driver must
    // leave watch expired.
    std::weak_ptr<RecordingArm> watch = first;
    facade.setKelmo_Arm(std::move(first));
    facade.setKelmo_Arm(std::make_shared<SparseArm>());
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(facade.Name(), "Pramo");
}

TEST_F(KelmoInterfaceTest, InitLendsTheModelsAndInitialisesTheModelLast)
{
    test::TempProgramDirectory dir;
    test::Calibration calibration;
    calibration.setProbe(1, 7, 8, 9, 4);
    test::writeCalibration(dir.path(), "Wexor", calibration);
    test::writeSettings(dir.path(), "Wexor", test::sixAxisSettings());

    auto arm = std::make_shared<RecordingArm>();
    // The driver's own set-up leaves the model on another probe entry and temperature.
    arm->onInit = [&] {
        arm->model->InitModel("Wexor", 3, 30, 31);
        arm->model->setProbeX(1, 99);
    };
    facade.setKelmo_Arm(arm);
    facade.Init(12);
    EXPECT_EQ(arm->port, 12);
    ASSERT_TRUE(arm->math);
    ASSERT_TRUE(arm->model);
    EXPECT_EQ(arm->model->Machine(), "Wexor");
    EXPECT_EQ(arm->model->ProbeSel(), 1);
    EXPECT_EQ(arm->model->TempIn(), 20);
    EXPECT_EQ(arm->model->TempOut(), 20);
    EXPECT_EQ(arm->model->ProbeX(1), 7) << "the facade's InitModel reloads the probe entries";

    // A second Init keeps the objects the facade already holds.
    auto model = arm->model;
    auto math = arm->math;
    arm->onInit = nullptr;
    facade.Init(3);
    EXPECT_EQ(arm->model, model);
    EXPECT_EQ(arm->math, math);
}

TEST_F(KelmoInterfaceTest, InitPassesErrorsThrough)
{
    test::TempProgramDirectory dir;
    auto arm = std::make_shared<RecordingArm>();
    facade.setKelmo_Arm(arm);
    // No model files beside the program.
    EXPECT_EQ(raisedError([&] { facade.Init(1); }), err::FileNotFound);

    arm->onInit = [] { throw RunTimeError(err::InvalidCall); };
    EXPECT_EQ(raisedError([&] { facade.Init(1); }), err::InvalidCall);

    arm->onInit = nullptr;
    arm->name = "wexor";
    // With the hook cleared, this InvalidCall comes only from the changed driver name.
    EXPECT_EQ(raisedError([&] { facade.Init(1); }), err::InvalidCall);
}

TEST(ArmInterfaceTest, TheProgramHoldsOneFacade)
{
    // SetArmInterface keeps one facade and ArmInterface returns the same object on each call;
    // after it is reset with nullptr, ArmInterface raises ObjectNotSet.
    EXPECT_FALSE(HasArmInterface());
    SetArmInterface(std::make_unique<clsKelmoInterface>());
    clsKelmoInterface* held = &ArmInterface();
    EXPECT_EQ(&ArmInterface(), held);
    SetArmInterface(nullptr);
    EXPECT_FALSE(HasArmInterface());
    EXPECT_EQ(raisedError([] { ArmInterface(); }), err::ObjectNotSet);
}

}  // namespace
}  // namespace orvix
