/*
 * Wraps the framework's progress bar so that it paints a separately kept shown value that eases
 * toward the shared progress variable. Each window tick calls update, which advances the shown
 * value by at most 0.0008 per elapsed millisecond while it rises. update repaints only when the
 * visible text, the fill width or the busy state changes, or always while busy so the stripes keep
 * moving. paint draws the shown value through the look-and-feel.
 */
#include "UpdaterProgressBar.h"

namespace Veloran::Updater
{

namespace
{
// How fast the shown value may rise, per millisecond: the framework's bar's pace.
constexpr double kRisePerMillisecond = 0.0008;

bool determinate(double value)
{
    return value >= 0.0 && value <= 1.0;
}
} // namespace

UpdaterProgressBar::UpdaterProgressBar(double& progress)
    : juce::ProgressBar(progress), mProgress(progress), mShown(juce::jlimit(0.0, 1.0, progress))
{
}

juce::String UpdaterProgressBar::textFor(double value)
{
    return determinate(value) ? juce::String(juce::roundToInt(value * 100.0)) + "%" : juce::String();
}

bool UpdaterProgressBar::update()
{
    return update(juce::Time::getMillisecondCounter());
}

bool UpdaterProgressBar::update(juce::uint32 now)
{
    double next = mProgress;
    // The first look shows the value as it is.
    if (mUpdated && determinate(next) && determinate(mShown) && next > mShown && next < 1.0)
        next = juce::jmin(mShown + kRisePerMillisecond * static_cast<double>(now - mLastUpdate), next);
    mUpdated = true;
    mLastUpdate = now;

    const bool busy = !determinate(next);
    const int width = getWidth();
    const bool changed = busy != !determinate(mShown) || textFor(next) != textFor(mShown)
                         || static_cast<int>(width * next) != static_cast<int>(width * mShown);
    mShown = next;
    // While busy the method always repaints, because the stripes move with time even when the
    // value does not.
    if (!busy && !changed)
        return false;
    repaint();
    return true;
}

void UpdaterProgressBar::paint(juce::Graphics& g)
{
    getLookAndFeel().drawProgressBar(g, *this, getWidth(), getHeight(), mShown, textFor(mShown));
}

void UpdaterProgressBar::visibilityChanged()
{
}

} // namespace Veloran::Updater
