/*
 * Turns the process's argument vector into words and runs them through a small state machine that
 * fills the SKU, server, affinity and relaunch fields of a CommandLine. wordsOf skips the program
 * name, and parse then walks the words once. An option word switches to a state that takes the
 * very next word as its value. The word "--" switches for good into collecting quoted relaunch
 * words. parse succeeds only when no option is left waiting for its value and a non-empty SKU was
 * read.
 */
#include "CommandLine.h"

#include <ostream>

namespace Veloran::Updater
{

std::vector<std::string> CommandLine::wordsOf(int argc, const char* const* argv)
{
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i)
        words.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return words;
}

bool CommandLine::parse(const std::vector<std::string>& words)
{
    State state = State::ExpectOption;
    for (const std::string& word : words)
    {
        switch (state)
        {
        case State::ExpectOption:
            if (word == "--product-sku")
                state = State::ExpectSku;
            else if (word == "--server")
                state = State::ExpectServer;
            else if (word == "--affinity")
                state = State::ExpectAffinity;
            else if (word == "--")
                state = State::Relaunch;
            // Any other word is ignored, so that a caller may pass options of a newer version.
            break;
        case State::ExpectSku:
            // Taken as the value even when it looks like an option.
            mSku = word;
            state = State::ExpectOption;
            break;
        case State::ExpectServer:
            // A repeated option overwrites the earlier value, so the last one wins.
            mServer = word;
            state = State::ExpectOption;
            break;
        case State::ExpectAffinity:
            mAffinity = word;
            state = State::ExpectOption;
            break;
        // This state is never left, so "--", option names and empty words after the first "--" all
        // become relaunch words.
        case State::Relaunch:
            mRelaunchArguments.push_back(quoted(word));
            break;
        }
    }
    const bool valueMissing =
        state == State::ExpectSku || state == State::ExpectServer || state == State::ExpectAffinity;
    // For example, "--server x" alone fails because the SKU stays empty, and "--product-sku" as
    // the last word fails because its value never came.
    return !valueMissing && !mSku.empty();
}

std::string CommandLine::quoted(const std::string& word)
{
    if (word.empty())
        return "\"\"";
    std::string result;
    result.reserve(word.size() + 2);
    // Only the missing side gets a quote, so abc becomes "abc" and a word already starting with a
    // quote keeps that one quote.
    if (word.front() != '"')
        result += '"';
    result += word;
    if (word.back() != '"')
        result += '"';
    return result;
}

void CommandLine::printUsage(std::ostream& out)
{
    out << kUsageLine << '\n' << kExampleLine << '\n';
    out.flush();
}

} // namespace Veloran::Updater
