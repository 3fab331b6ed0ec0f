/*
 * Helpers for tests that lay out files on disk: counting and repeating strings, writing files
 * together with their parent folders, bundles whose property list carries a version, sparse files
 * and named pipes. A scoped guard points HOME at another folder and puts it back afterwards. The
 * writers take full paths and create any missing parent folders, so they pair with a per-test
 * temporary folder.
 */
#pragma once

#include "updatemanager/TestTempDir.h"

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace VeloranTest
{

inline std::size_t countOf(const std::string& text, const std::string& part)
{
    std::size_t found = 0;
    // The search restarts one character past each hit, so overlapping matches all count:
    // countOf("aaa", "aa") is 2. An empty part matches at every position including the end, so
    // countOf("aaa", "") is 4.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++found;
    return found;
}

inline std::string repeat(const std::string& piece, std::size_t times)
{
    std::string text;
    text.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

inline void writeFile(const std::string& path, const std::string& bytes)
{
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
    // Truncating replaces any earlier content, and binary mode writes the bytes exactly as given.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// A property list with the given body inside its dictionary.
inline std::string infoPlist(const std::string& dictBody)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
           "<plist version=\"1.0\">\n<dict>\n"
           + dictBody + "</dict>\n</plist>\n";
}

// A bundle at `path` whose property list carries CFBundleVersion.
inline void makeBundle(const std::string& path, const std::string& version)
{
    writeFile(path + "/Contents/Info.plist",
              infoPlist("  <key>CFBundleVersion</key>\n  <string>" + version + "</string>\n"));
}

// A file of `size` zero bytes that takes no room on disk.
inline void makeSparseFile(const std::string& path, std::uintmax_t size)
{
    writeFile(path, "");
    // The empty file written first is what resize_file extends to the requested size.
    boost::filesystem::resize_file(path, size);
}

inline void makeFifo(const std::string& path)
{
    // Only the owner may open the pipe (mode 0600).
    boost::filesystem::create_directories(boost::filesystem::path(path).parent_path());
    ::mkfifo(path.c_str(), 0600);
}

// Sets HOME for the lifetime of the object.
class ScopedHome
{
public:
    explicit ScopedHome(const std::string& home)
    {
        // An absent HOME is kept as an empty optional, so the destructor unsets it rather than
        // setting it to an empty string.
        if (const char* old = std::getenv("HOME"))
            mOld = old;
        ::setenv("HOME", home.c_str(), 1);
    }
    ~ScopedHome()
    {
        if (mOld)
            ::setenv("HOME", mOld->c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    // A copy would restore the old HOME a second time when it is destroyed.
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    std::optional<std::string> mOld;
};

} // namespace VeloranTest
