/*
 * Runs the three file actions of the install helper directly in the test process, which must run
 * as the administrator. They work on a temporary folder holding a mount base with its volumes, an
 * install root, and a shared folder below that root. package writes a one-entry zip whose entry
 * names a path relative to the install root. uninstaller writes a shell script below the install
 * root that leaves a .ran marker in the temp folder and exits with a chosen status. Each action
 * returns false on failure with a reason in why. Its refused flag tells apart an input turned down
 * (true) from work that failed (false).
 */
#include "HelperActions.h"

#include "basictools/LogCapture.h"
#include "support/HelperToolProcess.h"
#include "updatemanager/TestTempDir.h"
#include "updatemanager/TestZipWriter.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

namespace
{
namespace fs = boost::filesystem;
using Veloran::InstallHelper::HelperActions;

// A uid other than root, used to give a script a foreign owner; 65534 is the usual uid of the
// nobody account.
constexpr uid_t kNobody = 65534;

// Reads the whole file as text; a missing file gives an empty string.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The work of the commands, in this process (as the administrator), on the test's folders:
// a mount base with its volumes, an install root and a shared folder.
class HelperActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        VELORAN_SKIP_UNLESS_HELPER_CAN_RUN();
        fs::create_directories(mDir.file("Volumes"));
    }

    std::string installRoot() const { return mDir.file("root"); }
    HelperActions actions() const
    {
        // The arguments are the install root, the mount-base volume, and the shared folder below
        // the install root.
        return HelperActions(installRoot(), mDir.file("Volumes/updatemanager"), mDir.file("root/Library/Veloran/Tessivane"));
    }

    // A package (zip of files named relative to the install root) at path.
    std::string package(const std::string& path, const std::string& entry = "Product/bin/product")
    {
        fs::create_directories(fs::path(path).parent_path());
        VeloranTest::TestZipWriter zip;
        // Mode 0100755 marks a regular file with rwxr-xr-x, which the install must keep.
        zip.addFile(entry, "#!/bin/sh\necho installed\n", 0100755);
        EXPECT_TRUE(zip.write(path));
        return path;
    }

    // An uninstaller script below the install root that leaves a mark when it runs.
    std::string uninstaller(const std::string& name, int status = 0)
    {
        const std::string path = installRoot() + "/Library/Veloran/Product/" + name;
        fs::create_directories(fs::path(path).parent_path());
        // The marker path is quoted in the script, so names with spaces work, and the exit status
        // lets a test make the script fail.
        std::ofstream(path) << "#!/bin/sh\necho ran > '" << mDir.file(name + ".ran") << "'\nexit " << status << "\n";
        EXPECT_EQ(::chmod(path.c_str(), 0755), 0);
        return path;
    }

    VeloranTest::LogCapture mLog;
    VeloranTest::TestTempDir mDir;
};

TEST_F(HelperActionsTest, InstallsPackagesFromVolumesBelowTheMountBase)
{
    // Both the mount-base volume itself and a sibling with a numbered suffix count as volumes.
    for (const std::string volume : {"Volumes/updatemanager", "Volumes/updatemanager-12"})
    {
        SCOPED_TRACE(volume);
        // Each volume starts from an empty install root, so the checks see only that volume's
        // install.
        fs::remove_all(installRoot());
        std::string why;
        bool refused = false;
        ASSERT_TRUE(actions().installPackage(package(mDir.file(volume + "/My Product.pkg")), why, refused)) << why;
        EXPECT_EQ(readFile(installRoot() + "/Product/bin/product"), "#!/bin/sh\necho installed\n");
        struct stat info{};
        ASSERT_EQ(::stat((installRoot() + "/Product/bin/product").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0755u);
        // The owner is uid 0 because the install runs as the administrator.
        EXPECT_EQ(info.st_uid, 0u);
    }
    // The private copy is gone.
    for (fs::directory_iterator entry("/tmp"), end; entry != end; ++entry)
        EXPECT_NE(entry->path().filename().string().rfind("veloran-installhelper-", 0), 0u) << entry->path();
}

// A package is taken only from a volume: no link at its end, no way out through a linked
// folder, no file beside the volumes; a package that is not one installs nothing.
TEST_F(HelperActionsTest, RefusesPackagesOutsideTheVolumesAndFailsOnBrokenOnes)
{
    // The secret package sits outside Volumes. A file link, a linked volume and a folder posing as
    // a package each try another way to reach it or to slip past the checks.
    const std::string secret = package(mDir.file("secret/Secret.pkg"), "Stolen/secret");
    fs::create_directories(mDir.file("Volumes/updatemanager"));
    fs::create_symlink(secret, mDir.file("Volumes/updatemanager/Link.pkg"));
    fs::create_directory_symlink(mDir.file("secret"), mDir.file("Volumes/updatemanager-2"));
    fs::create_directories(mDir.file("Volumes/updatemanager/Folder.pkg"));
    ::mkfifo(mDir.file("Volumes/updatemanager/Fifo.pkg").c_str(), 0644);
    struct Case
    {
        std::string package;
        bool refused;
    };
    // Every case but the last is refused before anything is installed. These cover a path outside
    // Volumes, a link as the package, a volume that is a link, wrong volume names
    // (updatemanager-x, other, and a file beside the volumes), and a missing file, a folder or a
    // FIFO. The last is a real zip in an accepted volume, so it fails during the work instead,
    // because its entry ../outside would leave the install root.
    const Case cases[] = {
        {secret, true},
        {mDir.file("Volumes/updatemanager/Link.pkg"), true},
        {mDir.file("Volumes/updatemanager-2/Secret.pkg"), true},
        {package(mDir.file("Volumes/updatemanager-x/Product.pkg")), true},
        {package(mDir.file("Volumes/other/Product.pkg")), true},
        {package(mDir.file("Volumes/updatemanager.pkg")), true},
        {mDir.file("Volumes/updatemanager/Missing.pkg"), true},
        {mDir.file("Volumes/updatemanager/Folder.pkg"), true},
        {mDir.file("Volumes/updatemanager/Fifo.pkg"), true},
        {package(mDir.file("Volumes/updatemanager/Escape.pkg"), "../outside"), false},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.package);
        std::string why;
        bool refused = false;
        EXPECT_FALSE(actions().installPackage(testCase.package, why, refused));
        EXPECT_EQ(refused, testCase.refused) << why;
        // Every failure gives a reason, whether it was refused or not.
        EXPECT_FALSE(why.empty());
    }
    std::ofstream(mDir.file("Volumes/updatemanager/Text.pkg")) << "not a zip";
    std::string why;
    // refused starts true, so the check proves the action sets it false for a file that is in a
    // volume but is not a zip.
    bool refused = true;
    EXPECT_FALSE(actions().installPackage(mDir.file("Volumes/updatemanager/Text.pkg"), why, refused));
    EXPECT_FALSE(refused);
    // Neither the secret package's entry nor the escaping entry was written anywhere.
    EXPECT_FALSE(fs::exists(installRoot() + "/Stolen"));
    EXPECT_FALSE(fs::exists(mDir.file("outside")));
}

TEST_F(HelperActionsTest, RunsOnlyUninstallersOfTheAdministratorBelowTheInstallRoot)
{
    std::string why;
    bool refused = false;
    ASSERT_TRUE(actions().runUninstaller(uninstaller("Uninstall Product"), why, refused)) << why;
    EXPECT_TRUE(fs::exists(mDir.file("Uninstall Product.ran")));

    const std::string failing = uninstaller("failing", 3);
    // A script that runs but exits non-zero is a failure, not a refusal, and why carries its
    // status.
    EXPECT_FALSE(actions().runUninstaller(failing, why, refused));
    EXPECT_FALSE(refused);
    EXPECT_EQ(why, "the uninstaller ended with status 3");

    // Each following script breaks one condition. They are world-writable (0757), owned by another
    // uid, not executable (0644), inside a world-writable folder, outside the install root, or
    // reached through a link below the root that points outside.
    const std::string open = uninstaller("open");
    ::chmod(open.c_str(), 0757);
    const std::string foreign = uninstaller("foreign");
    ::chown(foreign.c_str(), kNobody, 0);
    const std::string plain = uninstaller("plain");
    ::chmod(plain.c_str(), 0644);
    const std::string inOpenFolder = installRoot() + "/Shared/uninstall";
    fs::create_directories(installRoot() + "/Shared");
    ::chmod((installRoot() + "/Shared").c_str(), 0777);
    fs::copy_file(uninstaller("copied"), inOpenFolder);
    const std::string outside = mDir.file("outside-uninstall");
    fs::copy_file(uninstaller("moved"), outside);
    const std::string linked = installRoot() + "/linked";
    fs::create_symlink(outside, linked);
    for (const std::string& path : {open, foreign, plain, inOpenFolder, outside, linked, std::string("/bin/true"),
                                    installRoot() + "/missing"})
    {
        SCOPED_TRACE(path);
        // refused is reset each time, so every case must set it itself.
        refused = false;
        EXPECT_FALSE(actions().runUninstaller(path, why, refused));
        EXPECT_TRUE(refused) << why;
    }
    // None of the refused scripts ran. The copied and moved markers would only appear if one of
    // the copies had been run.
    for (const char* name : {"open", "foreign", "plain", "copied", "moved"})
        EXPECT_FALSE(fs::exists(mDir.file(std::string(name) + ".ran"))) << name;
}

TEST_F(HelperActionsTest, MakesTheSharedFolderButNeverThroughALink)
{
    std::string why;
    bool refused = false;
    ASSERT_TRUE(actions().createSharedFolder(why, refused)) << why;
    EXPECT_TRUE(fs::is_directory(installRoot() + "/Library/Veloran/Tessivane"));
    // A second call on an existing folder still succeeds.
    EXPECT_TRUE(actions().createSharedFolder(why, refused)) << why;

    fs::remove_all(installRoot() + "/Library");
    fs::create_directories(mDir.file("elsewhere"));
    // Library below the install root becomes a link to a folder elsewhere. The action must refuse
    // rather than create the shared folder through it.
    fs::create_directory_symlink(mDir.file("elsewhere"), installRoot() + "/Library");
    EXPECT_FALSE(actions().createSharedFolder(why, refused));
    EXPECT_TRUE(refused);
    EXPECT_FALSE(fs::exists(mDir.file("elsewhere/Veloran")));
}

} // namespace
