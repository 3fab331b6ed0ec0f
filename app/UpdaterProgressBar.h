#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Veloran::Updater
{

// The panel's progress bar: a juce::ProgressBar, drawn by the look-and-feel like any other,
// but without the 30 Hz timer with which the framework's bar polls the value it is bound
// to. The window has it look at the value on each of its own ticks (update), and it asks
// for a repaint only when what it shows changes: the percentage text or the filled width in
// pixels, or, for the busy stripes, which move, on each tick. While a transfer stalls or
// trickles the bar then repaints seldom and adds no timer to the window's. The shown value
// follows a rise of the bound value at the framework's pace (0.0008 per millisecond) and
// any other change at once, as the framework's bar does.
//
// Threads: message thread only.
class UpdaterProgressBar : public juce::ProgressBar
{
public:
    explicit UpdaterProgressBar(double& progress);

    // Looks at the bound value at the millisecond counter's now; true when a repaint was
    // asked for.
    bool update(juce::uint32 now);
    bool update();
    // What the bar shows: 0 to 1, or a negative value for the busy stripes.
    double shownValue() const { return mShown; }

    void paint(juce::Graphics& g) override;

private:
    // The framework's bar starts its timer here.
    void visibilityChanged() override;
    // The percentage the bar writes over a value from 0 to 1; empty for the busy stripes.
    static juce::String textFor(double value);

    double& mProgress;
    double mShown;
    bool mUpdated = false;
    juce::uint32 mLastUpdate = 0;
};

} // namespace Veloran::Updater
