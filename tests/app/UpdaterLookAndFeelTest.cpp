/*
 * Checks the updater's look-and-feel by drawing into off-screen ARGB images and counting pixels:
 * button backgrounds, the progress bar when filled and when striped, the centred window title and
 * the close button's cross. The helpers compare colours channel by channel within a tolerance,
 * count matches in a row or a rectangle, and find the horizontal span that differs from the
 * top-left pixel. The fixture sets up the framework's GUI state before each test and owns one
 * look-and-feel that a test's drawing calls share.
 */
#include "UpdaterCloseButton.h"
#include "UpdaterLookAndFeel.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace
{
using Veloran::Updater::UpdaterLookAndFeel;

// The bar colours set on each progress bar, so fill, gaps and the stripe blend can be matched
// pixel for pixel.
constexpr juce::uint32 kForeground = 0xff00bcfa;
constexpr juce::uint32 kBackground = 0xff404040;

// Components need the framework's message manager; drawing into an image needs no display.
class LookAndFeelTest : public ::testing::Test
{
protected:
    // Declared before mLookAndFeel, so it is constructed first and destroyed last.
    juce::ScopedJuceInitialiser_GUI mJuce;
    UpdaterLookAndFeel mLookAndFeel;
};

// True when each of the four channels differs by at most tolerance; a tolerance of 0 demands an
// exact match.
bool near(juce::Colour a, juce::Colour b, int tolerance = 8)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance
           && std::abs(a.getBlue() - b.getBlue()) <= tolerance && std::abs(a.getAlpha() - b.getAlpha()) <= tolerance;
}

// Counts the pixels in row y from fromX up to, but not including, toX that are near colour; fromX
// 0 and toX 450 check 450 pixels.
int countInRow(const juce::Image& image, int y, juce::Colour colour, int fromX, int toX)
{
    int count = 0;
    for (int x = fromX; x < toX; ++x)
        count += near(image.getPixelAt(x, y), colour) ? 1 : 0;
    return count;
}

// The right and bottom edges of area are excluded, the same way as in countInRow.
int countIn(const juce::Image& image, juce::Rectangle<int> area, const std::function<bool(juce::Colour)>& wanted)
{
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += wanted(image.getPixelAt(x, y)) ? 1 : 0;
    return count;
}

// The horizontal extent of the pixels that differ from the first pixel of the image.
juce::Range<int> drawnColumns(const juce::Image& image)
{
    // The top-left pixel stands for the background, so a drawing that reaches that corner would
    // shrink the span it finds.
    const juce::Colour blank = image.getPixelAt(0, 0);
    // If no pixel differs, first stays at the width and last at -1, giving no usable span.
    int first = image.getWidth();
    int last = -1;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (!near(image.getPixelAt(x, y), blank, 40))
            {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    // The end is one past the rightmost drawn column, so the length is last - first + 1.
    return {first, last + 1};
}
} // namespace

TEST(UpdaterLookAndFeelColours, HighlightMovesEachChannelTowardWhiteAndKeepsAlpha)
{
    struct Case
    {
        juce::uint32 in;
        juce::uint32 out;
    };
    const Case cases[] = {
        {0xff000000, 0xff484848}, // 255 - 255 * 0.71428573 = 72.86, truncated
        {0xffffffff, 0xffffffff},
        {0x80ff0000, 0x80ff4848},
        {0xff00bcfa, 0xff48cffb}, // 188 -> 207, 250 -> 251
    };
    for (const Case& c : cases)
        EXPECT_EQ(UpdaterLookAndFeel::highlighted(juce::Colour(c.in)).getARGB(), c.out) << std::hex << c.in;
}

TEST_F(LookAndFeelTest, ButtonBackgroundIsRoundedExceptWhereConnected)
{
    juce::TextButton button("b");
    // The bounds match the 110 by 30 image, so the centre (55, 15) lies well inside the fill.
    button.setBounds(0, 0, 110, 30);
    const juce::Colour red(0xffff0000);

    const auto render = [&](bool highlighted) {
        // Each call draws on a fresh transparent image, so pixels the background leaves alone keep
        // alpha 0.
        juce::Image image(juce::Image::ARGB, 110, 30, true);
        juce::Graphics g(image);
        mLookAndFeel.drawButtonBackground(g, button, red, highlighted, false);
        return image;
    };

    juce::Image plain = render(false);
    EXPECT_TRUE(near(plain.getPixelAt(55, 15), red, 0));
    EXPECT_LT(plain.getPixelAt(1, 1).getAlpha(), 128) << "rounded corner";
    EXPECT_EQ(plain.getPixelAt(109, 29).getAlpha(), 0) << "the last row and column stay clear";
    EXPECT_TRUE(near(render(true).getPixelAt(55, 15), UpdaterLookAndFeel::highlighted(red), 0));

    // Connecting the left edge must square only the left corners; the right corner near (108, 1)
    // must stay rounded.
    button.setConnectedEdges(juce::Button::ConnectedOnLeft);
    juce::Image connected = render(false);
    EXPECT_EQ(connected.getPixelAt(1, 1).getAlpha(), 255) << "square where connected";
    EXPECT_LT(connected.getPixelAt(108, 1).getAlpha(), 128) << "still rounded on the right";

    // Sizes one pixel wide or one pixel high must draw nothing: every pixel of the image keeps
    // alpha 0.
    for (auto size : {juce::Point<int>(1, 30), juce::Point<int>(110, 1)})
    {
        button.setBounds(0, 0, size.x, size.y);
        juce::Image image(juce::Image::ARGB, 110, 30, true);
        juce::Graphics g(image);
        mLookAndFeel.drawButtonBackground(g, button, red, false, false);
        EXPECT_EQ(countIn(image, image.getBounds(), [](juce::Colour c) { return c.getAlpha() != 0; }), 0);
    }
}

TEST_F(LookAndFeelTest, HalfProgressFillsHalfTheBarWithTwoTonePercentage)
{
    double value = 0.5;
    juce::ProgressBar bar(value);
    bar.setColour(juce::ProgressBar::foregroundColourId, juce::Colour(kForeground));
    bar.setColour(juce::ProgressBar::backgroundColourId, juce::Colour(kBackground));

    // A width of 450 makes half progress exactly 225 filled columns.
    juce::Image image(juce::Image::ARGB, 450, 40, true);
    {
        juce::Graphics g(image);
        mLookAndFeel.drawProgressBar(g, bar, 450, 40, 0.5, "50%");
    }
    // A row above the text: exactly the first 225 pixels are filled.
    EXPECT_EQ(countInRow(image, 2, juce::Colour(kForeground), 0, 450), 225);
    // The edge of the fill falls between columns 224 and 225, with no blended pixel in between.
    EXPECT_TRUE(near(image.getPixelAt(224, 2), juce::Colour(kForeground), 0));
    EXPECT_TRUE(near(image.getPixelAt(225, 2), juce::Colour(kBackground), 0));

    // The text straddles the middle: black on the filled side, white on the other, never
    // the other way round.
    const auto dark = [](juce::Colour c) { return c.getRed() < 40 && c.getGreen() < 40 && c.getBlue() < 40; };
    const auto light = [](juce::Colour c) { return c.getRed() > 215 && c.getGreen() > 215 && c.getBlue() > 215; };
    // The thresholds 40 and 215 on each channel pick out text pixels and not the bar colours.
    EXPECT_GT(countIn(image, {0, 0, 225, 40}, dark), 20);
    EXPECT_GT(countIn(image, {225, 0, 225, 40}, light), 20);
    EXPECT_EQ(countIn(image, {0, 0, 225, 40}, light), 0);
    EXPECT_EQ(countIn(image, {225, 0, 225, 40}, dark), 0);
}

TEST_F(LookAndFeelTest, OutOfRangeProgressDrawsStripesWithoutText)
{
    double value = -1.0;
    juce::ProgressBar bar(value);
    bar.setColour(juce::ProgressBar::foregroundColourId, juce::Colour(kForeground));
    bar.setColour(juce::ProgressBar::backgroundColourId, juce::Colour(kBackground));

    // Below 0, above 1 and NaN must all draw the busy stripes, and the text argument must not
    // appear.
    for (double progress : {-1.0, 1.5, std::nan("")})
    {
        juce::Image image(juce::Image::ARGB, 450, 40, true);
        {
            juce::Graphics g(image);
            mLookAndFeel.drawProgressBar(g, bar, 450, 40, progress, "ignored");
        }
        // A stripe pixel is the background blended 85% of the way toward the foreground.
        const juce::Colour stripe = juce::Colour(kBackground).interpolatedWith(juce::Colour(kForeground), 0.85f);
        // Row 20 is the vertical middle of the 40-pixel bar.
        const int stripes = countInRow(image, 20, stripe, 0, 450);
        const int gaps = countInRow(image, 20, juce::Colour(kBackground), 0, 450);
        // Stripes and gaps alternate every 40 pixels, each half of the 80-pixel period.
        EXPECT_NEAR(stripes, 225, 30) << progress;
        EXPECT_NEAR(gaps, 225, 30) << progress;
        // Pixels this dark or this bright would mean text was drawn.
        const auto textLike = [](juce::Colour c) { return c.getBrightness() < 0.1f || c.getBrightness() > 0.95f; };
        EXPECT_EQ(countIn(image, image.getBounds(), textLike), 0) << progress;
    }
}

TEST_F(LookAndFeelTest, TitleIsCentredInTheWholeWindowAndCutToItsSpace)
{
    // The last argument keeps the window off the desktop, so no display is needed.
    juce::DocumentWindow window("Auto Update", juce::Colour(0xfff7f7f7), juce::DocumentWindow::closeButton, false);
    window.setLookAndFeel(&mLookAndFeel);
    window.setSize(500, 166);

    // Draws the title bar of a 500 by 46 window for the given title-space x and width; the final
    // true is the flag for drawing the title at the left.
    const auto render = [&](int titleSpaceX, int titleSpaceW) {
        juce::Image image(juce::Image::ARGB, 500, 46, true);
        juce::Graphics g(image);
        mLookAndFeel.drawDocumentWindowTitleBar(window, g, 500, 46, titleSpaceX, titleSpaceW, nullptr, true);
        return image;
    };

    // The title space lies well to the right and the left-draw flag is set: the title is
    // still centred over the window.
    const juce::Range<int> columns = drawnColumns(render(300, 200));
    ASSERT_GT(columns.getLength(), 20);
    EXPECT_NEAR(columns.getStart() + columns.getLength() / 2, 250, 3);

    window.setName("A title much too long for the little room the title bar leaves it");
    const juce::Range<int> cut = drawnColumns(render(0, 120));
    // Cut with an ellipsis inside its 120 pixels, which start at (500 - 120) / 2.
    EXPECT_GE(cut.getStart(), 189);
    EXPECT_LE(cut.getEnd(), 311);
    // More than 60 drawn columns show the title was shortened, not dropped.
    EXPECT_GT(cut.getLength(), 60);
    // Detaches the look-and-feel from the window before the window goes out of scope.
    window.setLookAndFeel(nullptr);
}

TEST_F(LookAndFeelTest, CloseButtonIsACrossThatGreysOnHoverAndShrinksWhenPressed)
{
    // The returned button is owned here through the unique_ptr.
    std::unique_ptr<juce::Button> button(mLookAndFeel.createDocumentWindowButton(juce::DocumentWindow::closeButton));
    ASSERT_NE(dynamic_cast<Veloran::Updater::UpdaterCloseButton*>(button.get()), nullptr);
    EXPECT_EQ(button->getName(), "close");
    button->setBounds(0, 0, 80, 80);

    const auto render = [&](bool highlighted, bool pressed) {
        juce::Image image(juce::Image::ARGB, 80, 80, true);
        juce::Graphics g(image);
        static_cast<Veloran::Updater::UpdaterCloseButton*>(button.get())->paintButton(g, highlighted, pressed);
        return image;
    };

    const juce::Image normal = render(false, false);
    EXPECT_TRUE(near(normal.getPixelAt(40, 40), juce::Colour(0xff000000), 0)) << "the arms cross in the centre";
    // (40, 28) is 12 pixels straight above the centre, a point the arms of a diagonal cross do not
    // touch.
    EXPECT_EQ(normal.getPixelAt(40, 28).getAlpha(), 0) << "a cross, not a filled square";
    EXPECT_TRUE(near(render(true, false).getPixelAt(40, 40), juce::Colour(0xff5f5f5f), 0));

    // 1.1 x 0.65 x 40 = 28.6 pixels across when up, 1.1 x 0.6 x 40 = 26.4 when pressed.
    const juce::Range<int> up = drawnColumns(normal);
    const juce::Range<int> down = drawnColumns(render(false, true));
    // The tolerance of 1.5 allows for rounding and for faint edge pixels that drawnColumns leaves
    // out.
    EXPECT_NEAR(up.getLength(), 28.6, 1.5);
    EXPECT_NEAR(down.getLength(), 26.4, 1.5);
    EXPECT_LT(down.getLength(), up.getLength());
    // The middle of the span must lie within one pixel of 40, the centre of the 80-pixel button.
    EXPECT_NEAR(up.getStart() + up.getLength() / 2.0, 40.0, 1.0);
}
