// Times UpdateManager::periodicUpdate over many idle products (unknown, up-to-date or
// waiting for a download to be asked for), which is what the window's 50 ms timer pays
// while nothing happens, and prints the time per call and per product.
//
//   PeriodicUpdateBench [PRODUCTS] [CALLS]
//
// The timed loop is framed by two marker lines on standard error, "BEGIN periodicUpdate"
// and "END periodicUpdate", so that a system-call trace shows what it does:
//   strace -f -o trace.txt PeriodicUpdateBench
// Between the markers an idle product must cause no file or network access.

#include "UpdateManager.h"

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <unistd.h>

namespace
{

void marker(const char* text)
{
    // A raw write, so that the marker is one system call at its place in the trace.
    const std::string line = std::string(text) + "\n";
    const ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
    static_cast<void>(written);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace Veloran::UpdateManager;
    const int products = argc > 1 ? std::stoi(argv[1]) : 1000;
    const int calls = argc > 2 ? std::stoi(argv[2]) : 2000;

    // No server is asked: the records are built here as the engine leaves them after it
    // has read their descriptions.
    UpdateManager engine("", "http://127.0.0.1:9", "mac", 0, {}, "/nonexistent/Veloran");
    const char* latest[] = {"", "1.0", "2.0"}; // unknown, up-to-date, update needed
    for (int i = 0; i < products; ++i)
    {
        ProductDefinition definition;
        definition.mSku = "SKU" + std::to_string(i);
        definition.mType = "soft";
        definition.mName = definition.mSku;
        definition.mLocalVersion = "1.0";
        ProductRecord record(definition);
        record.mLatestVersion = latest[i % 3];
        record.mDownloadUrl = "https://downloads.invalid/" + definition.mSku + ".dmg";
        record.mInstaller.setUp(ProductKey{definition.mSku, definition.mType}, record.mDownloadUrl, "",
                                engine.localInstallerPath(record.mDownloadUrl), "", ProductStatus::Unknown,
                                record.mLocalVersion, record.mLatestVersion);
        engine.mProducts.emplace(ProductKey{definition.mSku, definition.mType}, std::move(record));
    }
    engine.periodicUpdate(); // warm-up

    marker("BEGIN periodicUpdate");
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < calls; ++i)
        engine.periodicUpdate();
    const auto elapsed = std::chrono::steady_clock::now() - start;
    marker("END periodicUpdate");

    const double perCallUs = std::chrono::duration<double, std::micro>(elapsed).count() / calls;
    std::printf("periodicUpdate over %d idle products: %.1f us per call, %.1f ns per product (%d calls)\n", products,
                perCallUs, perCallUs * 1000.0 / products, calls);
    return 0;
}
