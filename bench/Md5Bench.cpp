// Prints how long FileChecksum (OpenSSL's MD5, 1 MiB reads) takes for a 1 GiB file next to
// md5sum of the same file, and what POCO's MD5Engine costs with the same reads and with
// 8192-byte reads.
#include "FileHelpers.h"
#include "platform/ProcessRunner.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>
#include <boost/filesystem.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace
{
// 1 << 30 bytes is 1 GiB. The writing loop adds 1 MiB chunks, so exactly 1024 chunks reach this
// size.
constexpr std::size_t kFileSize = std::size_t(1) << 30;

// Times one run and hands its digest back through the reference, so the digests can be compared
// after all passes.
double secondsFor(const std::function<std::string()>& work, std::string& digest)
{
    const auto start = std::chrono::steady_clock::now();
    digest = work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string checksumInBlocks(const std::string& path, std::size_t blockSize)
{
    std::ifstream in(path, std::ios::binary);
    Poco::MD5Engine engine;
    std::vector<char> block(blockSize);
    // The loop also takes the last partial block: read fails on it but gcount still reports the
    // bytes read, and a count of zero ends the loop.
    while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0)
        engine.update(block.data(), static_cast<std::size_t>(in.gcount()));
    return Poco::DigestEngine::digestToHex(engine.digest());
}

std::string md5sum(const std::string& path)
{
    const auto result = Veloran::Platform::ProcessRunner::run(Veloran::Platform::Command{"/usr/bin/md5sum", {path}}, true);
    // md5sum prints the 32 hex digits before the file name; substr keeps only the digits.
    return result.mOutput.substr(0, 32);
}
} // namespace

int main()
{
    // Each %% becomes a random character, so concurrent runs get separate folders.
    const fs::path folder = fs::temp_directory_path() / fs::unique_path("veloran-md5bench-%%%%-%%%%");
    fs::create_directories(folder);
    const std::string path = (folder / "installer.bin").string();
    {
        std::ofstream out(path, std::ios::binary);
        std::vector<char> chunk(std::size_t(1) << 20);
        // A fixed seed makes the content the same on every run. The top byte of each linear
        // congruential step fills one byte of the chunk.
        std::uint32_t state = 12345;
        for (std::size_t written = 0; written < kFileSize; written += chunk.size())
        {
            for (auto& byte : chunk)
            {
                state = state * 1664525u + 1013904223u;
                byte = static_cast<char>(state >> 24);
            }
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }

    struct Run
    {
        const char* name;
        std::function<std::string()> work;
    };
    // md5sum must stay first, because the printed ratios divide by best[0] and the agreement check
    // compares against digests[0].
    const std::vector<Run> runs = {
        {"md5sum", [&] { return md5sum(path); }},
        {"FileChecksum", [&] { return Veloran::UpdateManager::FileChecksum(path); }},
        {"MD5Engine, 1 MiB", [&] { return checksumInBlocks(path, std::size_t(1) << 20); }},
        {"MD5Engine, 8 KiB", [&] { return checksumInBlocks(path, 8192); }},
    };

    // The first pass puts the file in the page cache; the figures are the best of three.
    std::vector<double> best(runs.size(), 1e9);
    // Each pass overwrites these, so the agreement check sees the digests of the last pass.
    std::vector<std::string> digests(runs.size());
    for (int pass = 0; pass < 4; ++pass)
    {
        for (std::size_t i = 0; i < runs.size(); ++i)
        {
            const double seconds = secondsFor(runs[i].work, digests[i]);
            // Pass 0 is never counted. Starting best at 1e9 seconds lets the first counted pass
            // always set it.
            if (pass > 0 && seconds < best[i])
                best[i] = seconds;
        }
    }

    std::printf("MD5 of a cached 1 GiB file, best of 3:\n");
    for (std::size_t i = 0; i < runs.size(); ++i)
        std::printf("  %-18s %6.3f s  ratio to md5sum %.3f  %s\n", runs[i].name, best[i], best[i] / best[0], digests[i].c_str());
    // Any digest unlike the md5sum one makes the exit code 1.
    bool agree = true;
    for (const std::string& digest : digests)
        agree = agree && digest == digests[0];
    std::printf("  digests %s\n", agree ? "agree" : "DIFFER");

    boost::system::error_code ignored;
    // The error-code overload reports a failed removal instead of throwing, so the exit code still
    // reflects only the digest comparison.
    fs::remove_all(folder, ignored);
    return agree ? 0 : 1;
}
