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

// The bar has no timer of its own: each tick of the window shows it the bound value, and it
// repaints only when what it shows changes (text or filled pixels), or to move the busy
// stripes. A rise is shown at the framework's pace, 0.0008 per millisecond.
TEST(UpdaterPanel, TheBarRepaintsOnlyWhatChanges)
{
    juce::ScopedJuceInitialiser_GUI juce;
    double value = 0.0;
    Veloran::Updater::UpdaterProgressBar bar(value);
    bar.setBounds(0, 0, 450, 40);
    const struct
    {
        const char* name;
        double value;
        juce::uint32 now;
        bool repaint;
        double shown;
    } steps[] = {
        {"first look, nothing to show", 0.0, 1000, false, 0.0},
        {"a rise shows at its pace", 0.5, 1100, true, 0.08},
        {"and then in full", 0.5, 2100, true, 0.5},
        {"no change", 0.5, 2150, false, 0.5},
        {"a change that moves no pixel and no text", 0.5005, 2200, false, 0.5005},
        {"busy", -1.0, 2250, true, -1.0},
        {"busy stripes move on every tick", -1.0, 2300, true, -1.0},
        {"from busy at once", 0.3, 2350, true, 0.3},
        {"down at once", 0.2, 2400, true, 0.2},
        {"full at once", 1.0, 2450, true, 1.0},
        {"full, no change", 1.0, 2500, false, 1.0},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE(step.name);
        value = step.value;
        EXPECT_EQ(bar.update(step.now), step.repaint);
        EXPECT_DOUBLE_EQ(bar.shownValue(), step.shown);
    }
}
