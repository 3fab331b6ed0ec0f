/*
 * Logs each zip entry that failed to unpack and sets the flag that failed() reports; decompressor
 * notifications and early refusals both go through reportFailure.
 */
#include "DecompressErrorHandler.h"

#include "basictools/log/Log.h"

namespace Veloran::UpdateManager
{

void DecompressErrorHandler::onError(const void*, std::pair<const Poco::Zip::ZipLocalFileHeader, const std::string>& info)
{
    reportFailure(info.first.getFileName(), info.second);
}

void DecompressErrorHandler::reportFailure(const std::string& entryName, const std::string& message)
{
    mFailed = true;
    VLOG_ERROR("install", "Failed to decompress " << entryName << ": " << message);
}

} // namespace Veloran::UpdateManager
