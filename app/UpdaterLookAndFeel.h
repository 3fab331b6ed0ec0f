#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Veloran::Updater
{

// The program's drawing style. Used on the message thread only; the application object
// owns it and makes it the framework's default.
class UpdaterLookAndFeel : public juce::LookAndFeel_V3
{
public:
    UpdaterLookAndFeel() = default;
};

} // namespace Veloran::Updater
