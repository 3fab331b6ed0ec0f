/*
 * Exercises the install helper's path checks: secureFolder, which creates or only verifies a chain
 * of folders, and administratorFile and trustableProgram, which vet a file before it may be run.
 * The fixture's folder() builds folders inside a per-test temporary folder with an exact mode and
 * owner. Each test sets up links, folders owned by another user and writable folders, then asserts
 * which paths are accepted. It also checks that a refusal leaves a reason in the why string while
 * an acceptance leaves it empty.
 */
#include "SecurePaths.h"

#include "support/HelperToolProcess.h"
#include "updatemanager/TestTempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace
{
namespace fs = boost::filesystem;
using Veloran::InstallHelper::administratorFile;
using Veloran::InstallHelper::secureFolder;
using Veloran::InstallHelper::trustableProgram;

// Owner given to files and folders that must belong to a user other than uid 0.
constexpr uid_t kNobody = 65534;

class SecurePathsTest : public ::testing::Test
{
protected:
    void SetUp() override { VELORAN_SKIP_UNLESS_HELPER_CAN_RUN(); }

    // Creates the folder and any parents, then sets mode and owner explicitly, because
    // create_directories is subject to the umask; the group is always 0. Failures are recorded
    // with EXPECT, so the test goes on with whatever was made.
    std::string folder(const std::string& name, mode_t mode = 0755, uid_t owner = 0)
    {
        const std::string path = mDir.file(name);
        fs::create_directories(path);
        EXPECT_EQ(::chmod(path.c_str(), mode), 0);
        EXPECT_EQ(::chown(path.c_str(), owner, 0), 0);
        return path;
    }

    VeloranTest::TestTempDir mDir;
};

// Missing folders are made (0755 whatever the umask), each inside the one opened before.
TEST_F(SecurePathsTest, MakesMissingFoldersOfTheAdministrator)
{
    const std::string path = mDir.file("a/b/c");
    // With a umask of 077 a plain mkdir would give 0700, so the later check for 0755 shows that
    // secureFolder sets the mode itself; the mask is restored before any ASSERT can leave the test
    // early.
    const mode_t mask = ::umask(077);
    std::string why;
    const bool made = secureFolder(path, true, why);
    ::umask(mask);
    ASSERT_TRUE(made) << why;
    struct stat info{};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    EXPECT_EQ(info.st_uid, 0u);
    // With false nothing is created: the existing chain passes, while a missing folder is refused.
    EXPECT_TRUE(secureFolder(path, false, why)) << why;
    EXPECT_FALSE(secureFolder(mDir.file("missing"), false, why));
}

// Whatever another user could change or swap on the way is refused, and nothing is made
// behind it.
TEST_F(SecurePathsTest, RefusesLinksForeignFoldersAndOpenFolders)
{
    // A well-formed folder reached only through the link; the check after the loop proves nothing
    // was created in it.
    const std::string outside = folder("outside");
    fs::create_directory_symlink(outside, mDir.file("link"));
    folder("foreign", 0755, kNobody);
    folder("open", 0777);
    folder("sticky", 01777);
    folder("group", 0775);

    struct Case
    {
        std::string path;
        bool accepted;
    };
    // Each case pairs a path with whether secureFolder, allowed to create, must accept it; the
    // relative path and the path with a parent step are refused as they are written.
    const Case cases[] = {
        {mDir.file("link/made"), false},
        {mDir.file("foreign/made"), false},
        {mDir.file("open/made"), false},
        {mDir.file("group/made"), false},
        // Nobody can rename what others put in a sticky folder, as in /tmp...
        {mDir.file("sticky/made"), true},
        // ...but a sticky folder itself is open to everyone's files.
        {mDir.file("sticky"), false},
        {mDir.file("a/../outside"), false},
        {"relative/path", false},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.path);
        std::string why;
        EXPECT_EQ(secureFolder(testCase.path, true, why), testCase.accepted) << why;
        // why is declared anew for each case, so it must be empty exactly on acceptance: every
        // refusal explains itself, and a success leaves no text.
        EXPECT_EQ(why.empty(), testCase.accepted) << why;
    }
    // Refusal comes before creation: neither the link's target nor the foreign folder gains a
    // "made" entry.
    EXPECT_FALSE(fs::exists(outside + "/made"));
    EXPECT_FALSE(fs::exists(mDir.file("foreign/made")));
}

// administratorFile accepts only a regular file of uid 0 that nobody else may write: 0775 adds
// group write and is refused, as are another owner, a folder and a missing path.
TEST_F(SecurePathsTest, TrustsOnlyRegularFilesOfTheAdministratorAlone)
{
    const std::string file = mDir.file("program");
    std::ofstream(file) << "#!/bin/sh\n";
    struct stat info{};
    std::string why;
    ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
    EXPECT_TRUE(administratorFile(file, info, why)) << why;
    ASSERT_EQ(::chmod(file.c_str(), 0775), 0);
    EXPECT_FALSE(administratorFile(file, info, why));
    ASSERT_EQ(::chmod(file.c_str(), 0755), 0);
    ASSERT_EQ(::chown(file.c_str(), kNobody, 0), 0);
    EXPECT_FALSE(administratorFile(file, info, why));
    EXPECT_FALSE(administratorFile(mDir.path().string(), info, why));
    EXPECT_FALSE(administratorFile(mDir.file("missing"), info, why));
}

// A program is trusted only where nobody else can put another file in its place: neither
// through its own folder nor through the folder a link leads to.
TEST_F(SecurePathsTest, TrustsProgramsOnlyInFoldersOfTheAdministrator)
{
    const std::string safe = folder("safe");
    const std::string open = folder("open", 0777);
    for (const std::string& where : {safe, open})
    {
        std::ofstream(where + "/updater") << "#!/bin/sh\n";
        ASSERT_EQ(::chmod((where + "/updater").c_str(), 0755), 0);
    }
    // Two links cross the folders: one in the safe folder leads to the program in the open one,
    // the other sits in the open folder and leads to the safe program.
    fs::create_symlink(open + "/updater", safe + "/linked-updater");
    fs::create_symlink(safe + "/updater", open + "/link-to-safe");
    struct stat info{};
    std::string why;
    EXPECT_TRUE(trustableProgram(safe + "/updater", info, why)) << why;
    EXPECT_FALSE(trustableProgram(open + "/updater", info, why));
    EXPECT_FALSE(trustableProgram(safe + "/linked-updater", info, why));
    EXPECT_FALSE(trustableProgram(open + "/link-to-safe", info, why));
    // why comes from the last call, so the link to a safe program is refused because the link
    // itself lies in the open folder.
    EXPECT_NE(why.find("lies in a folder that others could change"), std::string::npos) << why;
}

} // namespace
