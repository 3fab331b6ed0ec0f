/*
 * Paints the close button's cross path, scaled to fit the button and centred in it, black or grey
 * depending on the pointer.
 */
#include "UpdaterCloseButton.h"

namespace Veloran::Updater
{

namespace
{
constexpr juce::uint32 kHighlightedColour = 0xff5f5f5f;
constexpr juce::uint32 kNormalColour = 0xff000000;
} // namespace

UpdaterCloseButton::UpdaterCloseButton(juce::Path shape) : juce::Button("close"), mShape(std::move(shape))
{
}

void UpdaterCloseButton::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const float cx = static_cast<float>(getWidth()) * 0.5f;
    const float cy = static_cast<float>(getHeight()) * 0.5f;
    // The cross spans 0.65 of half the shorter side, or 0.6 while pressed; a 20 by 30 button gives
    // cx 10, cy 15 and size 6.5.
    const float size = juce::jmin(cx, cy) * (shouldDrawButtonAsDown ? 0.6f : 0.65f);

    g.setColour(juce::Colour(shouldDrawButtonAsHighlighted ? kHighlightedColour : kNormalColour));

    const juce::Rectangle<float> bounds = mShape.getBounds();
    // A path with no width or height is drawn untransformed, which avoids dividing by zero below.
    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
    {
        g.fillPath(mShape);
        return;
    }
    // The larger side of the path's bounds is mapped to 1.1 times size; with size 6.5 and a side
    // of 1.0 the scale is 7.15.
    const float scale = 1.1f * size / juce::jmax(bounds.getWidth(), bounds.getHeight());
    g.fillPath(mShape, juce::AffineTransform::translation(-bounds.getCentreX(), -bounds.getCentreY())
                           .scaled(scale)
                           .translated(cx, cy));
}

} // namespace Veloran::Updater
