// veloran-volume-standin: what hdiutil and umount do for the installer, on Linux, which has
// neither disk images nor /Volumes. A "disk image" here is a zip archive.
//
//   veloran-volume-standin attach IMAGE -mountpoint MOUNT_POINT
//       unpacks IMAGE into the new folder MOUNT_POINT (which must not exist yet)
//   veloran-volume-standin -f MOUNT_POINT
//       removes the folder MOUNT_POINT (never a symbolic link in its place)
//
// Exit status 0 on success, 1 on failure, 2 on a usage error, like the tools it stands in for.
#include "ZipExtractor.h"

#include <boost/filesystem.hpp>

#include <iostream>
#include <string>

namespace fs = boost::filesystem;

namespace
{
int attach(const std::string& image, const std::string& mountPoint)
{
    boost::system::error_code error;
    if (!fs::is_regular_file(image, error))
    {
        std::cerr << "attach failed - no such image " << image << "\n";
        return 1;
    }
    const fs::path parent = fs::path(mountPoint).parent_path();
    if (!parent.empty())
        fs::create_directories(parent, error);
    // create_directory reports an existing folder as success; a mount point that is already
    // taken must not be reused.
    if (fs::exists(fs::symlink_status(mountPoint, error)) || !fs::create_directory(mountPoint, error) || error)
    {
        std::cerr << "attach failed - mount point " << mountPoint << " is not available\n";
        return 1;
    }
    if (!Veloran::UpdateManager::unzipInstallerFile(image, mountPoint))
    {
        fs::remove_all(mountPoint, error);
        std::cerr << "attach failed - image not recognized\n";
        return 1;
    }
    std::cout << "/dev/standin\t" << mountPoint << "\n";
    return 0;
}

int detach(const std::string& mountPoint)
{
    boost::system::error_code error;
    if (!fs::is_directory(fs::symlink_status(mountPoint, error)))
    {
        std::cerr << "umount: " << mountPoint << ": not a mounted volume\n";
        return 1;
    }
    fs::remove_all(mountPoint, error);
    if (error)
    {
        std::cerr << "umount: " << mountPoint << ": " << error.message() << "\n";
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    const std::string command = argc > 1 ? argv[1] : "";
    if (argc == 5 && command == "attach" && std::string(argv[3]) == "-mountpoint")
        return attach(argv[2], argv[4]);
    if (argc == 3 && command == "-f")
        return detach(argv[2]);
    std::cerr << "usage: veloran-volume-standin attach IMAGE -mountpoint MOUNT_POINT | -f MOUNT_POINT\n";
    return 2;
}
