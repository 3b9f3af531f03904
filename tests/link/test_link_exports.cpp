// Each link library exports exactly its three functions and nothing else.
#include "LinkLibrary.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace orvix::test {
namespace {

std::set<std::string> DefinedDynamicSymbols(const std::string& file)
{
    // Reads every line nm prints, including its error text through 2>&1, so a failing nm gives a
    // set that cannot match the expected names.
    const std::string command = "nm -D --defined-only '" + LinkLibrary::path(file) + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    // A sentinel name makes a failed popen fail the comparison instead of passing on an empty set.
    if (!pipe)
        return {"<nm did not run>"};
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        fields >> address >> kind >> name;
        // A line with fewer than three fields keeps its first two words, so odd output shows up in
        // the mismatch.
        names.insert(name.empty() ? address + " " + kind : name);
    }
    pclose(pipe);
    return names;
}

TEST(LinkExports, ExactlyTheThreeFunctionsOfEachLibrary)
{
    EXPECT_EQ(DefinedDynamicSymbols("VantuComm.so"),
              (std::set<std::string>{"ApriSeriale", "ChiudiSeriale", "Trasmetti_Ricevi"}));
    EXPECT_EQ(DefinedDynamicSymbols("VantuWiFiComm.so"),
              (std::set<std::string>{"ApriSeriale", "ChiudiSeriale", "WiFi"}));
    // And they bind as the program binds them.
    VantuComm wired;
    VantuWiFiComm wireless;
    // The two objects bind ApriSeriale from different libraries, so equal addresses would mean
    // both resolved one symbol.
    EXPECT_NE(reinterpret_cast<void*>(wired.ApriSeriale), reinterpret_cast<void*>(wireless.ApriSeriale));
}

}  // namespace
}  // namespace orvix::test
