// COM-port names and the devices they resolve to.
#include "NomePortaCom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace orvix {
namespace {

TEST(NomePortaCom, NamesAsTheLinksBuildThem)
{
    // Ports 1 to 9 get a bare name; from 10 up the name carries the device-path prefix.
    EXPECT_EQ(NomePortaCom(3), "COM3");
    EXPECT_EQ(NomePortaCom(9), "COM9");
    EXPECT_EQ(NomePortaCom(10), "\\\\.\\COM10");
    EXPECT_EQ(NomePortaCom(12), "\\\\.\\COM12");
    EXPECT_EQ(NomePortaCom(255), "\\\\.\\COM255");
    // 256 narrows to 0 as uint8_t, so the name is COM0.
    EXPECT_EQ(NomePortaCom(static_cast<uint8_t>(256)), "COM0");
}

// Sets or unsets a variable for one scope and restores its earlier value, or its absence, on
// destruction; name_ keeps the caller's pointer, so the name must outlive the object.
class Environment {
public:
    Environment(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old, had_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

TEST(NomePortaCom, ResolvesThroughTheDeviceFolders)
{
    namespace fs = std::filesystem;
    // The process id keeps concurrent test runs from sharing one folder.
    const fs::path config = fs::temp_directory_path() / ("orvix-com-" + std::to_string(getpid()));
    fs::create_directories(config / "Kelmo S.r.l." / "dosdevices");
    fs::create_symlink("/dev/null", config / "Kelmo S.r.l." / "dosdevices" / "com12");

    {
        Environment dos("ORVIX_DOSDEVICES", "/tmp/devs");
        // With ORVIX_DOSDEVICES set, a name maps to its lowercase file in that folder; COM0, a
        // bare COM, trailing non-digits and non-COM names give an empty string.
        EXPECT_EQ(DispositivoPortaCom("COM3"), "/tmp/devs/com3");
        EXPECT_EQ(DispositivoPortaCom("\\\\.\\COM12"), "/tmp/devs/com12");
        EXPECT_EQ(DispositivoPortaCom("\\\\.\\com7"), "/tmp/devs/com7");
        EXPECT_EQ(DispositivoPortaCom("COM0"), "");
        EXPECT_EQ(DispositivoPortaCom("COM"), "");
        EXPECT_EQ(DispositivoPortaCom("COM1x"), "");
        EXPECT_EQ(DispositivoPortaCom("LPT1"), "");
    }
    {
        // With ORVIX_DOSDEVICES unset, the link under XDG_CONFIG_HOME is used when it exists.
        Environment dos("ORVIX_DOSDEVICES", nullptr);
        Environment xdg("XDG_CONFIG_HOME", config.c_str());
        EXPECT_EQ(DispositivoPortaCom("\\\\.\\COM12"), (config / "Kelmo S.r.l." / "dosdevices" / "com12").string());
        // COM3 has no link in that folder, so it falls back to ttyS numbered from zero: COM3 gives
        // ttyS2.
        EXPECT_EQ(DispositivoPortaCom("COM3"), "/dev/ttyS2");
    }
    fs::remove_all(config);
}

}  // namespace
}  // namespace orvix
