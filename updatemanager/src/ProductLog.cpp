/*
 * Builds the texts that describe product records and writes them to the "update_manager" log
 * category. The status shown as the new one is always the one the record's installer currently
 * holds.
 */
#include "ProductLog.h"

#include "basictools/log/Log.h"

namespace Veloran::UpdateManager::ProductLog
{

std::string statusChangeText(const ProductRecord& record, ProductStatus oldStatus)
{
    // Example: "State for product A (soft) switch from up-to-date to update needed". Call it after
    // the installer's status has changed, since the new status is read from the record.
    return "State for product " + record.mSku + " (" + record.mType + ") switch from " + statusName(oldStatus)
        + " to " + statusName(record.mInstaller.mStatus);
}

std::string computedDataText(const ProductRecord& record)
{
    return "Data for " + record.mName + ":"
        + "\n  URL:            " + record.mDownloadUrl
        + "\n  SKU:            " + record.mSku
        + "\n  Type:           " + record.mType
        + "\n  Local version:  " + record.mLocalVersion
        + "\n  Latest Version: " + record.mLatestVersion
        + "\n  Installer File: " + record.mInstaller.mInstallerPath
        + "\n  Status:         " + statusName(record.mInstaller.mStatus);
}

void logStatusChange(const ProductRecord& record, ProductStatus oldStatus)
{
    VLOG_DEBUG("update_manager", statusChangeText(record, oldStatus));
}

void logLocalComputedData(const std::map<ProductKey, ProductRecord>& records)
{
    VLOG_TRACE("update_manager", "  Local computed data:");
    // Iterating the std::map gives ProductKey order, by SKU and then by type, so the summaries
    // appear in that order.
    for (const auto& entry : records)
        VLOG_TRACE("update_manager", computedDataText(entry.second));
}

} // namespace Veloran::UpdateManager::ProductLog
