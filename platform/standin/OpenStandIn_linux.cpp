// veloran-open-standin: what "open -W" does for the installer on Linux, for the installers of
// the stand-ins. It returns only when what it opened has run to its end, and reports success
// only when that succeeded, so that an interactive install never counts as done when nothing
// was installed.
//
//   veloran-open-standin [--install-root DIR] FILE
//
// - a stand-in package (FILE's installer extension is .pkg: a zip archive of the files to
//   install, named relative to the install root) is installed as the user who runs this,
//   below the install root of the platform layer (ToolPaths), or DIR;
// - a disk-image stand-in (.dmg: a zip archive holding a package) is unpacked into a private
//   folder, the first package directly inside it installed as above, and the folder removed;
// - anything else would be handed to an application this tool cannot wait for: a failure.
//
// The extension is the one the updater uses (the confirm file beside a download may name
// it). Exit status 0 on success, 1 on failure, 2 on a usage error.
#include "InstallerFiles.h"
#include "ZipExtractor.h"
#include "platform/ToolPaths.h"

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace fs = boost::filesystem;

namespace
{
constexpr const char* kName = "veloran-open-standin";

int fail(const std::string& text)
{
    std::cerr << kName << ": " << text << "\n";
    return 1;
}

// A zip archive starts with a local file header, or, when empty, with the end record.
bool looksLikeZip(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, sizeof(magic));
    const std::string start(magic, static_cast<std::size_t>(in.gcount()));
    return start == std::string("PK\x03\x04", 4) || start == std::string("PK\x05\x06", 4);
}

int installPackage(const std::string& package, const std::string& installRoot)
{
    boost::system::error_code error;
    if (!fs::is_regular_file(package, error))
        return fail("the package " + package + " is not a file; nothing was installed");
    // Checked before the install root is made, so that a wrong file leaves nothing behind.
    if (!looksLikeZip(package))
        return fail("the package " + package + " is not a stand-in package (a zip archive); nothing was installed");
    fs::create_directories(installRoot, error);
    if (error)
        return fail("cannot create the install root " + installRoot + ": " + error.message());
    if (!Veloran::UpdateManager::unzipInstallerFile(package, installRoot))
        return fail("the package " + package + " could not be installed into " + installRoot);
    std::cout << kName << ": installed " << package << " into " << installRoot << "\n";
    return 0;
}

int installFromDiskImage(const std::string& image, const std::string& installRoot)
{
    boost::system::error_code error;
    const fs::path volume = fs::temp_directory_path(error) / fs::unique_path("veloran-open-%%%%-%%%%-%%%%", error);
    if (error || !fs::create_directory(volume, error))
        return fail("cannot make a folder to attach " + image + " in");
    fs::permissions(volume, fs::owner_all, error);
    int status = 1;
    if (!Veloran::UpdateManager::unzipInstallerFile(image, volume.string()))
        status = fail("the disk image " + image + " cannot be attached; nothing was installed");
    else
    {
        const std::string package = Veloran::UpdateManager::findFileWithExtension(volume.string());
        status = package.empty() ? fail("the disk image " + image + " holds no package; nothing was installed")
                                 : installPackage(package, installRoot);
    }
    fs::remove_all(volume, error);
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    std::string installRoot = Veloran::Platform::toolPaths().mInstallRoot;
    std::string file;
    if (argc == 2)
        file = argv[1];
    else if (argc == 4 && std::string(argv[1]) == "--install-root")
    {
        installRoot = argv[2];
        file = argv[3];
    }
    if (file.empty())
    {
        std::cerr << "usage: " << kName << " [--install-root DIR] FILE\n";
        return 2;
    }

    const std::string extension = Veloran::UpdateManager::installerExtension(file);
    if (extension == ".pkg")
        return installPackage(file, installRoot);
    if (extension == ".dmg")
        return installFromDiskImage(file, installRoot);
    return fail("cannot wait for the application that would open " + file
                + " (only stand-in packages and disk images can be installed here); nothing was installed");
}
