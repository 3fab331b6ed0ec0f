#pragma once

#include "BundleVersion.h"
#include "app/UpdaterProcess.h"
#include "platform/ExecutableFolder.h"
#include "platform/HelperBlessing.h"
#include "platform/MessageEndpoint_linux.h"
#include "platform/ToolPaths.h"
#include "scanner/PropertyListFile.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VeloranTest
{

// The helper tool serves at the administrator's endpoint only: tests of it need the
// administrator (the suites run as root on the build machines); elsewhere they are skipped.
#define VELORAN_SKIP_UNLESS_HELPER_CAN_RUN()                                           \
    do                                                                                 \
    {                                                                                  \
        if (::geteuid() != 0)                                                          \
            GTEST_SKIP() << "the helper tool needs the administrator";                 \
    } while (false)

// The helper tool program (bin/veloran-installhelper), started by a test as the
// administrator and working in the test's folders only: its endpoint folder is the
// privileged one in force in the test process (moved away from /run/veloran for every test,
// see support/isolation), its install root, mount base and shared folder those of the
// ToolPaths in force (FakeInstallTools). It trusts the test executable unless told
// otherwise, and it ends with the test process at the latest (--watch-pid), so that no
// helper outlives a test. Stopped (SIGTERM) at destruction.
class HelperToolProcess
{
public:
    static std::string defaultProgram() { return std::string(VELORAN_BIN_DIR) + "/veloran-installhelper"; }
    static std::vector<std::string> thisTest() { return {Veloran::Platform::executablePath()}; }

    // The version of the program's property list (bin/resources), which it reports.
    static std::string programVersion()
    {
        rapidxml::xml_document<char> document;
        std::string buffer;
        if (!Veloran::UpdateManager::readPropertyList(std::string(VELORAN_BIN_DIR) + "/resources/InstallHelper-Info.plist",
                                                      64 * 1024, document, buffer))
            return {};
        return Veloran::UpdateManager::bundleVersion(document);
    }

    // A copy of the program in folder, with a property list of the given version beside it
    // (folder/resources/InstallHelper-Info.plist): a helper tool of another version.
    static std::string copyOfTheProgram(const std::string& folder, const std::string& version)
    {
        boost::filesystem::create_directories(folder + "/resources");
        boost::filesystem::copy_file(defaultProgram(), folder + "/veloran-installhelper");
        std::ofstream(folder + "/resources/InstallHelper-Info.plist")
            << "<plist><dict><key>CFBundleVersion</key><string>" << version << "</string></dict></plist>";
        return folder + "/veloran-installhelper";
    }

    explicit HelperToolProcess(const std::vector<std::string>& trusted = thisTest(),
                               const std::string& program = defaultProgram(), const std::vector<std::string>& extra = {})
    {
        const Veloran::Platform::ToolPaths paths = Veloran::Platform::toolPaths();
        if (paths.mInstallRoot == Veloran::Platform::defaultToolPaths().mInstallRoot)
            ADD_FAILURE() << "a helper started by a test must work in the test's folders (FakeInstallTools)";
        std::vector<std::string> arguments;
        for (const std::string& updater : trusted)
            arguments.insert(arguments.end(), {"--trust", updater});
        arguments.insert(arguments.end(),
                         {"--endpoint-folder", Veloran::Platform::messageEndpointFolders().mPrivileged, "--install-root",
                          paths.mInstallRoot, "--mount-base", paths.mMountBase, "--shared-folder", paths.mSharedFolder,
                          "--watch-pid", std::to_string(::getpid())});
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        mProcess = std::make_unique<UpdaterProcess>(program, arguments);
    }
    ~HelperToolProcess() { stop(); }
    HelperToolProcess(const HelperToolProcess&) = delete;
    HelperToolProcess& operator=(const HelperToolProcess&) = delete;

    // True once it serves; false when it ended (or took too long) instead.
    bool waitUntilServing() { return mProcess->waitForOutput(" serves com.Veloran.InstallHelper", std::chrono::seconds(30)); }
    bool waitForOutput(const std::string& text) { return mProcess->waitForOutput(text, std::chrono::seconds(30)); }
    // Its log lines (standard output) and anything on standard error.
    std::string output() const { return mProcess->output() + mProcess->errors(); }
    // Stops it as the system would (SIGTERM) and returns its exit status.
    int stop()
    {
        mProcess->signal(SIGTERM);
        return mProcess->wait(std::chrono::seconds(60));
    }

private:
    std::unique_ptr<UpdaterProcess> mProcess;
};

// Replaces the blessing for its lifetime with one that counts its calls, runs the action
// given and answers as told; afterwards the blessing refuses again, as it does for every
// test (support/isolation).
class BlessingStandIn
{
public:
    explicit BlessingStandIn(bool answer, std::function<void()> action = {})
    {
        Veloran::Platform::setHelperBlessingForTesting([this, answer, action](const std::string& label, std::string& error) {
            ++mCalls;
            mLabel = label;
            if (action)
                action();
            if (!answer)
                error = "refused by the test";
            return answer;
        });
    }
    ~BlessingStandIn()
    {
        Veloran::Platform::setHelperBlessingForTesting([](const std::string&, std::string& error) {
            error = "the tests never install a helper tool";
            return false;
        });
    }
    BlessingStandIn(const BlessingStandIn&) = delete;
    BlessingStandIn& operator=(const BlessingStandIn&) = delete;

    int calls() const { return mCalls; }
    // Written on the thread that blessed; read it after that thread is done.
    const std::string& label() const { return mLabel; }

private:
    std::atomic<int> mCalls{0};
    std::string mLabel;
};

} // namespace VeloranTest
