#pragma once

#include "UpdaterLookAndFeel.h"
#include "UpdaterWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

namespace Veloran::Updater
{

// The GUI application object, created by the framework's runner. All of it runs on the main
// thread, which is the framework's message thread: initialise reads the command line and
// starts the update, shutdown decides the relaunch that the entry point then performs.
class JUCEUpdaterApplication : public juce::JUCEApplication
{
public:
    JUCEUpdaterApplication() = default;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;

    // The words of the process's command line, the program name left out. The entry point
    // gives them before the runner starts, because the framework's own copy is re-encoded
    // text and the relaunch arguments must reach the product byte for byte.
    static void setCommandLineWords(std::vector<std::string> words);

    // Ends the message loop; the process then exits with the given status unless a
    // relaunch replaces it.
    static void quitWithStatus(int status);

    // The creation hook handed to the framework's runner.
    static juce::JUCEApplicationBase* create();

private:
    std::unique_ptr<UpdaterWindow> mWindow;
    std::unique_ptr<UpdaterLookAndFeel> mLookAndFeel;
};

} // namespace Veloran::Updater
