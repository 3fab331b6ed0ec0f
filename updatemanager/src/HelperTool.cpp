#include "HelperTool.h"

#include "BundleVersion.h"
#include "basictools/log/Log.h"
#include "ipc/IPCClient.h"
#include "platform/BundleResource.h"
#include "platform/HelperBlessing.h"
#include "scanner/PropertyListFile.h"

#include <chrono>
#include <thread>

namespace Veloran::UpdateManager
{

namespace
{
constexpr const char* kSenderName = "updater";
constexpr const char* kService = "InstallHelper";
constexpr const char* kVersionCommand = "GETVERSION";
constexpr const char* kSuccessReply = "ok";
constexpr int kAttempts = 5;
constexpr auto kPause = std::chrono::milliseconds(100);
constexpr unsigned kProbeTimeoutMs = 200;
// The command waits as long as the tool works on it.
constexpr unsigned kNoTimeout = 0;
// A helper's property list is a few hundred bytes.
constexpr std::size_t kMaxPlistSize = 64 * 1024;

struct Exchange
{
    IPC::IPCErrorCode mCode{IPC::IPCErrorCode::kConnectionFailed};
    std::string mReply;
};

// Up to five attempts, each followed by a pause, until one gets an answer; an answer other
// than the one hoped for is still an answer and ends the attempts.
Exchange sendToHelper(const std::string& text, unsigned timeoutMs)
{
    IPC::IPCClient client(kSenderName, kService, IPC::IPCClient::kXPCTransport, {}, timeoutMs, true, true);
    Exchange exchange;
    for (int attempt = 0; attempt < kAttempts; ++attempt)
    {
        exchange.mCode = client.sendWithReply(text, true);
        if (exchange.mCode.ok())
            exchange.mCode = client.waitReply(exchange.mReply);
        std::this_thread::sleep_for(kPause);
        if (exchange.mCode.ok())
            break;
    }
    return exchange;
}

// The version of the helper tool that the bundle carries; false (after its log line) when
// its property list cannot be found.
bool bundledHelperVersion(std::string& version)
{
    std::string path;
    switch (Platform::bundleResourcePath(kHelperToolPlist, path))
    {
    case Platform::BundleResourceLookup::kFound:
        break;
    case Platform::BundleResourceLookup::kNoUrl:
        VLOG_ERROR("updater", "Cannot get helper tool plist path.");
        return false;
    case Platform::BundleResourceLookup::kNoPath:
        VLOG_ERROR("updater", "Cannot convert helper tool plist path.");
        return false;
    case Platform::BundleResourceLookup::kPathTooLong:
        VLOG_ERROR("updater", "Cannot get helper tool plist content.");
        return false;
    }
    // A list that cannot be read names no version, which no running tool matches.
    rapidxml::xml_document<char> document;
    std::string buffer;
    if (readPropertyList(path, kMaxPlistSize, document, buffer))
        version = bundleVersion(document);
    return true;
}

// Whether the tool must be (re)installed before the command: it cannot be reached, the
// bundle's property list cannot be found, or the versions differ.
bool helperNeedsInstall()
{
    const Exchange probe = sendToHelper(kVersionCommand, kProbeTimeoutMs);
    if (!probe.mCode.ok())
    {
        VLOG_DEBUG("updater", "Cannot reach helper tool, triggering install.");
        return true;
    }
    std::string bundled;
    if (!bundledHelperVersion(bundled))
        return true;
    VLOG_TRACE("updater", "Helper current version: " << bundled << " / Helper latest version: " << probe.mReply);
    return bundled != probe.mReply;
}
} // namespace

bool executeWithHelper(const std::string& command)
{
    if (helperNeedsInstall())
    {
        VLOG_WARNING("install", "Need to InstallHelper");
        std::string error;
        if (!Platform::blessHelperTool(kHelperToolLabel, error))
        {
            VLOG_ERROR("install", "Failed to InstallHelper" << VLOG_VAR(error));
            return false;
        }
    }

    const Exchange outcome = sendToHelper(command, kNoTimeout);
    if (!outcome.mCode.ok() || outcome.mReply != kSuccessReply)
    {
        VLOG_ERROR("install", "Failed to execute " << command << VLOG_VAR(outcome.mCode.mCode) << VLOG_VAR(outcome.mReply));
        return false;
    }
    return true;
}

} // namespace Veloran::UpdateManager
