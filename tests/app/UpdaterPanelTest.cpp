#include "UpdaterPanel.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
using Veloran::Updater::UpdaterPanel;

struct LayoutCase
{
    int w;
    int h;
    juce::Rectangle<int> label;
    juce::Rectangle<int> bar;
    juce::Rectangle<int> launch;
    juce::Rectangle<int> quit;
};
} // namespace

TEST(UpdaterPanel, LaysOutItsChildrenForTheGivenSize)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const LayoutCase cases[] = {
        // The window's own size: the buttons lie over the bar's place.
        {500, 120, {0, 0, 500, 60}, {25, 55, 450, 40}, {70, 65, 110, 30}, {320, 65, 110, 30}},
        // A low panel: the bar takes half the height; odd sizes round toward zero.
        {301, 61, {0, 0, 301, 30}, {25, 6, 251, 30}, {20, 6, 110, 30}, {170, 6, 110, 30}},
    };
    for (const LayoutCase& c : cases)
    {
        UpdaterPanel panel;
        panel.setBounds(0, 0, c.w, c.h);
        EXPECT_EQ(panel.mMessageLabel.getBounds(), c.label) << c.w << "x" << c.h;
        EXPECT_EQ(panel.mProgressBar.getBounds(), c.bar) << c.w << "x" << c.h;
        EXPECT_EQ(panel.mLaunchButton.getBounds(), c.launch) << c.w << "x" << c.h;
        EXPECT_EQ(panel.mQuitButton.getBounds(), c.quit) << c.w << "x" << c.h;
        EXPECT_FLOAT_EQ(panel.mMessageLabel.getFont().getHeight(), 20.0f);
    }
}

TEST(UpdaterPanel, AFailedInstallSwapsTheBarForTheTwoButtons)
{
    juce::ScopedJuceInitialiser_GUI juce;
    UpdaterPanel panel;
    EXPECT_EQ(panel.getName(), "main");
    EXPECT_TRUE(panel.mProgressBar.isVisible());
    EXPECT_FALSE(panel.mLaunchButton.isVisible());
    EXPECT_FALSE(panel.mQuitButton.isVisible());

    panel.setMessage("Downloading latest version...");
    EXPECT_EQ(panel.mMessageLabel.getText(), "Downloading latest version...");

    panel.showInstallFailed();
    EXPECT_EQ(panel.mMessageLabel.getText(), "Install failed.");
    EXPECT_FALSE(panel.mProgressBar.isVisible());
    EXPECT_TRUE(panel.mLaunchButton.isVisible());
    EXPECT_TRUE(panel.mQuitButton.isVisible());
    EXPECT_EQ(panel.mLaunchButton.getButtonText(), "Launch Installer");
    EXPECT_EQ(panel.mQuitButton.getButtonText(), "Quit");
}
