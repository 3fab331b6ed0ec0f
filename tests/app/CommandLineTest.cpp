/*
 * Checks CommandLine's parsing against a table of word lists. Each case runs a fresh CommandLine
 * through parse, then compares its result and the four fields it fills with the row's
 * expectations. A second test checks that wordsOf drops argv[0] and keeps the other words byte for
 * byte, empty ones included.
 */
#include "CommandLine.h"

#include <gtest/gtest.h>

#include <sstream>

using Veloran::Updater::CommandLine;

namespace
{
// One row gives the words after the program name and whether parse is to succeed. It also gives
// the sku, server, affinity and relaunch words expected afterwards, with the relaunch words
// written as they are stored, wrapped in double quotes.
struct Case
{
    const char* label;
    std::vector<std::string> words;
    bool ok;
    std::string sku;
    std::string server;
    std::string affinity;
    std::vector<std::string> relaunch;
};
} // namespace

TEST(CommandLine, StateMachine)
{
    // Failing rows still expect the fields set before the failure: "server without value" keeps
    // sku X, and "sku after --" keeps its relaunch words. In "quoting", a word already in quotes
    // stays as it is, and so does a lone quote. A half-quoted word gets its missing quote, and ""
    // becomes "\"\"".
    const Case cases[] = {
        {"no words", {}, false, "", "", "", {}},
        {"only unknown words", {"foo", "bar"}, false, "", "", "", {}},
        {"sku without value", {"--product-sku"}, false, "", "", "", {}},
        {"empty sku", {"--product-sku", ""}, false, "", "", "", {}},
        {"server without value", {"--product-sku", "X", "--server"}, false, "X", "", "", {}},
        {"affinity without value", {"--product-sku", "X", "--affinity"}, false, "X", "", "", {}},
        {"sku after --", {"--", "--product-sku", "X"}, false, "", "", "", {"\"--product-sku\"", "\"X\""}},
        {"all options", {"--product-sku", "X", "--server", "https://s", "--affinity", "staging"}, true, "X",
         "https://s", "staging", {}},
        {"later sku wins", {"--product-sku", "A", "--product-sku", "B"}, true, "B", "", "", {}},
        {"sku that looks like an option", {"--product-sku", "--server"}, true, "--server", "", "", {}},
        {"words before options ignored", {"foo", "--product-sku", "X", "-x"}, true, "X", "", "", {}},
        {"case-sensitive options", {"--Product-Sku", "Y", "--product-sku", "X", "--SERVER", "s"}, true, "X", "", "", {}},
        {"-- as last word", {"--product-sku", "X", "--"}, true, "X", "", "", {}},
        {"everything after -- is relaunch", {"--product-sku", "X", "--", "a", "--", "b", "--server", "s"}, true, "X",
         "", "", {"\"a\"", "\"--\"", "\"b\"", "\"--server\"", "\"s\""}},
        {"quoting", {"--product-sku", "X", "--", "\"/A/My App\"", "", "\"", "\"left", "right\"", "a b"}, true, "X", "",
         "", {"\"/A/My App\"", "\"\"", "\"", "\"left\"", "\"right\"", "\"a b\""}},
    };
    for (const Case& c : cases)
    {
        // A new CommandLine for each row, so no field carries over from the row before.
        CommandLine commandLine;
        EXPECT_EQ(commandLine.parse(c.words), c.ok) << c.label;
        EXPECT_EQ(commandLine.mSku, c.sku) << c.label;
        EXPECT_EQ(commandLine.mServer, c.server) << c.label;
        EXPECT_EQ(commandLine.mAffinity, c.affinity) << c.label;
        EXPECT_EQ(commandLine.mRelaunchArguments, c.relaunch) << c.label;
    }
}

TEST(CommandLine, WordsOfLeavesOutTheProgramNameAndKeepsBytes)
{
    // The argc of 4 counts the program name; the nullptr ends argv. The byte 0xff is never valid
    // UTF-8, so equality shows the bytes are kept unconverted.
    const char* argv[] = {"updater", "--product-sku", "\xff\xfe", "", nullptr};
    EXPECT_EQ(CommandLine::wordsOf(4, argv), (std::vector<std::string>{"--product-sku", "\xff\xfe", ""}));
}
