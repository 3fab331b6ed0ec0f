#pragma once

#include "updatemanager/TestTempDir.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace VeloranFuzz
{

// A folder of the fuzzer's own for the files that a target reads or writes, removed when the
// fuzzer ends normally (a crash leaves it for inspection).
class FuzzSandbox : public VeloranTest::TestTempDir
{
public:
    // Writes the fuzzer's input to a file of the sandbox and returns its path.
    std::string write(const std::string& name, const std::uint8_t* data, std::size_t size) const
    {
        const std::string path = file(name);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out)
            fail("cannot write " + path);
        return path;
    }

    // Ends the run as a finding: libFuzzer keeps the input that led here.
    [[noreturn]] static void fail(const std::string& why)
    {
        std::cerr << "fuzz check failed: " << why << std::endl;
        std::abort();
    }
};

} // namespace VeloranFuzz
