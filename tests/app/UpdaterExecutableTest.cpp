#include "ChildProcess.h"
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
const std::string kUpdater = std::string(VELORAN_BIN_DIR) + "/updater";
const std::string kUsage = std::string(Veloran::Updater::CommandLine::kUsageLine) + "\n"
    + Veloran::Updater::CommandLine::kExampleLine + "\n";
} // namespace

// Runs without a display on purpose: the usage text must come before anything opens one.
TEST(UpdaterExecutable, MalformedCommandLinesPrintUsageAndEndWithStatusOne)
{
    const std::vector<std::string> commandLines[] = {
        {},
        {"foo", "bar"},
        {"--product-sku"},
        {"--product-sku", ""},
        {"--product-sku", "X", "--server"},
        {"--product-sku", "X", "--affinity"},
        {"--server", "https://s", "--affinity", "a"},
        {"--", "--product-sku", "X"},
    };
    for (const auto& words : commandLines)
    {
        std::string label;
        for (const auto& w : words)
            label += "[" + w + "]";
        const VeloranTest::ChildResult run = VeloranTest::runProgramWithoutDisplay(kUpdater, words);
        EXPECT_EQ(run.status, 1) << label;
        EXPECT_EQ(run.output, kUsage) << label;
    }
}

// A good command line needs a display for the window: without one the run ends with 1.
TEST(UpdaterExecutable, GoodCommandLineWithoutDisplayEndsWithStatusOne)
{
    const VeloranTest::ChildResult run =
        VeloranTest::runProgramWithoutDisplay(kUpdater, {"foo", "--product-sku", "X", "--affinity", "a"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output.find("Usage:"), std::string::npos);
}
