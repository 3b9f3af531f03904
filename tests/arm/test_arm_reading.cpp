// The reading of the facade after a poll: each value what its getter gave, and each getter's error
// kept and raised where the value is read.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "arm/ArmReading.h"
#include "arm/CArm.h"
#include "arm/clsKelmoInterface.h"
#include "common/RunTimeError.h"
#include "tests/support/RaisedError.h"

namespace orvix {
namespace {

using test::raisedError;

// A driver whose every value tells which getter and which index gave it.
class NumberedArm : public CArm {
public:
    // Each value encodes its getter and index: CooX(2) is 102, ExtZ(1) is 601, OutOfRange(3) is 13
    // and Angles(6) is 3.
    int16_t CodPoint() const override { return 3; }
    bool Button1() const override { return true; }
    bool Button2() const override { return false; }
    bool Button3() const override { return true; }
    double CooX(int16_t index) const override { return 100 + index; }
    double CooY(int16_t index) const override { return 200 + index; }
    double CooZ(int16_t index) const override { return 300 + index; }
    double ExtX(int16_t index) const override { return 400 + index; }
    double ExtY(int16_t index) const override { return 500 + index; }
    double ExtZ(int16_t index) const override { return 600 + index; }
    double TempIn() const override { return 21.5; }
    double TempOut() const override { return 19.25; }
    int16_t OutOfRange(int16_t index) const override { return static_cast<int16_t>(10 + index); }
    double Angles(int16_t index) const override { return 0.5 * index; }
};

// A five-axis driver: no temperatures, axis bands or angles (438), and a point-probe tip whose
// getter fails with a text of its own.
class FiveAxisArm : public CArm {
public:
    // TempIn, TempOut, OutOfRange and Angles are left to CArm; the test below expects TempIn to
    // raise err::NotSupported through the reading.
    int16_t CodPoint() const override { return 2; }
    bool Button1() const override { return false; }
    bool Button2() const override { return true; }
    bool Button3() const override { return false; }
    double CooX(int16_t index) const override { return tip(index); }
    double CooY(int16_t index) const override { return tip(index); }
    double CooZ(int16_t index) const override { return tip(index); }
    double ExtX(int16_t) const override { return 7; }
    double ExtY(int16_t) const override { return 8; }
    double ExtZ(int16_t) const override { return 9; }

private:
    // Index 2 fails with its own text while index 1 gives 1, so one value of a getter can fail
    // while another is read.
    static double tip(int16_t index)
    {
        if (index == 2)
            throw RunTimeError(err::Registry, "the point end is gone");
        return 1;
    }
};

// The facade takes shared ownership of the driver.
std::unique_ptr<clsKelmoInterface> facadeOver(std::shared_ptr<CArm> driver)
{
    auto facade = std::make_unique<clsKelmoInterface>();
    facade->setKelmo_Arm(std::move(driver));
    return facade;
}

// Every value of a reading beside the facade's getter that gave it.
struct Pair {
    std::string name;
    std::function<double(const ArmReading&)> reading;
    std::function<double(const clsKelmoInterface&)> facade;
};

// Gives 30 pairs: 6 single values, 6 point getters for indices 1 and 2, and 2 joint getters for
// indices 1 to 6. These are the indices taken as valid, and the range test below reads just
// outside them. Booleans become 0 or 1 through the double return type.
std::vector<Pair> allValues()
{
    std::vector<Pair> pairs = {
        {"CodPoint", [](const ArmReading& r) { return r.CodPoint(); }, [](auto& a) { return a.CodPoint(); }},
        {"Button1", [](const ArmReading& r) { return r.Button1(); }, [](auto& a) { return a.Button1(); }},
        {"Button2", [](const ArmReading& r) { return r.Button2(); }, [](auto& a) { return a.Button2(); }},
        {"Button3", [](const ArmReading& r) { return r.Button3(); }, [](auto& a) { return a.Button3(); }},
        {"TempIn", [](const ArmReading& r) { return r.TempIn(); }, [](auto& a) { return a.TempIn(); }},
        {"TempOut", [](const ArmReading& r) { return r.TempOut(); }, [](auto& a) { return a.TempOut(); }},
    };
    for (int16_t i = 1; i <= 2; ++i) {
        const std::string n = "(" + std::to_string(i) + ")";
        pairs.push_back(
            {"CooX" + n, [i](const ArmReading& r) { return r.CooX(i); }, [i](auto& a) { return a.CooX(i); }});
        pairs.push_back(
            {"CooY" + n, [i](const ArmReading& r) { return r.CooY(i); }, [i](auto& a) { return a.CooY(i); }});
        pairs.push_back(
            {"CooZ" + n, [i](const ArmReading& r) { return r.CooZ(i); }, [i](auto& a) { return a.CooZ(i); }});
        pairs.push_back(
            {"ExtX" + n, [i](const ArmReading& r) { return r.ExtX(i); }, [i](auto& a) { return a.ExtX(i); }});
        pairs.push_back(
            {"ExtY" + n, [i](const ArmReading& r) { return r.ExtY(i); }, [i](auto& a) { return a.ExtY(i); }});
        pairs.push_back(
            {"ExtZ" + n, [i](const ArmReading& r) { return r.ExtZ(i); }, [i](auto& a) { return a.ExtZ(i); }});
    }
    for (int16_t j = 1; j <= 6; ++j) {
        const std::string n = "(" + std::to_string(j) + ")";
        pairs.push_back({"OutOfRange" + n, [j](const ArmReading& r) { return r.OutOfRange(j); },
                         [j](auto& a) { return a.OutOfRange(j); }});
        pairs.push_back(
            {"Angles" + n, [j](const ArmReading& r) { return r.Angles(j); }, [j](auto& a) { return a.Angles(j); }});
    }
    return pairs;
}

// Each value of the reading is what the facade's getter gives, or raises what it raises.
void expectSameAsFacade(const clsKelmoInterface* facade)
{
    const ArmReading reading = ArmReading::Read(facade);
    for (const Pair& pair : allValues()) {
        SCOPED_TRACE(pair.name);
        // With no facade, nothing is called and the expected error is err::ObjectNotSet; otherwise
        // it is whatever the facade's getter raises, or 0 if it raises nothing.
        const int error = facade ? raisedError([&] { pair.facade(*facade); }) : err::ObjectNotSet;
        EXPECT_EQ(raisedError([&] { pair.reading(reading); }), error);
        if (error == 0) {
            // Values are compared only when the getter succeeds, calling it a second time for the
            // value.
            EXPECT_EQ(pair.reading(reading), pair.facade(*facade));
        }
    }
}

TEST(ArmReading, HoldsWhatEachGetterGave)
{
    const auto facade = facadeOver(std::make_shared<NumberedArm>());
    expectSameAsFacade(facade.get());
}

TEST(ArmReading, KeepsTheErrorsOfADriverThatLacksMembers)
{
    const auto facade = facadeOver(std::make_shared<FiveAxisArm>());
    expectSameAsFacade(facade.get());

    // The very error the getter raised, with its own text, each time the value is read.
    const ArmReading reading = ArmReading::Read(facade.get());
    // The read is done twice to check that the stored error is raised again each time, not only on
    // the first read.
    for (int time = 0; time < 2; ++time) {
        try {
            reading.CooZ(2);
            FAIL() << "CooZ(2) raised nothing";
        } catch (const RunTimeError& e) {
            EXPECT_EQ(e.number(), err::Registry);
            EXPECT_EQ(e.description(), "the point end is gone");
        }
    }
    EXPECT_EQ(raisedError([&] { reading.TempIn(); }), err::NotSupported);
    // The failing CooZ(2) does not spoil CooZ(1), which still reads 1.
    EXPECT_EQ(reading.CooZ(1), 1);
}

TEST(ArmReading, WithoutFacadeOrDriverEveryValueRaises91)
{
    // A null facade expects err::ObjectNotSet directly, while the facade without a driver expects
    // whatever its own getters raise.
    expectSameAsFacade(nullptr);
    const clsKelmoInterface noDriver;
    expectSameAsFacade(&noDriver);
}

TEST(ArmReading, IndicesOutsideThePointsAndJointsRaise9)
{
    const auto facade = facadeOver(std::make_shared<NumberedArm>());
    const ArmReading reading = ArmReading::Read(facade.get());
    // The indices are just outside the ranges, 0 or 3 for the points and 0 or 7 for the joints,
    // plus -1 as a negative index.
    const std::vector<std::function<void()>> outside = {
        [&] { reading.CooX(0); }, [&] { reading.CooY(3); }, [&] { reading.CooZ(-1); },      [&] { reading.ExtX(3); },
        [&] { reading.ExtY(0); }, [&] { reading.ExtZ(3); }, [&] { reading.OutOfRange(0); }, [&] { reading.Angles(7); },
    };
    for (const auto& read : outside)
        EXPECT_EQ(raisedError(read), err::OutOfRange);
}

}  // namespace
}  // namespace orvix
