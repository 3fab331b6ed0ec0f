#pragma once

#include "UpdaterProgressBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace Veloran::Updater
{

// The content of the updater window: a one-line message above a progress bar, and the
// "Launch Installer" and "Quit" buttons, which take the bar's place once an install has
// failed. It only shows what the window tells it and passes the button clicks on. Message
// thread only.
class UpdaterPanel : public juce::Component, public juce::Button::Listener
{
public:
    static constexpr float kMessageFontHeight = 20.0f;

    UpdaterPanel();
    ~UpdaterPanel() override;

    UpdaterPanel(const UpdaterPanel&) = delete;
    UpdaterPanel& operator=(const UpdaterPanel&) = delete;

    void resized() override;
    void buttonClicked(juce::Button* button) override;

    // Shows a status line; the texts are plain 7-bit ASCII.
    void setMessage(const std::string& text);
    // The install failed: the bar goes and the two buttons take its place.
    void showInstallFailed();

    // What the bar shows: 0 to 1, or a negative value for the busy stripes. The bar reads it
    // when the window ticks (UpdaterProgressBar::update).
    double mProgressValue = 0.0;
    juce::Label mMessageLabel{"message", {}};
    UpdaterProgressBar mProgressBar{mProgressValue};
    juce::TextButton mLaunchButton{"Launch Installer"};
    juce::TextButton mQuitButton{"Quit"};

    std::function<void()> onLaunchInstaller;
    std::function<void()> onQuit;
};

} // namespace Veloran::Updater
