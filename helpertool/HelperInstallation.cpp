/*
 * Installs the helper tool as the administrator and starts the installed copy. run checks the
 * updater with trustableProgram and secures the helper folder and its resources folder. Unless
 * this program already is the installed copy, it copies the program and its property list there
 * through installFile. It then stops any serving helper, starts the copy with startDetached and
 * waits up to kStartLimit for it to serve. The two helpers report problems only through their why
 * text, which run hands to fail, so each failure ends as one line on standard error and exit
 * status 1.
 */
#include "HelperInstallation.h"

#include "FileDescriptor.h"
#include "HelperVersion.h"
#include "RunningHelper.h"
#include "SecurePaths.h"

#include "platform/ExecutableFolder.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace Veloran::InstallHelper
{

namespace
{
constexpr auto kStartLimit = std::chrono::seconds(20);

int fail(const std::string& text)
{
    std::cerr << "veloran-installhelper: installation failed: " << text << "\n";
    return 1;
}

// Copies source to target: written beside it under a temporary name, then renamed into
// place, so that the old file stays whole until the new one is complete.
bool installFile(const std::string& source, const std::string& target, mode_t mode, std::string& why)
{
    const UpdateManager::FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid())
    {
        why = "cannot read " + source + ": " + std::strerror(errno);
        return false;
    }
    // The temporary sits in the target's own folder so that rename replaces the target within one
    // file system; a leftover from an earlier attempt is unlinked first, because O_EXCL below
    // refuses an existing name.
    const std::string temporary = target + ".new";
    ::unlink(temporary.c_str());
    bool written = false;
    {
        // O_EXCL with O_NOFOLLOW refuses any file or symbolic link that appears at the temporary
        // name between the unlink and this open.
        const UpdateManager::FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!out.valid())
        {
            why = "cannot write " + temporary + ": " + std::strerror(errno);
            return false;
        }
        // The copy goes in 64 KiB chunks until read returns 0 at end of file; a read interrupted
        // by a signal (EINTR) is retried, and any other error stops the copy. The inner loop
        // repeats write until all count bytes are out, since write may take fewer: a 70000-byte
        // file can come as 65536 and then 4464.
        char buffer[64 * 1024];
        ssize_t count = 0;
        written = true;
        while (written && (count = ::read(in.get(), buffer, sizeof(buffer))) != 0)
        {
            if (count < 0)
                written = errno == EINTR;
            for (ssize_t done = 0; written && count > 0 && done < count;)
            {
                const ssize_t step = ::write(out.get(), buffer + done, static_cast<std::size_t>(count - done));
                written = step > 0 || (step < 0 && errno == EINTR);
                done += step > 0 ? step : 0;
            }
        }
        // The mode is set again because the mode given to open is reduced by the umask; fsync puts
        // the data on disk before rename makes it the target.
        written = written && ::fchmod(out.get(), mode) == 0 && ::fsync(out.get()) == 0;
    }
    if (!written || ::rename(temporary.c_str(), target.c_str()) != 0)
    {
        why = "cannot install " + target + ": " + std::strerror(errno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// Starts program on its own: a new session, standard input from /dev/null, output appended
// to the log, no descriptor of ours; this process does not wait for it.
bool startDetached(const std::string& program, const std::vector<std::string>& arguments, const std::string& log,
                   std::string& why)
{
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    const pid_t child = ::fork();
    if (child < 0)
    {
        why = std::string("fork: ") + std::strerror(errno);
        return false;
    }
    // The first child starts a new session, forks again and exits at once. The grandchild is not a
    // session leader and goes on alone, so it is never left for this process to reap.
    if (child == 0)
    {
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        const int input = ::open("/dev/null", O_RDONLY);
        const int output = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW, 0600);
        if (input < 0 || output < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0
            || ::dup2(output, STDERR_FILENO) < 0)
            ::_exit(127);
        ::close_range(3, ~0U, 0);
        if (::chdir("/") != 0)
            ::_exit(127);
        ::umask(022);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // This reaps only the first child, which exits right after its fork; true here means the fork
    // worked, not that execv did.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR)
    {
    }
    return true;
}
} // namespace

int HelperInstallation::run(const HelperSettings& settings)
{
    if (::geteuid() != 0)
        return fail("it must run as the administrator");
    // parse accepts --install only with exactly one --trust, so front() is that updater.
    const std::string& updater = settings.mTrustedUpdaters.front();
    struct stat info{};
    std::string why;
    if (!trustableProgram(updater, info, why))
        return fail("the updater cannot be trusted: " + why);

    const std::string source = Platform::executablePath();
    const std::string sourcePlist = Platform::executableFolder() + "/" + kResourcesFolder + "/" + kPlistName;
    const std::string folder = settings.mInstallFolder;
    const std::string resources = folder + "/" + kResourcesFolder;
    const std::string installed = folder + "/" + kInstalledName;
    if (!secureFolder(folder, true, why) || !secureFolder(resources, true, why))
        return fail(why);
    char resolvedFolder[PATH_MAX];
    if (::realpath(folder.c_str(), resolvedFolder) == nullptr)
        return fail("cannot resolve " + folder);
    const std::string program = std::string(resolvedFolder) + "/" + kInstalledName;
    // When this program already runs from the helper folder, copying would write the file onto
    // itself, so only the restart follows.
    if (source != program)
    {
        if (!installFile(source, installed, 0755, why) || !installFile(sourcePlist, resources + "/" + kPlistName, 0644, why))
            return fail(why);
        std::cout << "veloran-installhelper: installed " << program << " (version " << helperVersionBeside(program)
                  << ")" << std::endl;
    }

    if (!RunningHelper::stop(why))
        return fail(why);
    std::vector<std::string> arguments{"--trust", updater};
    for (const std::string& option : settings.forwardedOptions())
        arguments.push_back(option);
    const std::string log = std::string(resolvedFolder) + "/" + kLogName;
    if (!startDetached(program, arguments, log, why) || !RunningHelper::waitUntilServing(program, kStartLimit, why))
        return fail(why + " (see " + log + ")");
    std::cout << "veloran-installhelper: " << program << " serves the helper tool, trusting " << updater << std::endl;
    return 0;
}

} // namespace Veloran::InstallHelper
