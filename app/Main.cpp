// The updater's entry point: the framework's runner drives the application object, and
// what remains after it has returned is the relaunch of the product.
#include "CommandLine.h"
#include "JUCEUpdaterApplication.h"
#include "Relaunch.h"

int main(int argc, char* argv[])
{
    using Veloran::Updater::JUCEUpdaterApplication;

    JUCEUpdaterApplication::setCommandLineWords(Veloran::Updater::CommandLine::wordsOf(argc, argv));
    juce::JUCEApplicationBase::createInstance = &JUCEUpdaterApplication::create;

    // The runner's own result is not the program's: the run's status is kept aside, and a
    // relaunch, if any, replaces the process before the logging facade is torn down.
    juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
    return Veloran::Updater::finishRun();
}
