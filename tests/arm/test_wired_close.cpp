// The wired drivers (Wexor and Pramo) when the link library's close raises, as a library without
// that export does: the driver no longer counts itself connected, and its next open first tries
// the close again.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

#include "FakeWiredLink.h"
#include "arm/CPramo.h"
#include "arm/CWexor.h"
#include "common/RunTimeError.h"
#include "tests/support/RaisedError.h"

using namespace orvix;
using test::FakeWiredLink;
using test::raisedError;

namespace {

struct WiredDriver {
    const char* name;
    std::function<std::shared_ptr<CArm>(std::shared_ptr<WiredLink>)> make;
};

const WiredDriver Drivers[] = {
    {"Wexor", [](std::shared_ptr<WiredLink> link) { return std::make_shared<CWexor>(std::move(link)); }},
    {"Pramo",
     [](std::shared_ptr<WiredLink> link) {
         auto pramo = std::make_shared<CPramo>();
         pramo->setLink(std::move(link));
         return pramo;
     }},
};

void PrintTo(const WiredDriver& driver, std::ostream* out) { *out << driver.name; }

class WiredClose : public ::testing::TestWithParam<WiredDriver> {
protected:
    void SetUp() override
    {
        // The Wexor's link test ('A') and the Pramo's five boards (0 to 4) answer.
        for (uint8_t first : {uint8_t('A'), uint8_t(0), uint8_t(1), uint8_t(2), uint8_t(3), uint8_t(4)})
            link->replies[first] = {};
        arm->OpenConnection(nullptr);
        ASSERT_TRUE(arm->IsConnected());
    }

    std::shared_ptr<FakeWiredLink> link = std::make_shared<FakeWiredLink>();
    std::shared_ptr<CArm> arm = GetParam().make(link);
};

}  // namespace

TEST_P(WiredClose, ACloseThatRaisesIsTriedAgainByTheNextOpen)
{
    link->closeError = err::NoEntryPoint;
    EXPECT_EQ(raisedError([&] { arm->CloseConnection(nullptr); }), err::NoEntryPoint);
    EXPECT_FALSE(arm->Connection());
    // The link the library may still hold is not the driver's: the link test fails without asking.
    link->requests.clear();
    EXPECT_FALSE(arm->IsConnected());
    EXPECT_TRUE(link->requests.empty());
    arm->CloseConnection(nullptr);  // closed: nothing
    EXPECT_EQ(link->closes, 1);

    // The open tries the close first; raising again, it opens nothing.
    EXPECT_EQ(raisedError([&] { arm->OpenConnection(nullptr); }), err::NoEntryPoint);
    EXPECT_EQ(link->closes, 2);
    EXPECT_EQ(link->opens, 1);
    EXPECT_FALSE(arm->Connection());
    EXPECT_FALSE(arm->IsConnected());

    // Once the close works, the open goes on as usual, and nothing is held any more.
    link->closeError = 0;
    arm->OpenConnection(nullptr);
    EXPECT_EQ(link->closes, 3);
    EXPECT_EQ(link->opens, 2);
    EXPECT_TRUE(arm->Connection());
    EXPECT_TRUE(arm->IsConnected());
    arm->CloseConnection(nullptr);
    arm->OpenConnection(nullptr);
    EXPECT_EQ(link->closes, 4);
    EXPECT_EQ(link->opens, 3);
}

INSTANTIATE_TEST_SUITE_P(Drivers, WiredClose, ::testing::ValuesIn(Drivers),
                         [](const ::testing::TestParamInfo<WiredDriver>& driver) { return driver.param.name; });
