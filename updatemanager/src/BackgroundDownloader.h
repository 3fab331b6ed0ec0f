#pragma once

#include "DownloaderStatus.h"
#include "EventSource.h"
#include "Events.h"
#include "HttpClient.h"
#include "ProductKey.h"

#include <atomic>
#include <cstdint>
#include <future>
#include <string>
#include <vector>

namespace Veloran::UpdateManager
{

class DownloadFileBuffer;

// Fetches one product's installer, or the files of a list of its components one after the
// other, into local files. Each start runs the transfer on a new thread of its own; a
// partly present file is resumed (its last 32768 bytes are fetched again, and the file
// starts again from byte 0 when the server does not answer with that range), a stop takes
// effect at the next chunk boundary, a body that passes the size the response or the
// description announced fails at once, and a finished file is checked by size and MD5 and
// removed when it fails. The MD5 is computed while the file is written, so the finished file
// is not read again.
//
// Threads: StartDownload, StartComponentsDownload, StopDownload and the destructor run on
// the caller's thread (the GUI thread through the engine); each of them first stops and
// waits for the previous task, so at most one task runs per downloader. The task publishes
// mStatus, mProgress, mSize, mTotalLenght and mComponentIndex through atomics while it
// runs; the checksum and extension slots are to be read once mStatus shows that the
// transfer has ended. DownloaderEvents are announced on the task's thread, except the
// start of a component list, which is announced on the caller's thread.
class BackgroundDownloader : public EventSource<DownloaderEvent>
{
public:
    // One download request.
    struct Data
    {
        // Draws a new random mId for the request.
        Data(std::string url, std::string filePath, std::string expectedChecksum,
             std::int64_t expectedSize, std::int64_t startingPosition,
             std::string componentHash = {}, std::string componentKind = {});

        std::string mUrl;
        std::string mFilePath;
        // Lower-case hexadecimal MD5 of the finished file; empty: the file is not verified.
        std::string mExpectedChecksum;
        std::int64_t mExpectedSize = 0;
        // Bytes of the file that the caller believes to be present already.
        std::int64_t mStartingPosition = 0;
        // The component's hash (matched against mExcludedComponents); empty otherwise.
        std::string mComponentHash;
        // The component's kind, announced as mComponent in its events; empty otherwise.
        std::string mComponentKind;
        // Random UUID text identifying this request in its events.
        std::string mId;
    };

    // Bytes at the end of a present file that a resume fetches again, and the amount of
    // data up to which an error counts as a failure rather than an interruption.
    static constexpr std::int64_t kResumeOverlap = 32768;

    BackgroundDownloader() = default;
    BackgroundDownloader(const BackgroundDownloader&) = delete;
    BackgroundDownloader& operator=(const BackgroundDownloader&) = delete;
    // Asks a running task to stop and waits for it before the members go.
    virtual ~BackgroundDownloader();

    // Starts a transfer task for the request; single is true for a whole-installer download
    // and false when a component list is being started.
    void StartDownload(const Data& request, bool single);
    // Starts a component list run over the requests that are not excluded.
    void StartComponentsDownload(const std::vector<Data>& requests);
    // Asks the task to stop, waits until it has ended and forgets the excluded components.
    void StopDownload();

    std::future<void> mTask;
    // Set by a start; cleared by whoever wants the task to stop. The task tests and sets it
    // after every chunk.
    std::atomic_flag mKeepRunning = ATOMIC_FLAG_INIT;
    // Fraction of the current file that is present, 0 to 1.
    std::atomic<double> mProgress{0.0};
    std::atomic<DownloaderStatus> mStatus{DownloaderStatus::Idle};
    HttpClient mHttpClient;
    // Bytes of the current file present (the file position reached).
    std::atomic<std::int64_t> mSize{0};
    // Expected final size of the current file: the announced length plus the start
    // position; -1 when the server announced no length.
    std::atomic<std::int64_t> mTotalLenght{0};
    // MD5 of the file of a whole-installer download, computed while the bytes arrive (the
    // kept part of a resumed file first); empty when not computed.
    std::string mChecksum;
    // Same, one slot per request of the current component list.
    std::vector<std::string> mComponentChecksums;
    // Copied into every event.
    ProductKey mProductKey;
    // Extension (with its dot) reported by the HTTP client for a whole-installer download.
    std::string mExtension;
    std::vector<std::string> mComponentExtensions;
    // The requests of the current component list that are downloaded, in order.
    std::vector<Data> mComponentDownloads;
    // Index in mComponentDownloads of the component being downloaded; -1 in whole-installer
    // mode and after a list has completed.
    std::atomic<std::int32_t> mComponentIndex{-1};
    // Sum of mExpectedSize over mComponentDownloads.
    std::int64_t mComponentsSize = 0;
    // Component hashes left out of the next component list.
    std::vector<std::string> mExcludedComponents;
    // Random UUID text of the current component list run; empty otherwise.
    std::string mRunId;

private:
    // Clears mKeepRunning and waits until a started task has ended.
    void stopTask();
    // Body of the task thread.
    void runTask(Data request, bool single);
    // Downloads one request, checks it and announces its end events.
    void transfer(const Data& inMsg);
    // The server answered a ranged request with a body that does not start at the offset
    // asked for (a 200 with the whole file, or another range): asks for the whole file when
    // the body is not it, and empties the file when a body from byte 0 is there to replace
    // it. The transfer then goes on from byte 0.
    void restartFromTheBeginning(const std::string& url, const std::string& path, DownloadFileBuffer& fileBuffer);
    // The file did not take the bytes (disk full, unwritable): what is there is unusable.
    void writeFailed(const std::string& path);
    // Ends a run that starts no transfer: status Failed and, for a component list, the
    // list-end event.
    void endRunWithoutTransfer(bool componentList);
    void announce(std::int32_t finished, const std::string& component, std::int32_t errorCode,
                  bool componentMode, const std::string& eventId);
};

} // namespace Veloran::UpdateManager
