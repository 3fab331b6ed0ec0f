/*
 * Carries out the helper tool's shared-folder, install and uninstall commands; each reports
 * through fail, which sets why and refused together. installPackage opens the package once, checks
 * the opened descriptor (a regular file whose resolved path lies inside a mount volume, per
 * insideVolume), then copies it through PrivateCopy into a fresh private folder and unpacks that
 * copy below the install root. runUninstaller resolves every link in the given path and in the
 * install root before comparing them, checks the resolved file with trustableProgram and runs it
 * directly through ProcessRunner. The path tests rest on realPath and isBelow, which compare whole
 * path components.
 */
#include "HelperActions.h"

#include "FileDescriptor.h"
#include "SecurePaths.h"
#include "ZipExtractor.h"
#include "platform/ProcessRunner.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace Veloran::InstallHelper
{

namespace
{
// Empty when the path cannot be resolved; errno then holds realpath's reason, which runUninstaller
// puts in its message.
std::string realPath(const std::string& path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) == nullptr ? std::string() : std::string(resolved);
}

// The part before the last slash: "/mnt/updatemanager" gives "/mnt", and "/x" gives "/" rather
// than an empty string.
std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// True only for a path strictly below folder at a component boundary: with folder "/opt/app",
// "/opt/app/bin" passes, while "/opt/app" itself and "/opt/app2/bin" do not.
bool isBelow(const std::string& path, const std::string& folder)
{
    if (folder == "/")
        return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Lets a caller report and leave in one statement, as in return fail(...), which sets both outputs
// and yields false.
bool fail(std::string& why, bool& refused, bool isRefusal, const std::string& text)
{
    why = text;
    refused = isRefusal;
    return false;
}

// A private folder of the administrator with a copy of the open file; removed with it.
class PrivateCopy
{
public:
    // The file goes first because rmdir removes only an empty folder; each name is set only once
    // its object exists, so a failed make removes just what it made, a partial copy included.
    ~PrivateCopy()
    {
        if (!mFile.empty())
            ::unlink(mFile.c_str());
        if (!mFolder.empty())
            ::rmdir(mFolder.c_str());
    }

    bool make(int source, std::string& why)
    {
        // mkdtemp replaces the XXXXXX and creates the folder with mode 0700.
        char folder[] = "/tmp/veloran-installhelper-XXXXXX";
        if (::mkdtemp(folder) == nullptr)
        {
            why = std::string("cannot make a private folder: ") + std::strerror(errno);
            return false;
        }
        mFolder = folder;
        const std::string file = mFolder + "/package.zip";
        // O_EXCL with O_NOFOLLOW makes the open fail on any file or link already under that name;
        // mode 0600 keeps the copy private.
        const UpdateManager::FileDescriptor target(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!target.valid())
        {
            why = std::string("cannot make a private copy: ") + std::strerror(errno);
            return false;
        }
        mFile = file;
        char buffer[64 * 1024];
        for (;;)
        {
            // Reads from the descriptor that was checked, never from the package path again; an
            // interrupted read is retried and a read of 0 bytes means the whole file was copied.
            const ssize_t count = ::read(source, buffer, sizeof(buffer));
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0)
            {
                why = std::string("cannot read the package: ") + std::strerror(errno);
                return false;
            }
            if (count == 0)
                return true;
            // A write may take fewer bytes than asked, so the loop resumes where it stopped; a
            // write of zero bytes is treated as a failure, which ends the copy.
            for (ssize_t written = 0; written < count;)
            {
                const ssize_t step = ::write(target.get(), buffer + written, static_cast<std::size_t>(count - written));
                if (step < 0 && errno == EINTR)
                    continue;
                if (step <= 0)
                {
                    why = std::string("cannot write the private copy: ") + std::strerror(errno);
                    return false;
                }
                written += step;
            }
        }
    }

    const std::string& file() const { return mFile; }

private:
    std::string mFolder;
    std::string mFile;
};
} // namespace

HelperActions::HelperActions(std::string installRoot, std::string mountBase, std::string sharedFolder)
    : mInstallRoot(std::move(installRoot)), mMountBase(std::move(mountBase)), mSharedFolder(std::move(sharedFolder))
{
}

bool HelperActions::createSharedFolder(std::string& why, bool& refused) const
{
    std::string reason;
    if (!secureFolder(mSharedFolder, true, reason))
        return fail(why, refused, true, "the shared folder cannot be made safely: " + reason);
    return true;
}

// With mount base "/mnt/updatemanager": parent is the resolved "/mnt" and base "updatemanager";
// "/mnt/updatemanager-2/p.zip" gives rest "updatemanager-2/p.zip", volume "updatemanager-2" and
// number "2", so it passes.
bool HelperActions::insideVolume(const std::string& resolved) const
{
    // Volumes are mounted at the base or at base-1, base-2, ... beside it.
    const std::string parent = realPath(folderOf(mMountBase));
    const std::string base = mMountBase.substr(mMountBase.rfind('/') + 1);
    if (parent.empty() || base.empty() || !isBelow(resolved, parent))
        return false;
    // The path below parent; when parent is "/" only the leading slash is skipped.
    const std::string rest = resolved.substr(parent == "/" ? 1 : parent.size() + 1);
    const auto slash = rest.find('/');
    // Something must lie below the volume folder: the volume folder alone, or a file directly
    // beside the volumes, fails.
    if (slash == std::string::npos || slash + 1 == rest.size())
        return false;
    const std::string volume = rest.substr(0, slash);
    if (volume == base)
        return true;
    // "updatemanager-" with nothing after it, or "updatemanager-2a", yields no all-digit number
    // and fails.
    const std::string number = volume.compare(0, base.size() + 1, base + "-") == 0 ? volume.substr(base.size() + 1) : "";
    return !number.empty() && number.find_first_not_of("0123456789") == std::string::npos;
}

bool HelperActions::installPackage(const std::string& package, std::string& why, bool& refused) const
{
    // The volume belongs to the user who attached it, who could swap the package for a link
    // at any moment: the file is opened once, without following a link at its end, and
    // everything after that is about what was opened.
    const UpdateManager::FileDescriptor opened(::open(package.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    // O_NONBLOCK keeps the open of a FIFO put in place of the package from waiting for a writer,
    // and the fstat below then refuses it; ELOOP is how O_NOFOLLOW reports a link at the end of
    // the path.
    if (!opened.valid())
    {
        return fail(why, refused, true,
                    errno == ELOOP ? "the package is a symbolic link"
                                   : "the package cannot be opened: " + std::string(std::strerror(errno)));
    }
    struct stat info{};
    if (::fstat(opened.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return fail(why, refused, true, "the package is not a regular file");
    // /proc/self/fd/N resolves to the path of the file actually opened, so the volume test is
    // about that file and not about the name given.
    const std::string resolved = realPath("/proc/self/fd/" + std::to_string(opened.get()));
    if (resolved.empty() || !insideVolume(resolved))
        return fail(why, refused, true, "the package is not in a volume below the disk-image mount base " + mMountBase);

    std::string reason;
    if (!secureFolder(mInstallRoot, true, reason))
        return fail(why, refused, true, "the install root cannot be used safely: " + reason);
    PrivateCopy copy;
    // Failures from here on are not refusals: the request was acceptable and the work was tried.
    if (!copy.make(opened.get(), reason))
        return fail(why, refused, false, reason);
    if (!UpdateManager::unzipInstallerFile(copy.file(), mInstallRoot))
        return fail(why, refused, false, "the package could not be unpacked into " + mInstallRoot);
    return true;
}

bool HelperActions::runUninstaller(const std::string& uninstaller, std::string& why, bool& refused) const
{
    // Both the uninstaller and the root are fully resolved, so isBelow compares like with like,
    // and a link below the root that points outside it is refused.
    const std::string resolved = realPath(uninstaller);
    if (resolved.empty())
        return fail(why, refused, true, "the uninstaller cannot be found: " + std::string(std::strerror(errno)));
    const std::string root = realPath(mInstallRoot);
    if (root.empty() || !isBelow(resolved, root))
        return fail(why, refused, true, "the uninstaller is not below the install root " + mInstallRoot);
    std::string reason;
    struct stat info{};
    if (!trustableProgram(resolved, info, reason))
        return fail(why, refused, true, "the uninstaller cannot be trusted: " + reason);
    // Only the owner's execute bit is tested.
    if ((info.st_mode & S_IXUSR) == 0)
        return fail(why, refused, true, "the uninstaller is not executable");

    // The resolved path is run, with no arguments.
    const Platform::ProcessResult result = Platform::ProcessRunner::run(Platform::Command{resolved, {}});
    if (!result.mStarted)
        return fail(why, refused, false, "the uninstaller could not be started: " + result.mError);
    if (result.mExitStatus != 0)
        return fail(why, refused, false, "the uninstaller ended with status " + std::to_string(result.mExitStatus));
    return true;
}

} // namespace Veloran::InstallHelper
