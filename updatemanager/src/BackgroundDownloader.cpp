#include "BackgroundDownloader.h"

#include "DownloadFileBuffer.h"
#include "FileHelpers.h"
#include "UrlText.h"

#include "basictools/QuotedPath.h"
#include "basictools/log/Log.h"
#include "platform/ThreadName.h"

#include <Poco/URI.h>
#include <Poco/UUIDGenerator.h>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem.hpp>

#include <algorithm>
#include <chrono>
#include <ostream>
#include <system_error>

namespace Veloran::UpdateManager
{

namespace fs = boost::filesystem;

namespace
{

const char* const kCategory = "download";

std::string newUuidText()
{
    return Poco::UUIDGenerator::defaultGenerator().createRandom().toString();
}

// Error code of an end event: 0 completed, 1 failed, 2 anything else (paused, interrupted).
std::int32_t errorCodeFor(DownloaderStatus status)
{
    switch (status)
    {
    case DownloaderStatus::Completed:
        return 0;
    case DownloaderStatus::Failed:
        return 1;
    default:
        return 2;
    }
}

// An error with little data present is a failure: nothing worth resuming was kept.
DownloaderStatus statusAfterError(std::int64_t presentBytes)
{
    return presentBytes <= BackgroundDownloader::kResumeOverlap ? DownloaderStatus::Failed
                                                                 : DownloaderStatus::Interrupted;
}

// A URL without scheme is fetched over plain HTTP. The scheme is put in front of the text:
// giving the parsed form a scheme would turn "host/file" into the unusable "http:host/file".
std::string normalisedUrl(const std::string& url)
{
    const Poco::URI uri(url);
    if (!uri.getScheme().empty())
        return uri.toString();
    return Poco::URI("http://" + url).toString();
}

// Size of the file, 0 when nothing is there; throws for a path that is not a regular file.
std::int64_t currentFileSize(const std::string& path)
{
    if (!fs::exists(path))
        return 0;
    return static_cast<std::int64_t>(fs::file_size(path));
}

// The size the file must not pass: the length the response announced (with the start
// position), and the size the description gave; -1 when neither is known.
std::int64_t announcedSizeLimit(std::int64_t announcedTotal, std::int64_t describedSize)
{
    if (describedSize <= 0)
        return announcedTotal;
    return announcedTotal < 0 ? describedSize : std::min(announcedTotal, describedSize);
}

double fraction(std::int64_t part, std::int64_t whole)
{
    return std::min(1.0, static_cast<double>(part) / static_cast<double>(whole));
}

template <typename T>
T* slotAt(std::vector<T>& slots, std::int32_t index)
{
    return index >= 0 && static_cast<std::size_t>(index) < slots.size() ? &slots[index] : nullptr;
}

} // namespace

BackgroundDownloader::Data::Data(std::string url, std::string filePath, std::string expectedChecksum,
                                 std::int64_t expectedSize, std::int64_t startingPosition,
                                 std::string componentHash, std::string componentKind)
    : mUrl(std::move(url)),
      mFilePath(std::move(filePath)),
      mExpectedChecksum(std::move(expectedChecksum)),
      mExpectedSize(expectedSize),
      mStartingPosition(startingPosition),
      mComponentHash(std::move(componentHash)),
      mComponentKind(std::move(componentKind)),
      mId(newUuidText())
{
}

BackgroundDownloader::~BackgroundDownloader()
{
    stopTask();
}

void BackgroundDownloader::stopTask()
{
    mKeepRunning.clear();
    if (mTask.valid())
        mTask.wait();
}

void BackgroundDownloader::StopDownload()
{
    stopTask();
    mExcludedComponents.clear();
}

void BackgroundDownloader::StartDownload(const Data& request, bool single)
{
    StopDownload();
    if (single)
        mComponentIndex = -1;

    Data copy = request;
    try
    {
        if (fs::exists(copy.mFilePath))
            copy.mStartingPosition = static_cast<std::int64_t>(fs::file_size(copy.mFilePath));
    }
    catch (const fs::filesystem_error& error)
    {
        VLOG_ERROR(kCategory, "Error while reading file size for" << copy.mFilePath << " : " << error.what());
    }

    mStatus = DownloaderStatus::Idle;
    mProgress = copy.mExpectedSize < 1 ? 0.0 : fraction(copy.mStartingPosition, copy.mExpectedSize);
    mKeepRunning.test_and_set();

    // FTP is not supported. Leaving the status at Idle would keep the engine waiting for a
    // transfer that never starts, so the run ends at once as failed.
    if (boost::algorithm::istarts_with(request.mUrl, "ftp"))
    {
        VLOG_ERROR(kCategory, "Download refused, unsupported protocol: " << redactedUrl(request.mUrl));
        std::promise<void> nothingToDo;
        nothingToDo.set_value();
        mTask = nothingToDo.get_future();
        endRunWithoutTransfer(!single && mComponentIndex != -1);
        return;
    }

    try
    {
        mTask = std::async(std::launch::async, &BackgroundDownloader::runTask, this, std::move(copy), single);
    }
    catch (const std::system_error& error)
    {
        VLOG_ERROR(kCategory, "Could not start the download thread: " << error.what());
        endRunWithoutTransfer(!single && mComponentIndex != -1);
    }
}

void BackgroundDownloader::StartComponentsDownload(const std::vector<Data>& requests)
{
    if (requests.empty())
        return;
    // The lists below change only while no task runs; the excluded hashes are still needed.
    stopTask();

    mComponentDownloads.clear();
    mComponentChecksums.assign(requests.size(), std::string());
    mComponentExtensions.assign(requests.size(), std::string());
    mComponentsSize = 0;
    for (const Data& request : requests)
    {
        const bool excluded = std::find(mExcludedComponents.begin(), mExcludedComponents.end(),
                                        request.mComponentHash) != mExcludedComponents.end();
        if (excluded)
            continue;
        mComponentDownloads.push_back(request);
        mComponentsSize += request.mExpectedSize;
    }

    mComponentIndex = 0;
    mRunId = newUuidText();
    announce(0, std::string(), 0, true, mRunId);

    if (mComponentDownloads.empty())
    {
        // Nothing is left to fetch. No transfer starts, but the run must still end so that
        // nobody waits for it.
        VLOG_WARNING(kCategory, "No component to download: every component of the list is excluded");
        mExcludedComponents.clear();
        mComponentIndex = -1;
        mProgress = 0.0;
        endRunWithoutTransfer(true);
        return;
    }

    // The first request given only seeds the initial progress and the protocol test; the
    // task downloads mComponentDownloads from index 0.
    StartDownload(requests.front(), false);
}

void BackgroundDownloader::endRunWithoutTransfer(bool componentList)
{
    mStatus = DownloaderStatus::Failed;
    if (componentList)
    {
        announce(1, std::string(), errorCodeFor(DownloaderStatus::Failed), true, mRunId);
        mRunId.clear();
    }
}

void BackgroundDownloader::announce(std::int32_t finished, const std::string& component, std::int32_t errorCode,
                                    bool componentMode, const std::string& eventId)
{
    DownloaderEvent event;
    event.mProductSku = mProductKey.mSku;
    event.mProductType = mProductKey.mType;
    event.mFinished = finished;
    event.mComponent = component;
    event.mErrorCode = errorCode;
    event.mSuccess = errorCode == 0;
    event.mComponentMode = componentMode;
    event.mEventId = eventId;
    notify(event);
}

void BackgroundDownloader::runTask(Data request, bool single)
{
    Platform::setCurrentThreadName("Veloran download");
    // A listener that throws must not end the task silently: its exception would only be
    // kept in the future, which nobody reads.
    try
    {
        if (single)
        {
            announce(0, std::string(), 0, false, request.mId);
            transfer(request);
            return;
        }
        while (mStatus == DownloaderStatus::Idle || mStatus == DownloaderStatus::Running)
        {
            const Data* component = slotAt(mComponentDownloads, mComponentIndex);
            if (component == nullptr)
                return;
            announce(0, component->mComponentKind, 0, true, component->mId);
            transfer(*component);
            if (mComponentIndex == -1)
                return;
        }
    }
    catch (const std::exception& error)
    {
        VLOG_ERROR(kCategory, "Download task ended on an error: " << error.what());
    }
}

void BackgroundDownloader::writeFailed(const std::string& path)
{
    VLOG_ERROR(kCategory, "Download write error for " << quotedPath(path));
    mStatus = DownloaderStatus::Failed;
}

void BackgroundDownloader::restartFromTheBeginning(const std::string& url, const std::string& path,
                                                  DownloadFileBuffer& fileBuffer)
{
    VLOG_WARNING(kCategory, "Download (restart): the server did not answer with the range asked for"
                                << "\n[LOG] ## starting_position = " << mHttpClient.mStartPosition
                                << "\n[LOG] ## body_start = " << mHttpClient.mBodyStart);
    // A body that starts elsewhere than at byte 0 cannot be placed in the file: the whole
    // file is asked for instead.
    if (mHttpClient.mBodyStart != 0)
    {
        mHttpClient.mStartPosition = 0;
        mHttpClient.Request(url, HttpClient::HeaderFields());
    }
    // The file is emptied only for a body that replaces it, so that a failed second request
    // leaves the part already present for a later resume.
    if (mHttpClient.mAccepted && mHttpClient.mBodyStart == 0)
        fileBuffer.open(path, 0, true);
}

void BackgroundDownloader::transfer(const Data& inMsg)
{
    const std::string& path = inMsg.mFilePath;
    // Whole-installer mode has index -1; a component list runs with a valid index.
    const std::int32_t componentIndex = mComponentIndex;
    const bool componentMode = componentIndex != -1;
    DownloaderStatus outcome = DownloaderStatus::Failed;
    // The byte count of the previous file must not decide how an early error of this one
    // is classified.
    mSize = 0;
    try
    {
        VLOG_INFO(kCategory, "Download start " << redactedUrl(inMsg.mUrl));
        const std::int64_t file_size = currentFileSize(path);
        VLOG_DEBUG(kCategory, "Download -> " << quotedPath(path) << VLOG_VAR(inMsg.mExpectedSize)
                                             << VLOG_VAR(inMsg.mExpectedChecksum)
                                             << VLOG_VAR(inMsg.mStartingPosition) << VLOG_VAR(file_size));
        const std::string url = normalisedUrl(inMsg.mUrl);

        mStatus = DownloaderStatus::Running;
        const auto startTime = std::chrono::steady_clock::now();

        std::int64_t starting_position = 0;
        if (inMsg.mStartingPosition == file_size)
        {
            // The tail of a partly written file may be damaged, so it is fetched again.
            starting_position = file_size < kResumeOverlap ? 0 : file_size - kResumeOverlap;
            if (file_size > 0)
                VLOG_DEBUG(kCategory, "Download (resume)");
        }
        else
        {
            VLOG_DEBUG(kCategory, "Download (restart): the file is already existing but has the wrong size");
            fs::remove(path);
        }
        mProgress = inMsg.mExpectedSize > 0 && inMsg.mStartingPosition >= 0
                        ? fraction(inMsg.mStartingPosition, inMsg.mExpectedSize)
                        : 0.0;
        mSize = starting_position;

        // Created when missing and opened without truncation: the bytes before the start
        // position are kept. When opening fails every write below fails.
        DownloadFileBuffer fileBuffer;
        // The checksum is computed while the bytes arrive, so that the finished file need
        // not be read again.
        fileBuffer.setComputeChecksum(!inMsg.mExpectedChecksum.empty());
        fileBuffer.open(path, starting_position);
        std::ostream file(&fileBuffer);

        mHttpClient.mStartPosition = starting_position;
        mHttpClient.Request(url, HttpClient::HeaderFields());
        if (mHttpClient.mAccepted && mHttpClient.mBodyStart != starting_position)
        {
            restartFromTheBeginning(url, path, fileBuffer);
            starting_position = 0;
            mSize = 0;
        }
        // Without an announced length the final size is unknown (-1); adding the start
        // position would give a meaningless expectation for a resumed file.
        const std::int64_t contentLength = mHttpClient.mContentLength;
        mTotalLenght = contentLength == -1 ? -1 : contentLength + starting_position;
        VLOG_DEBUG(kCategory, "Download: setup http client" << VLOG_VAR(mTotalLenght) << VLOG_VAR(starting_position));
        const std::int64_t sizeLimit = announcedSizeLimit(mTotalLenght, inMsg.mExpectedSize);
        bool overran = false;

        if (!mHttpClient.mAccepted || mHttpClient.mBodyStart != starting_position)
        {
            if (mHttpClient.mResult == HttpResult::ConnectionFailed)
            {
                VLOG_WARNING(kCategory, "Download connection failed");
                mStatus = DownloaderStatus::Interrupted;
            }
            else
            {
                VLOG_WARNING(kCategory, "Download unknown error (size: " << mSize << ")");
                mStatus = statusAfterError(mSize);
            }
            fileBuffer.close();
        }
        else
        {
            if (std::string* extension = componentMode ? slotAt(mComponentExtensions, componentIndex) : &mExtension)
                *extension = mHttpClient.mFileExtension;
            mProgress = mHttpClient.mCompletion.load();

            while (mHttpClient.HasBytesToRead())
            {
                if (mHttpClient.ReadChunk(file) == 0)
                {
                    VLOG_WARNING(kCategory, "Download probably interrupted");
                    mStatus = DownloaderStatus::Interrupted;
                    break;
                }
                mProgress = mHttpClient.mCompletion.load();
                mSize = mHttpClient.mPosition.load();
                // A failed write (disk full, unwritable file) would otherwise pull the whole
                // body into nowhere before the checks notice.
                if (mSize < 0)
                {
                    writeFailed(path);
                    break;
                }
                // A server that sends more than it or the description announced may never
                // stop: the file would fill the disk.
                if (sizeLimit >= 0 && mSize > sizeLimit)
                {
                    VLOG_ERROR(kCategory, "Download failed, more data than announced for " << quotedPath(path)
                                                                                           << VLOG_VAR(sizeLimit));
                    mStatus = DownloaderStatus::Failed;
                    overran = true;
                    break;
                }
                if (!mKeepRunning.test_and_set())
                {
                    VLOG_WARNING(kCategory, "Download paused (progress: " << mProgress << ", size: " << mSize << ")");
                    mStatus = DownloaderStatus::Paused;
                    break;
                }
            }

            if (mStatus == DownloaderStatus::Running)
            {
                if (mHttpClient.mResult == HttpResult::Interrupted)
                {
                    VLOG_WARNING(kCategory, "Download in progress, connection interrupted");
                    mStatus = DownloaderStatus::Interrupted;
                }
                else if (mHttpClient.mResult != HttpResult::Complete)
                {
                    VLOG_WARNING(kCategory, "Download in progress, error (size: " << mSize << ")");
                    mStatus = statusAfterError(mSize);
                }
            }
            VLOG_DEBUG(kCategory, "Download done" << VLOG_VAR(mStatus) << VLOG_VAR(mProgress) << VLOG_VAR(mSize));
            // The last block is written here; a file that did not take all the bytes fails.
            if (!fileBuffer.close() && mStatus == DownloaderStatus::Running)
                writeFailed(path);
            if (overran && fs::exists(path))
            {
                VLOG_INFO(kCategory, "Download failed, remove file " << quotedPath(path));
                fs::remove(path);
            }
        }

        if (mStatus != DownloaderStatus::Running)
        {
            outcome = mStatus;
        }
        else
        {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - startTime);
            VLOG_INFO(kCategory, "Download complete (" << quotedPath(path) << ") " << elapsed.count() << " ms");

            bool complete = true;
            const std::int64_t fileSize = FileSize(path);
            if (mTotalLenght < 1)
            {
                VLOG_ERROR(kCategory, "Invalid expected size for " << path << " (" << mTotalLenght << ")");
            }
            else
            {
                mSize = fileSize;
                if (mSize != mTotalLenght)
                {
                    VLOG_ERROR(kCategory, "The size of " << path << " is " << mSize << " while " << mTotalLenght
                                                         << " is expected");
                    complete = false;
                }
            }

            std::string* checksumSlot = componentMode ? slotAt(mComponentChecksums, componentIndex) : &mChecksum;
            if (checksumSlot != nullptr)
                checksumSlot->clear();
            if (inMsg.mExpectedChecksum.empty())
            {
                VLOG_WARNING(kCategory, "No expected checksum for " << path << ". Can't verify download.");
            }
            else
            {
                // The digest made during the transfer covers the file when the file ends
                // where the transfer stopped writing; otherwise the file is read.
                std::string checksum = fileBuffer.checksum();
                if (checksum.empty() || fileBuffer.endPosition() != fileSize)
                    checksum = FileChecksum(path);
                if (checksumSlot != nullptr)
                    *checksumSlot = checksum;
                if (checksum != inMsg.mExpectedChecksum)
                {
                    VLOG_ERROR(kCategory, "Bad checksum for " << path << VLOG_VAR(checksum)
                                                              << VLOG_VAR(inMsg.mExpectedChecksum));
                    complete = false;
                }
            }

            if (complete)
            {
                outcome = DownloaderStatus::Completed;
                const auto lastIndex = static_cast<std::int32_t>(mComponentDownloads.size()) - 1;
                if (componentMode && componentIndex < lastIndex)
                {
                    mComponentIndex = componentIndex + 1;
                    mStatus = DownloaderStatus::Running;
                }
                else
                {
                    mComponentIndex = -1;
                    mStatus = DownloaderStatus::Completed;
                }
            }
            else
            {
                outcome = DownloaderStatus::Failed;
                mStatus = DownloaderStatus::Failed;
                if (fs::exists(path))
                {
                    VLOG_INFO(kCategory, "Download failed, remove file " << quotedPath(path));
                    fs::remove(path);
                }
            }
        }
    }
    catch (const std::exception& error)
    {
        VLOG_ERROR(kCategory, "Error while downloading " << redactedUrl(inMsg.mUrl) << " to " << path << " : "
                                                         << error.what());
        mStatus = statusAfterError(mSize);
        outcome = mStatus;
    }

    if (componentMode)
    {
        announce(1, inMsg.mComponentKind, errorCodeFor(outcome), true, inMsg.mId);
        if (mStatus != DownloaderStatus::Running)
        {
            announce(1, std::string(), errorCodeFor(mStatus), true, mRunId);
            mRunId.clear();
        }
    }
    else
    {
        announce(1, std::string(), errorCodeFor(mStatus), false, inMsg.mId);
        mRunId.clear();
    }
}

} // namespace Veloran::UpdateManager
