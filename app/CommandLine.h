#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace Veloran::Updater
{

// Reads the updater's command line:
//   --product-sku SKU [--server URL] [--affinity AFFINITY] [-- RELAUNCH_ARG ...]
// Words are compared exactly; unrecognised words before "--" are ignored. Every word after
// "--" belongs to the relaunch command and is kept wrapped in double quotes. Runs on the
// main thread, before the first window exists.
class CommandLine
{
public:
    enum class State : int
    {
        ExpectOption = 0,
        ExpectSku = 1,
        ExpectServer = 2,
        ExpectAffinity = 3,
        Relaunch = 4,
    };

    static constexpr const char* kUsageLine =
        "Usage: updater --product-sku SKU [--server URL] [--affinity AFFINITY] [-- RELAUNCH_ARG [RELAUNCH_ARG ...]]";
    static constexpr const char* kExampleLine =
        "Example: updater --product-sku myproduct --affinity staging -- \"/Application/Veloran/My Product.app\" myarg1 myarg2";

    // The words of an argument vector, the program name left out, as the bytes given.
    static std::vector<std::string> wordsOf(int argc, const char* const* argv);

    // Parses the words (the program name left out). Returns false when an option lacks its
    // value or the SKU is missing or empty; the fields then hold what was read so far.
    bool parse(const std::vector<std::string>& words);

    // Wraps a relaunch word in double quotes, adding a quote only where the word does not
    // already have one; an empty word becomes two quotes.
    static std::string quoted(const std::string& word);

    // Writes the two usage lines, each followed by a line end.
    static void printUsage(std::ostream& out);

    std::string mSku;
    std::string mServer;
    std::string mAffinity;
    std::vector<std::string> mRelaunchArguments;
};

} // namespace Veloran::Updater
