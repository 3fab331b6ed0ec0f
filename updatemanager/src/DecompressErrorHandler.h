#pragma once

#include <Poco/Zip/ZipLocalFileHeader.h>

#include <string>
#include <utility>

namespace Veloran::UpdateManager
{

// Receives the zip decompressor's error notification for each entry that could not be
// unpacked: logs it and remembers that the unpack failed. Runs on the thread that unpacks
// (the install thread).
class DecompressErrorHandler
{
public:
    // The decompressor's notification: the entry's header and the decompressor's message.
    void onError(const void* sender, std::pair<const Poco::Zip::ZipLocalFileHeader, const std::string>& info);

    // The same outcome for an entry that is refused before the decompressor sees it.
    void reportFailure(const std::string& entryName, const std::string& message);

    bool failed() const { return mFailed; }

private:
    bool mFailed = false;
};

} // namespace Veloran::UpdateManager
