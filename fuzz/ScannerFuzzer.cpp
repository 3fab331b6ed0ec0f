// The scanner definition file: read from its bytes (with its macros, per-platform texts and
// placeholders), then every product it describes scanned for its installed version. The
// finders' paths come from the file; they are moved into the fuzzer's sandbox before the
// scan, so that the file reads stay there, and the sandbox holds a bundle and a version file
// for the seeds' rules to find.
#include "FuzzSandbox.h"

#include "basictools/CException.h"
#include "scanner/FileVersionFinder.h"
#include "scanner/Scanner.h"

#include <boost/filesystem.hpp>

#include <string>

namespace UM = Veloran::UpdateManager;
namespace fs = boost::filesystem;
using VeloranFuzz::FuzzSandbox;

namespace
{

// The path under the sandbox's root: its parts, without "." and "..", below the root.
std::string inSandbox(const fs::path& root, const std::string& path)
{
    fs::path result = root;
    std::size_t start = 0;
    while (start <= path.size())
    {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        if (!part.empty() && part != "." && part != "..")
            result /= part;
        start = end + 1;
    }
    return result.string();
}

const fs::path& sandboxRoot()
{
    static const FuzzSandbox sandbox;
    static const fs::path root = [] {
        const fs::path contents = sandbox.path() / "Applications" / "Veloran Studio.app" / "Contents";
        fs::create_directories(contents);
        fs::ofstream(contents / "Info.plist")
            << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
               "<key>CFBundleShortVersionString</key><string>4.2.1</string></dict></plist>\n";
        const fs::path library = sandbox.path() / "Library" / "Veloran";
        fs::create_directories(library);
        fs::ofstream(library / "version.json") << "{\"version\": \"7.0.3\"}\n";
        return sandbox.path();
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path& root = sandboxRoot();
    UM::Scanner scanner("", "mac");
    try
    {
        scanner.loadText(std::string(reinterpret_cast<const char*>(data), size), "fuzz.json");
    }
    catch (const Veloran::CException&)
    {
        // A product that names an unknown macro: the callers catch this too.
        return 0;
    }

    for (auto& [key, finders] : scanner.mFinders)
    {
        for (auto& finder : finders.mVersionFinders)
        {
            if (auto* file = dynamic_cast<UM::FileVersionFinder*>(finder.get()))
                file->mPath = inSandbox(root, file->mPath);
        }
    }
    for (UM::ProductDefinition& definition : scanner.mDefinitions)
    {
        for (std::string& uninstaller : definition.mUninstallers)
            uninstaller = inSandbox(root, uninstaller);
    }

    for (const UM::ProductDefinition& definition : scanner.mDefinitions)
    {
        const UM::ProductKey key{definition.mSku, definition.mType};
        const UM::ProductDefinition scanned = scanner.scan(key);
        if (scanned.mSku != key.mSku || scanned.mType != key.mType)
            FuzzSandbox::fail("scanning (" + key.mSku + ", " + key.mType + ") gave another product");
        if (scanned.mUninstallerFound && scanned.mUninstallerIndex >= scanned.mUninstallers.size())
            FuzzSandbox::fail("uninstaller index beyond the list");
    }
    const UM::ProductDefinition unknown = scanner.scan(UM::ProductKey{"no such product", "soft"});
    if (unknown.mLocalVersion != UM::kNotInstalled)
        FuzzSandbox::fail("a product the file does not describe has a version");
    return 0;
}
