#include "UpdaterWindow.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace Veloran::Updater
{

UpdaterWindow::UpdaterWindow(std::string sku, std::string server, std::string affinity)
    : mSku(std::move(sku)), mServer(std::move(server)), mAffinity(std::move(affinity))
{
}

void UpdaterWindow::startUpdate()
{
    juce::JUCEApplication::quit();
}

} // namespace Veloran::Updater
