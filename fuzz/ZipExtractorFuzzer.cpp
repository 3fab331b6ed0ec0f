// The zip extractor on hostile archives. Whatever the archive holds, nothing may be written
// outside the destination folder and no link unpacked into it may lead out of it.
#include "FuzzSandbox.h"

#include "ZipExtractor.h"

namespace UM = Veloran::UpdateManager;
namespace fs = boost::filesystem;

namespace
{

bool isInside(const fs::path& root, const fs::path& path)
{
    const std::string rootText = root.string() + "/";
    return path == root || path.string().compare(0, rootText.size(), rootText) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const VeloranFuzz::FuzzSandbox sandbox;
    static const fs::path destination = sandbox.path() / "destination";
    const std::string archive = sandbox.write("archive.zip", data, size);

    UM::unzipInstallerFile(archive, destination.string());

    for (const fs::directory_entry& entry : fs::directory_iterator(sandbox.path()))
    {
        if (entry.path() != destination && entry.path().string() != archive)
            VeloranFuzz::FuzzSandbox::fail("written outside the destination: " + entry.path().string());
    }
    if (fs::exists(destination))
    {
        const fs::path root = fs::canonical(destination);
        for (fs::recursive_directory_iterator it(destination), end; it != end; ++it)
        {
            if (!fs::is_symlink(it->symlink_status()))
                continue;
            boost::system::error_code error;
            const fs::path resolved = fs::weakly_canonical(it->path(), error);
            // A loop of links resolves nowhere, which is harmless.
            if (!error && !isInside(root, resolved))
                VeloranFuzz::FuzzSandbox::fail("link " + it->path().string() + " leads to " + resolved.string());
        }
    }
    fs::remove_all(destination);
    return 0;
}
