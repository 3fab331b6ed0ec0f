// Times the two steps of installing a zip installer on the install thread, the checksum
// check of the downloaded file and the unpacking, so that a run beside `md5sum` and `unzip`
// of the same archive shows where the install's time goes.
//
//   InstallBench ZIP DESTINATION
//
// The destination folder is created if needed and left as the unpack leaves it.
#include "FileHelpers.h"
#include "ZipExtractor.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

namespace
{

double secondsFor(const std::function<bool()>& step, bool& ok)
{
    const auto start = std::chrono::steady_clock::now();
    ok = step();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    using namespace Veloran::UpdateManager;
    if (argc < 3)
    {
        std::cerr << "usage: InstallBench ZIP DESTINATION\n";
        return 2;
    }
    const std::string zip = argv[1];
    const std::string destination = argv[2];

    bool checked = false;
    bool unpacked = false;
    const double check = secondsFor([&] { return !FileChecksum(zip).empty(); }, checked);
    const double unpack = secondsFor([&] { return unzipInstallerFile(zip, destination); }, unpacked);
    std::printf("checksum check: %.3f s%s\n", check, checked ? "" : " (FAILED)");
    std::printf("unpacking: %.3f s%s\n", unpack, unpacked ? "" : " (FAILED)");
    std::printf("check_seconds=%.6f unpack_seconds=%.6f\n", check, unpack);
    return checked && unpacked ? 0 : 1;
}
