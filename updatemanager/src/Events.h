#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Veloran::UpdateManager
{

// The set of products or their computed data changed as a whole.
struct ProductListChangedEvent
{
};

// One product changed: its status or its computed data.
struct ProductChangedEvent
{
    std::string mProductSku;
    std::string mProductType;
};

// Progress of a product's download, announced by the engine's periodic update.
struct DownloadProgressEvent
{
    std::string mProductSku;
    std::string mProductType;
    // Completed fraction from 0 to 1 while the download runs; the event that announces
    // completion carries 100.0.
    double mProgress = 0.0;
    bool mComplete = false;
    bool mInterrupted = false;
};

// A step of a download, announced by a BackgroundDownloader on its transfer thread.
struct DownloaderEvent
{
    std::string mProductSku;
    std::string mProductType;
    // 0: a download starts; 1: it has ended.
    std::int32_t mFinished = 0;
    // The component's kind for an event of a component-list download; empty otherwise.
    std::string mComponent;
    // At an end: 0 completed, 1 failed, 2 ended otherwise. Always 0 at a start.
    std::int32_t mErrorCode = 0;
    bool mSuccess = false;
    bool mComponentMode = false;
    std::string mEventId;
};

// A step of an install or uninstall, announced by an Installer on the install thread.
struct InstallerEvent
{
    std::string mProductSku;
    std::string mProductType;
    // 0 install, 1 uninstall.
    std::int32_t mUninstall = 0;
    // 0 a step starts, 1 it has ended.
    std::int32_t mFinished = 0;
    // The component id for a per-component event; empty otherwise.
    std::string mComponent;
    bool mSuccess = false;
    std::int32_t mErrorCode = 0;
    std::optional<std::int32_t> mExitCode;
    std::optional<std::string> mMessage;
    bool mComponentMode = false;
    std::string mEventId;
};

} // namespace Veloran::UpdateManager
