// A bare JUCE window of the updater's size that does nothing until it is ended (by a signal):
// what the framework alone costs while the updater waits. The window's peer repaints on the
// display's refresh, and where the display reports no refresh rate, as Xvfb does, JUCE uses
// 100 Hz. run_bench.sh measures its share of a core beside the updater's.
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{

class IdleWindowApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "IdleWindowBench"; }
    const juce::String getApplicationVersion() override { return "1"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise(const juce::String&) override
    {
        mWindow = std::make_unique<juce::DocumentWindow>("Auto Update", juce::Colours::lightgrey,
                                                         juce::DocumentWindow::closeButton);
        mWindow->setUsingNativeTitleBar(false);
        mWindow->setTitleBarHeight(46);
        mWindow->centreWithSize(500, 166);
        mWindow->setVisible(true);
    }

    void shutdown() override { mWindow.reset(); }

private:
    std::unique_ptr<juce::DocumentWindow> mWindow;
};

} // namespace

START_JUCE_APPLICATION(IdleWindowApplication)
