#include "UpdaterPanel.h"

namespace Veloran::Updater
{

UpdaterPanel::UpdaterPanel() : juce::Component("main")
{
    mMessageLabel.setJustificationType(juce::Justification::centred);
    mMessageLabel.setFont(juce::Font(kMessageFontHeight));
    addAndMakeVisible(mMessageLabel);
    addAndMakeVisible(mProgressBar);

    // The buttons are only wanted after a failed install.
    addChildComponent(mLaunchButton);
    addChildComponent(mQuitButton);
    mLaunchButton.addListener(this);
    mQuitButton.addListener(this);
}

UpdaterPanel::~UpdaterPanel()
{
    mLaunchButton.removeListener(this);
    mQuitButton.removeListener(this);
}

void UpdaterPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int barHeight = juce::jmin(h / 2, 40);

    mMessageLabel.setFont(juce::Font(kMessageFontHeight));
    mMessageLabel.setBounds(0, 0, w, h / 2);
    mProgressBar.setBounds(25, h - barHeight - 25, w - 50, barHeight);
    // The buttons lie over the bar's place; they are shown only once the bar is hidden.
    mLaunchButton.setBounds(w / 4 - 55, h - 55, 110, 30);
    mQuitButton.setBounds(3 * w / 4 - 55, h - 55, 110, 30);
}

void UpdaterPanel::buttonClicked(juce::Button* button)
{
    if (button == &mLaunchButton && onLaunchInstaller)
        onLaunchInstaller();
    else if (button == &mQuitButton && onQuit)
        onQuit();
}

void UpdaterPanel::setMessage(const std::string& text)
{
    mMessageLabel.setText(juce::String(text.c_str()), juce::dontSendNotification);
}

void UpdaterPanel::showInstallFailed()
{
    setMessage("Install failed.");
    mProgressBar.setVisible(false);
    mLaunchButton.setVisible(true);
    // No install runs any more: the user may start one.
    mLaunchButton.setEnabled(true);
    mQuitButton.setVisible(true);
}

} // namespace Veloran::Updater
