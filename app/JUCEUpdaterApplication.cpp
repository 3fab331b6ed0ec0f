#include "JUCEUpdaterApplication.h"

#include "CommandLine.h"
#include "Relaunch.h"

#include "platform/DisplayCheck.h"

#include <iostream>

namespace Veloran::Updater
{

namespace
{
constexpr juce::uint32 kProgressBarColour = 0xff00bcfa;

std::vector<std::string>& commandLineWords()
{
    static std::vector<std::string> words;
    return words;
}
} // namespace

const juce::String JUCEUpdaterApplication::getApplicationName()
{
    return "Updater";
}

const juce::String JUCEUpdaterApplication::getApplicationVersion()
{
    return "2.13.0.3440";
}

bool JUCEUpdaterApplication::moreThanOneInstanceAllowed()
{
    return true;
}

void JUCEUpdaterApplication::anotherInstanceStarted(const juce::String&)
{
}

void JUCEUpdaterApplication::setCommandLineWords(std::vector<std::string> words)
{
    commandLineWords() = std::move(words);
}

void JUCEUpdaterApplication::quitWithStatus(int status)
{
    exitStatus = status;
    quit();
}

juce::JUCEApplicationBase* JUCEUpdaterApplication::create()
{
    return new JUCEUpdaterApplication();
}

void JUCEUpdaterApplication::initialise(const juce::String&)
{
    // The command line is read before anything opens a display, so that the usage text
    // comes on a machine without one too.
    CommandLine commandLine;
    if (!commandLine.parse(commandLineWords()))
    {
        CommandLine::printUsage(std::cout);
        quitWithStatus(1);
        return;
    }
    relaunchArguments = commandLine.mRelaunchArguments;

    // Without a display the framework would crash making the window: say so and stop.
    if (!Platform::displayAvailable())
    {
        std::cerr << "Error: no display is available, the updater window cannot be shown" << std::endl;
        quitWithStatus(1);
        return;
    }

    auto lookAndFeel = std::make_unique<UpdaterLookAndFeel>();
    lookAndFeel->setColour(juce::ProgressBar::foregroundColourId, juce::Colour(kProgressBarColour));
    mLookAndFeel = std::move(lookAndFeel);
    juce::LookAndFeel::setDefaultLookAndFeel(mLookAndFeel.get());

    mWindow = std::make_unique<UpdaterWindow>(commandLine.mSku, commandLine.mServer, commandLine.mAffinity);
    mWindow->startUpdate();
}

void JUCEUpdaterApplication::shutdown()
{
    if (mWindow != nullptr)
    {
        applyWindowOutcome(mWindow->mRelaunchProduct, mWindow->mUpdateInstalled);
        mWindow.reset();
    }
    // Only a run that got as far as installing the look-and-feel clears it: reaching the
    // framework's desktop after the usage text would connect to a display for nothing.
    if (mLookAndFeel != nullptr)
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

} // namespace Veloran::Updater
