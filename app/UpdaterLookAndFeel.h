#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Veloran::Updater
{

// The program's drawing style: flat rounded buttons, a flat title bar with the title bold
// and centred over the whole window, a plain cross as close button, and a progress bar
// whose percentage is drawn in two tones and whose busy state is a band of moving stripes.
// Everything else is drawn as LookAndFeel_V3 draws it. Used on the message thread only; the
// application object owns it and makes it the framework's default.
class UpdaterLookAndFeel : public juce::LookAndFeel_V3
{
public:
    // Highlighted and pressed buttons take their colour this much closer to white: each
    // channel keeps this share of its distance to 255.
    static constexpr float kHighlightShare = 0.71428573f;

    UpdaterLookAndFeel() = default;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                         const juce::String& textToShow) override;
    void drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton(int buttonType) override;

    // The colour of a highlighted or pressed button: red, green and blue moved toward
    // white, alpha unchanged.
    static juce::Colour highlighted(juce::Colour colour);
};

} // namespace Veloran::Updater
