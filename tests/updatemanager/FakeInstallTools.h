#pragma once

#include "Events.h"
#include "IEventListener.h"

#include "platform/ToolPaths.h"
#include "updatemanager/TestTempDir.h"

#include <boost/filesystem.hpp>

#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace VeloranTest
{

// Puts small fake tools made by the test in place of the disk-image, unmount and open tools,
// and moves the mount-point base, the shared folder, the install root and the helper folder
// into a folder of the test's own, so that no test touches /Volumes, /Library or the Linux
// stand-ins' places. Each tool writes its arguments, one per line,
// to <tool>.log. The fake disk-image tool "attaches" an image by copying the folder
// volumeTemplate() to the mount point, and fails for an image whose name contains "broken".
// The fake unmount tool removes the mount point folder and fails for anything else. The fake
// open tool fails for a file whose name contains "fail" (or for every file after
// refuseOpening) and, while a file <opened file>.hold exists, waits for it to go.
class FakeInstallTools
{
public:
    FakeInstallTools()
    {
        namespace fs = boost::filesystem;
        fs::create_directories(volumeTemplate());
        fs::create_directories(sharedFolder());
        Veloran::Platform::ToolPaths paths;
        paths.mDiskImageTool = makeTool("hdiutil", "case \"$2\" in *broken*) exit 1;; esac\n"
                                                   "mkdir -p \"$4\" && cp -R '" + volumeTemplate() + "/.' \"$4\"\n");
        paths.mUnmountTool = makeTool("umount", "[ -d \"$2\" ] || exit 1\nrm -rf \"$2\"\n");
        paths.mOpenTool = makeTool("open", "for last; do :; done\n"
                                           "while [ -e \"$last.hold\" ]; do sleep 0.02; done\n"
                                           "case \"$last\" in *fail*) exit 1;; esac\n"
                                           "[ ! -e '" + mDir.file("open.refuses") + "' ]\n");
        paths.mMountBase = mDir.file("Volumes/updatemanager");
        paths.mSharedFolder = sharedFolder();
        paths.mInstallRoot = installRoot();
        paths.mHelperFolder = helperFolder();
        Veloran::Platform::setToolPathsForTesting(paths);
    }
    ~FakeInstallTools() { Veloran::Platform::resetToolPaths(); }
    FakeInstallTools(const FakeInstallTools&) = delete;
    FakeInstallTools& operator=(const FakeInstallTools&) = delete;

    // From now on the fake open tool fails whatever it is given, until allowOpening.
    void refuseOpening() const { std::ofstream(mDir.file("open.refuses")) << ""; }
    void allowOpening() const { boost::filesystem::remove(mDir.file("open.refuses")); }

    std::string volumeTemplate() const { return mDir.file("volume"); }
    std::string sharedFolder() const { return mDir.file("Shared"); }
    std::string mountBase() const { return mDir.file("Volumes/updatemanager"); }
    // Where a helper tool started by the test installs packages (made by the helper).
    std::string installRoot() const { return mDir.file("root"); }
    // Where the Linux blessing installs the helper tool.
    std::string helperFolder() const { return mDir.file("helper"); }

    // The arguments the tool received, one per line, over all its runs.
    std::string recorded(const std::string& tool) const
    {
        std::ifstream in(mDir.file(tool + ".log"));
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string makeTool(const std::string& name, const std::string& body)
    {
        const std::string path = mDir.file(name);
        std::ofstream(path) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << mDir.file(name + ".log")
                            << "'; done\n"
                            << body;
        boost::filesystem::permissions(path, boost::filesystem::owner_all);
        return path;
    }

    TestTempDir mDir;
};

// Keeps every InstallerEvent an installer announces; they arrive on the install thread.
class InstallerEventRecorder : public Veloran::IEventListener<Veloran::UpdateManager::InstallerEvent>
{
public:
    void onEvent(const Veloran::UpdateManager::InstallerEvent& event) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mEvents.push_back(event);
    }

    std::vector<Veloran::UpdateManager::InstallerEvent> events() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mEvents;
    }

    // Each event as "component(finished,code)", with ",exitN" and ",message" when present.
    std::vector<std::string> summary() const
    {
        std::vector<std::string> result;
        for (const auto& event : events())
        {
            std::string text = event.mComponent + "(" + std::to_string(event.mFinished) + ","
                               + std::to_string(event.mErrorCode);
            if (event.mExitCode)
                text += ",exit" + std::to_string(*event.mExitCode);
            if (event.mMessage)
                text += ",message";
            result.push_back(text + ")");
        }
        return result;
    }

private:
    mutable std::mutex mMutex;
    std::vector<Veloran::UpdateManager::InstallerEvent> mEvents;
};

} // namespace VeloranTest
