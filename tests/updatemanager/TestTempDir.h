#pragma once

#include <boost/filesystem.hpp>

#include <string>

namespace VeloranTest
{

// A fresh folder of its own for one test, removed with everything in it afterwards, so that
// tests and test executables can run in parallel.
class TestTempDir
{
public:
    TestTempDir()
        : mPath(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("veloran-test-%%%%-%%%%-%%%%"))
    {
        boost::filesystem::create_directories(mPath);
    }
    ~TestTempDir()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(mPath, ignored);
    }
    TestTempDir(const TestTempDir&) = delete;
    TestTempDir& operator=(const TestTempDir&) = delete;

    const boost::filesystem::path& path() const { return mPath; }
    std::string file(const std::string& name) const { return (mPath / name).string(); }

private:
    boost::filesystem::path mPath;
};

} // namespace VeloranTest
