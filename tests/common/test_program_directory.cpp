/*
 * Checks that programDirectory defaults to the folder of the running executable, read through
 * /proc/self/exe. It checks that setProgramDirectory overrides that folder without the trailing
 * slash and that an empty string restores it. It also checks that PumpPendingMessages calls only
 * the hook currently set.
 */
#include "common/ProgramDirectory.h"
#include "common/PumpPendingMessages.h"

#include <gtest/gtest.h>

#include <unistd.h>

TEST(ProgramDirectory, IsTheExecutablesFolderUnlessRedirected)
{
    char buffer[4096];
    // readlink writes no terminating zero, so the string is built from exactly n bytes.
    const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    ASSERT_GT(n, 0);
    std::string exe(buffer, static_cast<size_t>(n));
    const std::string folder = exe.substr(0, exe.rfind('/'));

    EXPECT_EQ(orvix::programDirectory(), folder);
    // The trailing slash is dropped, and besideProgram joins names with a single slash.
    orvix::setProgramDirectory("/tmp/orvix-test/");
    EXPECT_EQ(orvix::programDirectory(), "/tmp/orvix-test");
    EXPECT_EQ(orvix::besideProgram("Wexor.ini"), "/tmp/orvix-test/Wexor.ini");
    // Restores the default so later tests see the executable's folder again.
    orvix::setProgramDirectory("");
    EXPECT_EQ(orvix::programDirectory(), folder);
}

TEST(PumpPendingMessages, CallsTheHookSetByTheProgram)
{
    orvix::PumpPendingMessages();  // no hook: nothing happens
    int calls = 0;
    // The lambda counts the calls; passing nullptr later removes it, so the last pump leaves the
    // count at 2.
    orvix::setPumpPendingMessages([&] { ++calls; });
    orvix::PumpPendingMessages();
    orvix::PumpPendingMessages();
    EXPECT_EQ(calls, 2);
    orvix::setPumpPendingMessages(nullptr);
    orvix::PumpPendingMessages();
    EXPECT_EQ(calls, 2);
}
