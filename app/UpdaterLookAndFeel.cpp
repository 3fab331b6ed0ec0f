/*
 * Draws the updater's buttons, progress bar and window title bar on top of LookAndFeel_V3, and
 * builds the cross-shaped close button. drawProgressBar picks between two helpers. Progress
 * outside 0 to 1 gives moving diagonal stripes, while progress inside that range fills the bar and
 * hands the percentage to the two-tone text drawer. The title bar measures the bold title, adds
 * room for a scaled icon, limits the width to the space the buttons leave and centres the result
 * over the window. Highlighted and pressed buttons take lighter colours from highlighted, which
 * moves each channel toward white.
 */
#include "UpdaterLookAndFeel.h"

#include "UpdaterCloseButton.h"

#include <cmath>

namespace Veloran::Updater
{

namespace
{
constexpr float kCornerSize = 4.0f;
constexpr float kStripeOpacity = 0.85f;
constexpr float kCrossThickness = 0.168f;
// Heights of the progress percentage and of the title, relative to their area.
constexpr float kPercentageHeight = 0.45f;
constexpr float kTitleHeight = 0.4f;

juce::Font boldFont(float height)
{
    // Clamping keeps the font valid when the area's height is zero or negative.
    return juce::Font(juce::jlimit(0.1f, 10000.0f, height), juce::Font::bold);
}

juce::uint8 towardWhite(juce::uint8 channel)
{
    // The result is truncated: channel 0 gives 255 - 182.14, which is 72, and channel 255 stays
    // 255.
    return static_cast<juce::uint8>(255.0f - static_cast<float>(255 - channel) * UpdaterLookAndFeel::kHighlightShare);
}

// The busy state: diagonal stripes two bar-heights apart that move one pixel every 15 ms.
void drawBusyStripes(juce::Graphics& g, int width, int height, juce::Colour foreground)
{
    const int stripeWidth = 2 * height;
    if (width <= 0 || stripeWidth <= 0)
        return;
    // With a 20-pixel bar the stripes repeat every 40 pixels; at 45030 ms the offset is 3002 % 40
    // = 2, and it wraps back to 0 every 40 steps, so the pattern slides without a jump.
    const int position = static_cast<int>(juce::Time::getMillisecondCounter() / 15) % stripeWidth;
    const float stripe = static_cast<float>(stripeWidth);
    const float half = stripe * 0.5f;
    const float bottom = static_cast<float>(height);

    juce::Path stripes;
    // Starting at or left of 0 and running to width plus one stripe ensures that the slanted edges
    // cover both ends of the bar.
    for (float x = static_cast<float>(-position); x < static_cast<float>(width + stripeWidth); x += stripe)
        stripes.addQuadrilateral(x, 0.0f, x + half, 0.0f, x, bottom, x - half, bottom);

    // The stripes are filled from a plain foreground image at 0.85 opacity, so the background
    // shows faintly through them.
    juce::Image fill(juce::Image::ARGB, width, height, true);
    fill.clear(fill.getBounds(), foreground);
    g.setTiledImageFill(fill, 0, 0, kStripeOpacity);
    g.fillPath(stripes);
}

// The percentage over a partly filled bar: black where it lies on the filled part, white on
// the rest, each drawn through a clip so that a digit cut by the edge changes colour there.
void drawTwoTonePercentage(juce::Graphics& g, int width, int height, double progress, const juce::String& text)
{
    // The split point is truncated; a 200-pixel bar at 0.333 puts it at pixel 66.
    const int filled = static_cast<int>(width * progress);
    g.setFont(boldFont(kPercentageHeight * static_cast<float>(height)));
    {
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(0, 0, filled, height);
        g.setColour(juce::Colour(0xff000000));
        g.drawText(text, 0, 0, width, height, juce::Justification::centred, false);
    }
    {
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(filled, 0, static_cast<int>((1.0 - progress) * width), height);
        g.setColour(juce::Colour(0xffffffff));
        g.drawText(text, 0, 0, width, height, juce::Justification::centred, false);
    }
}
} // namespace

juce::Colour UpdaterLookAndFeel::highlighted(juce::Colour colour)
{
    return juce::Colour(towardWhite(colour.getRed()), towardWhite(colour.getGreen()), towardWhite(colour.getBlue()),
                        colour.getAlpha());
}

void UpdaterLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    const juce::Colour colour =
        shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown ? highlighted(backgroundColour) : backgroundColour;

    // Shrinking by one pixel and starting at 0.5 keeps the outline on pixel centres inside the
    // button; a button 1 pixel wide or narrower draws nothing.
    const float width = static_cast<float>(button.getWidth()) - 1.0f;
    const float height = static_cast<float>(button.getHeight()) - 1.0f;
    if (width <= 0.0f || height <= 0.0f)
        return;

    // A corner stays square where the button joins a neighbour on either of its edges.
    const bool left = button.isConnectedOnLeft();
    const bool right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop();
    const bool bottom = button.isConnectedOnBottom();
    juce::Path shape;
    // A corner is rounded only when the button is joined neither on that side nor on that edge;
    // for example, the top-left corner needs neither left nor top.
    shape.addRoundedRectangle(0.5f, 0.5f, width, height, kCornerSize, kCornerSize, !(left || top), !(right || top),
                              !(left || bottom), !(right || bottom));
    g.setColour(colour);
    g.fillPath(shape);
}

void UpdaterLookAndFeel::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                         double progress, const juce::String& textToShow)
{
    const juce::Colour background = bar.findColour(juce::ProgressBar::backgroundColourId);
    const juce::Colour foreground = bar.findColour(juce::ProgressBar::foregroundColourId);
    // The background is filled first in every case, so a bar with empty text still shows its
    // background.
    g.fillAll(background);

    // Written so that a NaN counts as busy too.
    if (!(progress >= 0.0 && progress <= 1.0))
    {
        drawBusyStripes(g, width, height, foreground);
        return;
    }
    // With an in-range value but no text, only the background is drawn.
    if (textToShow.isEmpty())
        return;
    g.setColour(foreground);
    // The filled width is truncated, so 0.5 of a 301-pixel bar fills 150 pixels.
    g.fillRect(0, 0, static_cast<int>(width * progress), height);
    drawTwoTonePercentage(g, width, height, progress, textToShow);
}

void UpdaterLookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                    int /*titleSpaceX*/, int titleSpaceW, const juce::Image* icon,
                                                    bool /*drawTitleTextOnLeft*/)
{
    const bool active = window.isActiveWindow();
    const juce::Colour background = window.getBackgroundColour();
    // An active window gets a slightly stronger contrast than an inactive one.
    g.setColour(background.contrasting(active ? 0.05f : 0.02f));
    g.fillRect(0, 0, w, h);

    const juce::Font font = boldFont(kTitleHeight * static_cast<float>(h));
    g.setFont(font);
    int textWidth = static_cast<int>(std::ceil(font.getStringWidthFloat(window.getName())));

    int iconWidth = 0;
    int iconHeight = 0;
    if (icon != nullptr && icon->getHeight() > 0)
    {
        // The icon is as tall as the font and keeps its aspect ratio; a 32 by 16 icon under a
        // 12-pixel font becomes 24 pixels wide, plus a 4-pixel gap.
        iconHeight = static_cast<int>(font.getHeight());
        iconWidth = icon->getWidth() * iconHeight / icon->getHeight();
        textWidth += iconWidth + 4;
    }
    // The title and icon together never take more than the space the title-bar buttons leave.
    textWidth = juce::jmin(titleSpaceW, textWidth);

    // Centred in the whole window, whatever room the title-bar buttons leave.
    int textX = (window.getWidth() - textWidth) / 2;
    if (iconWidth > 0)
    {
        // The icon is drawn at 0.6 opacity while the window is inactive.
        g.setOpacity(active ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, textX, (h - iconHeight) / 2, iconWidth, iconHeight, juce::RectanglePlacement::centred,
                          false);
        textX += iconWidth + 4;
        textWidth -= iconWidth + 4;
    }

    // A text colour set on the window or on this look-and-feel wins; otherwise the colour
    // contrasts with the background, more strongly when active.
    if (window.isColourSpecified(juce::DocumentWindow::textColourId)
        || isColourSpecified(juce::DocumentWindow::textColourId))
        g.setColour(window.findColour(juce::DocumentWindow::textColourId));
    else
        g.setColour(background.contrasting(active ? 0.7f : 0.4f));
    // A title too wide for the remaining width is cut short with an ellipsis.
    g.drawText(window.getName(), textX, 0, textWidth, h, juce::Justification::centredLeft, true);
}

juce::Button* UpdaterLookAndFeel::createDocumentWindowButton(int buttonType)
{
    // Only the close button is replaced; every other title-bar button comes from LookAndFeel_V3.
    if (buttonType != juce::DocumentWindow::closeButton)
        return LookAndFeel_V3::createDocumentWindowButton(buttonType);

    juce::Path cross;
    // Two diagonal strokes across a unit square make the cross, which the close button scales to
    // its own size when painting.
    cross.addLineSegment(juce::Line<float>(0.0f, 0.0f, 1.0f, 1.0f), kCrossThickness);
    cross.addLineSegment(juce::Line<float>(1.0f, 0.0f, 0.0f, 1.0f), kCrossThickness);
    return new UpdaterCloseButton(cross);
}

} // namespace Veloran::Updater
