// Downloads one URL with BackgroundDownloader and prints the wall-clock time, the process's
// peak resident memory before and after, and how many bytes the process read from files
// meanwhile, so that a run beside `curl -o` shows whether the downloader keeps pace, whether
// its memory stays flat with the file size, and whether the finished file is read again.
//
//   DownloadBench URL DESTINATION [EXPECTED_MD5]
//
// The destination is removed first so that the transfer starts at 0. With an expected MD5
// the time includes the checksum, which the downloader computes while the bytes arrive.

#include "BackgroundDownloader.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace
{

// A field of a /proc/self file made of "name: value" lines ("VmHWM" of status in kB, "rchar"
// of io in bytes); -1 when not found.
long long procField(const char* file, const std::string& name)
{
    std::ifstream status(std::string("/proc/self/") + file);
    std::string line;
    while (std::getline(status, line))
    {
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::stoll(line.substr(name.size() + 1));
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace Veloran::UpdateManager;
    if (argc < 3)
    {
        std::cerr << "usage: DownloadBench URL DESTINATION [EXPECTED_MD5]\n";
        return 2;
    }
    const std::string url = argv[1];
    const std::string destination = argv[2];
    const std::string checksum = argc > 3 ? argv[3] : "";
    boost::filesystem::remove(destination);

    BackgroundDownloader downloader;
    const long long peakBefore = procField("status", "VmHWM");
    // Bytes read through read system calls; receiving from a socket does not count.
    const long long readBefore = procField("io", "rchar");
    const auto start = std::chrono::steady_clock::now();
    downloader.StartDownload(BackgroundDownloader::Data(url, destination, checksum, 0, 0), true);
    downloader.mTask.wait();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const long long peakAfter = procField("status", "VmHWM");
    const long long readAfter = procField("io", "rchar");

    const double mib = static_cast<double>(downloader.mSize.load()) / (1024.0 * 1024.0);
    std::printf("downloader%s: %.3f s for %.1f MiB (%.1f MiB/s), status %d\n",
                checksum.empty() ? "" : " + MD5 check", elapsed.count(), mib, mib / elapsed.count(),
                static_cast<int>(downloader.mStatus.load()));
    std::printf("downloader peak memory (VmHWM): %lld kB before, %lld kB after, growth %lld kB\n", peakBefore,
                peakAfter, peakAfter - peakBefore);
    std::printf("downloader read from files meanwhile: %.1f MiB\n",
                static_cast<double>(readAfter - readBefore) / (1024.0 * 1024.0));
    std::printf("seconds=%.6f peak_growth_kb=%lld file_read_bytes=%lld\n", elapsed.count(), peakAfter - peakBefore,
                readAfter - readBefore);
    return downloader.mStatus.load() == DownloaderStatus::Completed ? 0 : 1;
}
