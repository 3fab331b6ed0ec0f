#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Veloran::Updater
{

// The title bar's close button: a plain cross, black, grey while the pointer is over it,
// slightly smaller while pressed. Message thread only.
class UpdaterCloseButton : public juce::Button
{
public:
    explicit UpdaterCloseButton(juce::Path shape);

    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Path mShape;
};

} // namespace Veloran::Updater
