// Downloads one URL with BackgroundDownloader and prints the wall-clock time and the
// process's peak resident memory before and after, so that a run beside `curl -o` shows
// whether the downloader keeps pace and whether its memory stays flat with the file size.
//
//   DownloadBench URL DESTINATION [EXPECTED_MD5]
//
// The destination is removed first so that the transfer starts at 0. With an expected MD5
// the time includes the downloader's checksum pass over the finished file.

#include "BackgroundDownloader.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

namespace
{

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"); -1 when not found.
long statusFieldKb(const std::string& name)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.compare(0, name.size() + 1, name + ":") == 0)
            return std::stol(line.substr(name.size() + 1));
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
    const long peakBefore = statusFieldKb("VmHWM");
    const auto start = std::chrono::steady_clock::now();
    downloader.StartDownload(BackgroundDownloader::Data(url, destination, checksum, 0, 0), true);
    downloader.mTask.wait();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const long peakAfter = statusFieldKb("VmHWM");

    const double mib = static_cast<double>(downloader.mSize.load()) / (1024.0 * 1024.0);
    std::printf("downloader%s: %.3f s for %.1f MiB (%.1f MiB/s), status %d\n",
                checksum.empty() ? "" : " + MD5 check", elapsed.count(), mib, mib / elapsed.count(),
                static_cast<int>(downloader.mStatus.load()));
    std::printf("downloader peak memory (VmHWM): %ld kB before, %ld kB after, growth %ld kB\n", peakBefore,
                peakAfter, peakAfter - peakBefore);
    std::printf("seconds=%.6f\n", elapsed.count());
    return downloader.mStatus.load() == DownloaderStatus::Completed ? 0 : 1;
}
