/*
 * Drives the install and uninstall procedures end to end against fake system tools and, where the
 * platform allows, a real helper tool process. After each run it checks the installer's final
 * status, its installing flag, the events its listener recorded, its error text and the captured
 * log. The fixture builds inputs in a temporary folder: plain files, zip archives from a test
 * writer, and disk images whose volume content comes from the fake tools' template folder.
 * Table-driven tests give each row a fresh Installer and recorder, so events from one row cannot
 * leak into the next. Helper tests skip themselves when the helper cannot run, and they compare
 * only the helper output written after each case began.
 */
#include "FileHelpers.h"
#include "InstallProcedures.h"
#include "Installer.h"
#include "RunInstaller.h"

#include "basictools/LogCapture.h"
#include "support/HelperToolProcess.h"
#include "platform/ProcessRunner.h"
#include "updatemanager/FakeInstallTools.h"
#include "updatemanager/TestTempDir.h"
#include "updatemanager/TestZipWriter.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

namespace UM = Veloran::UpdateManager;
namespace fs = boost::filesystem;
using UM::ProductStatus;
using Summary = std::vector<std::string>;

namespace
{

// Log text and helper output hold many lines, so assertions look for a fragment rather than an
// exact match.
bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// A random (version 4) UUID: lower-case hexadecimal in the groups 8-4-4-4-12.
bool isRandomUuid(const std::string& text)
{
    // The shape is checked first: 36 characters, the version digit 4 at index 14, and one of 8, 9,
    // a or b at index 19. For example, "...-4abc-9def-..." passes and "...-4abc-cdef-..." fails.
    if (text.size() != 36 || text[14] != '4' || std::string("89ab").find(text[19]) == std::string::npos)
        return false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // Dashes must sit at indices 8, 13, 18 and 23, and every other character must be
        // lower-case hex, so "A" anywhere makes the check fail.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : std::string("0123456789abcdef").find(text[i]) == std::string::npos)
            return false;
    }
    return true;
}

// Every procedure runs with fake system tools, an installer that records its events and a
// log capture that keeps every level.
class InstallProceduresTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Trace-level lines are let into the capture so that assertions on detailed messages can
        // match them.
        VeloranTest::LogCapture::filter().setDefaultThreshold(Veloran::LogTrace);
        mInstaller.mProductSku = "SKU";
        mInstaller.mProductType = "soft";
        mInstaller.mStatus = ProductStatus::InstallInProgress;
        // The recorder is declared before the installer, so it is destroyed after it and never
        // leaves a dangling listener.
        mInstaller.addListener(&mRecorder);
    }

    // Missing parent folders are created, so a nested name also works; the full path is returned
    // for use as an installer or component path.
    std::string writeFile(const std::string& name, const std::string& content = "payload")
    {
        const std::string path = mDir.file(name);
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // A failed write is reported as a test failure, but the path is still returned, so the case
    // goes on against a missing file.
    std::string writeZip(const VeloranTest::TestZipWriter& zip, const std::string& name)
    {
        const std::string path = mDir.file(name);
        EXPECT_TRUE(zip.write(path));
        return path;
    }

    // A disk image as the fake tool sees it: any file; its volume holds the template folder.
    std::string diskImage(const std::string& name, const std::vector<std::string>& volumeFiles)
    {
        // Each listed file is created, with its folders, inside the template. A name such as
        // "Extras/Other.pkg" therefore ends up in a subfolder of the attached volume.
        for (const std::string& file : volumeFiles)
        {
            fs::create_directories((fs::path(mTools.volumeTemplate()) / file).parent_path());
            std::ofstream((fs::path(mTools.volumeTemplate()) / file).string()) << "package";
        }
        return writeFile(name, "disk image");
    }

    // Runs the uninstall procedure, which ends in error here (the helper tool refuses every
    // command in this build), and returns the log lines it wrote.
    std::string uninstallEndingInError(const std::string& path, const std::string& libraryRootOverride)
    {
        // The amount of log already captured is noted, so only the lines written by this run are
        // returned.
        const std::size_t before = mLog.text().size();
        // A separate installer and recorder per call keep these events out of the fixture's own
        // recorder and its expectations.
        VeloranTest::InstallerEventRecorder recorder;
        UM::Installer installer;
        installer.addListener(&recorder);
        installer.mStatus = ProductStatus::UninstallInProgress;
        installer.mUninstallerPath = path;
        installer.mLibraryRootOverride = libraryRootOverride;

        UM::uninstallProduct(installer);

        EXPECT_EQ(installer.mStatus.load(), ProductStatus::Error);
        EXPECT_FALSE(installer.mInstalling.load());
        // Every case that uses this helper must end with exactly a start event and a failing end
        // event.
        EXPECT_EQ(recorder.summary(), (Summary{"(0,0)", "(1,5,exit1)"}));
        for (const auto& event : recorder.events())
            EXPECT_EQ(event.mUninstall, 1);
        return mLog.text().substr(before);
    }

    // On an event mismatch the whole log is printed, since it is the main clue to which step of
    // the procedure went wrong.
    void expectEnded(ProductStatus status, bool installing, const Summary& events)
    {
        EXPECT_EQ(mInstaller.mStatus.load(), status);
        EXPECT_EQ(mInstaller.mInstalling.load(), installing);
        EXPECT_EQ(mRecorder.summary(), events) << mLog.text();
    }

    // Declared first, so the capture exists before, and is destroyed after, everything the other
    // members log.
    VeloranTest::LogCapture mLog;
    VeloranTest::FakeInstallTools mTools;
    VeloranTest::TestTempDir mDir;
    VeloranTest::InstallerEventRecorder mRecorder;
    UM::Installer mInstaller;
};

// The unpacked executable must still run, so the unpacking has to keep folder entries, nested
// paths and each entry's mode.
TEST_F(InstallProceduresTest, ZipInstallerIsUnpackedWithItsFoldersAndItsExecutableStillRuns)
{
    VeloranTest::TestZipWriter zip;
    zip.addDirectory("Product.app/");
    zip.addDirectory("Product.app/Contents/");
    // The mode given to this script entry must survive unpacking, or the run at the end of the
    // test fails.
    zip.addFile("Product.app/Contents/MacOS/product", "#!/bin/sh\necho installed\n", 0100755);
    zip.addFile("Product.app/Contents/Resources/data.txt", "data", 0100644);
    mInstaller.mInstallerPath = writeZip(zip, "Product.zip");
    // The checksum of the archive itself is expected, so the checksum step passes and the
    // procedure goes on to unpack.
    mInstaller.mExpectedChecksum = UM::FileChecksum(mInstaller.mInstallerPath);
    mInstaller.mDestinationDir = mDir.file("Applications");
    // Progress starts at 0.5 so the test can show that a finished procedure resets it to -1.
    mInstaller.mInstallProgress = 0.5;

    UM::installWhole(mInstaller);

    expectEnded(ProductStatus::InstallComplete, false, {"(0,0)", "(1,0)"});
    EXPECT_EQ(mInstaller.mInstallProgress.load(), -1.0);
    const auto events = mRecorder.events();
    // One random id is drawn per procedure, and every event below must carry it along with the
    // product fields set in SetUp.
    EXPECT_TRUE(isRandomUuid(events[0].mEventId)) << events[0].mEventId;
    for (const auto& event : events)
    {
        EXPECT_EQ(event.mEventId, events[0].mEventId);
        EXPECT_EQ(event.mProductSku, "SKU");
        EXPECT_EQ(event.mProductType, "soft");
        EXPECT_TRUE(event.mSuccess);
        EXPECT_FALSE(event.mComponentMode);
        EXPECT_EQ(event.mUninstall, 0);
    }

    // Running the unpacked script proves that content and permissions both survived; the output
    // must match the script's echo exactly.
    const auto run = Veloran::Platform::ProcessRunner::run(
        {mDir.file("Applications/Product.app/Contents/MacOS/product"), {}}, true);
    EXPECT_EQ(run.mOutput, "installed\n");
    EXPECT_EQ(run.mExitStatus, 0);
    // A zip install is unpacked in place, so nothing must be opened for the user.
    EXPECT_EQ(mTools.recorded("open"), "");
}

TEST_F(InstallProceduresTest, ZipsThatCannotBeUnpackedEndInErrorAndWriteNothingOutside)
{
    const std::string outside = mDir.file("outside");
    fs::create_directories(outside);
    const std::string destination = mDir.file("dest");
    fs::create_directories(destination);
    // The link inside the destination points to a folder outside it, so any entry written through
    // "link/" would land outside.
    fs::create_symlink(outside, destination + "/link");

    VeloranTest::TestZipWriter empty;
    VeloranTest::TestZipWriter climbing;
    climbing.addFile("ok.txt", "fine");
    climbing.addFile("../escaped.txt", "evil");
    VeloranTest::TestZipWriter absolute;
    absolute.addFile(outside + "/absolute.txt", "evil");
    VeloranTest::TestZipWriter throughLink;
    throughLink.addFile("link/linked.txt", "evil");
    struct Case
    {
        std::string name;
        std::string path;
        std::string logLine;
    };
    // Each row names the log line that explains its failure; all rows share the same destination
    // and the same outside folder.
    const Case cases[] = {
        {"damaged", writeFile("damaged.zip", std::string("PK\x03\x04", 4) + "not really a zip archive"),
         "Failed to decompress archive "},
        {"empty", writeZip(empty, "empty.zip"), "Archive contains no zip entries: "},
        {"climbing", writeZip(climbing, "climbing.zip"), "Failed to decompress ../escaped.txt"},
        {"absolute", writeZip(absolute, "absolute.zip"), "Failed to decompress " + outside + "/absolute.txt"},
        {"through link", writeZip(throughLink, "link.zip"), "Failed to decompress link/linked.txt"},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        VeloranTest::InstallerEventRecorder recorder;
        UM::Installer installer;
        installer.mStatus = ProductStatus::InstallInProgress;
        installer.mInstallerPath = testCase.path;
        installer.mDestinationDir = destination;
        installer.addListener(&recorder);

        UM::installWhole(installer);

        EXPECT_EQ(installer.mStatus.load(), ProductStatus::Error);
        EXPECT_FALSE(installer.mInstalling.load());
        EXPECT_EQ(recorder.summary(), (Summary{"(0,0)", "(1,2)"}));
        // The error text names the archive path and ends with a newline, whatever made the
        // unpacking fail.
        EXPECT_EQ(installer.mErrorText, "Unzip failed " + testCase.path + "\n");
        EXPECT_TRUE(contains(mLog.text(), testCase.logLine)) << mLog.text();
        EXPECT_TRUE(contains(mLog.text(), "Unzip failed of installer " + testCase.path));
    }
    // After all five rows, nothing reached the outside folder or the folder one level above the
    // destination.
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_FALSE(fs::exists(mDir.file("escaped.txt")));
}

TEST_F(InstallProceduresTest, MissingFileAndChecksumMismatchStopBeforeAnythingRuns)
{
    mInstaller.mInstallerPath = mDir.file("gone.pkg");
    UM::installWhole(mInstaller);
    expectEnded(ProductStatus::InstallError, false, {"(0,0)", "(1,4)"});
    // A missing file is reported both in the error text and as a quoted path in the log.
    EXPECT_EQ(mInstaller.mErrorText, "Installer file does not exist on disk:\n" + mInstaller.mInstallerPath + "\n");
    EXPECT_TRUE(contains(mLog.text(), "\"" + mInstaller.mInstallerPath + "\" does not exist"));

    // The checksum is compared byte for byte: the upper-case form of the right one fails.
    UM::Installer mismatch;
    VeloranTest::InstallerEventRecorder recorder;
    mismatch.addListener(&recorder);
    mismatch.mStatus = ProductStatus::InstallInProgress;
    mismatch.mInstallerPath = writeFile("Product.pkg");
    // Only the case differs from the true checksum, so a mismatch here shows that the comparison
    // is exact.
    std::string upper = UM::FileChecksum(mismatch.mInstallerPath);
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    mismatch.mExpectedChecksum = upper;

    UM::installWhole(mismatch);

    // Unlike a missing file, a checksum mismatch leaves the status and the installing flag
    // unchanged; only the events, the error text and the log record it.
    EXPECT_EQ(mismatch.mStatus.load(), ProductStatus::InstallInProgress);
    EXPECT_TRUE(mismatch.mInstalling.load());
    EXPECT_EQ(recorder.summary(), (Summary{"(0,0)", "(1,1)"}));
    EXPECT_EQ(mismatch.mErrorText, "Checksum failed " + mismatch.mInstallerPath + "\n");
    EXPECT_TRUE(contains(mLog.text(), "Invalid checksum of installer " + mismatch.mInstallerPath));
    // Nothing may be opened once the checksum has failed.
    EXPECT_EQ(mTools.recorded("open"), "");
}

// The helper tool installs the package in the volume below its install root; nothing is
// opened for the user, and the volume is detached.
TEST_F(InstallProceduresTest, SilentDiskImageInstallIsDoneByTheHelper)
{
    VELORAN_SKIP_UNLESS_HELPER_CAN_RUN();
    VeloranTest::HelperToolProcess helper;
    ASSERT_TRUE(helper.waitUntilServing()) << helper.output();
    // The volume is left empty here, and the package written next is the only file the procedure
    // can find in it.
    mInstaller.mInstallerPath = diskImage("Product.dmg", {});
    VeloranTest::TestZipWriter package;
    package.addFile("Product/bin/product", "#!/bin/sh\necho installed\n", 0100755);
    ASSERT_TRUE(package.write(mTools.volumeTemplate() + "/Product.pkg"));
    mInstaller.mSilent = true;

    UM::installWhole(mInstaller);

    expectEnded(ProductStatus::InstallComplete, false, {"(0,0)", "(0,0)", "(1,0)"});
    EXPECT_TRUE(contains(mLog.text(), "Install ok for installer " + mInstaller.mInstallerPath));
    const auto run = Veloran::Platform::ProcessRunner::run({mTools.installRoot() + "/Product/bin/product", {}}, true);
    EXPECT_EQ(run.mOutput, "installed\n");
    // The expected command is built with the same function and home folder, so the test matches
    // the helper's exact log line.
    const std::string command = UM::silentInstallCommand(mTools.mountBase() + "/Product.pkg", std::getenv("HOME"));
    EXPECT_TRUE(contains(helper.output(), "Done \"" + command + "\"")) << helper.output();
    EXPECT_EQ(mTools.recorded("open"), "");
    // The volume is detached by force at the usual mount point, and the mount point is gone
    // afterwards.
    EXPECT_EQ(mTools.recorded("umount"), "-f\n" + mTools.mountBase() + "\n");
    EXPECT_FALSE(fs::exists(mTools.mountBase()));
}

TEST_F(InstallProceduresTest, SilentDiskImageInstallRefusedByTheHelperIsOpenedForTheUser)
{
    VELORAN_SKIP_UNLESS_HELPER_CAN_RUN();
    VeloranTest::HelperToolProcess helper;
    ASSERT_TRUE(helper.waitUntilServing()) << helper.output();
    // The package is no stand-in package (not a zip archive): the helper cannot install it.
    mInstaller.mInstallerPath = diskImage("My \"Product\".dmg", {"Product Installer.pkg", "Readme.txt"});
    mInstaller.mSilent = true;
    // Another volume already holds the usual mount point.
    fs::create_directories(mTools.mountBase());
    // With the usual mount point taken, the procedure must pick the name with "-1" appended.
    const std::string mountPoint = mTools.mountBase() + "-1";

    UM::installWhole(mInstaller);

    expectEnded(ProductStatus::InstallComplete, false, {"(0,0)", "(0,0)", "(0,0)", "(1,0)"});
    // The attach arguments, one per line, must name the image and the chosen mount point.
    EXPECT_EQ(mTools.recorded("hdiutil"), "attach\n" + mInstaller.mInstallerPath + "\n-mountpoint\n" + mountPoint + "\n");
    // The helper was asked for the package inside the volume; the user gets the disk image.
    const std::string command = UM::silentInstallCommand(mountPoint + "/Product Installer.pkg", std::getenv("HOME"));
    EXPECT_TRUE(contains(helper.output(), "Failed \"" + command + "\" for client ")) << helper.output();
    const std::string log = mLog.text();
    EXPECT_TRUE(contains(log, "Failed to execute INSTALL")) << log;
    EXPECT_TRUE(contains(mTools.recorded("open"), mInstaller.mInstallerPath + "\n"));
    // The user gets the disk image only; the package inside the volume is never opened.
    EXPECT_FALSE(contains(mTools.recorded("open"), ".pkg"));
    EXPECT_TRUE(contains(log, "Install firstly failed with silent install then succeed for installer "
                                  + mInstaller.mInstallerPath));
    // Detached afterwards, and only the volume of this install.
    EXPECT_EQ(mTools.recorded("umount"), "-f\n" + mountPoint + "\n");
    EXPECT_FALSE(fs::exists(mountPoint));
    // The other volume's mount point must survive, which shows that the detach targeted only this
    // install.
    EXPECT_TRUE(fs::exists(mTools.mountBase()));
}

TEST_F(InstallProceduresTest, SilentAndInteractiveRunsBothFailing)
{
    mInstaller.mInstallerPath = diskImage("fail.dmg", {"Product.pkg"});
    mInstaller.mSilent = true;
    // Existing error text must be kept, and the new message is appended after a newline.
    mInstaller.mErrorText = "kept ";

    UM::installWhole(mInstaller);

    // No helper is started here, so both the silent and the interactive attempt fail before the
    // procedure ends in error.
    expectEnded(ProductStatus::InstallError, false, {"(0,0)", "(0,0)", "(0,0)", "(1,5,exit1)"});
    const std::string package = mTools.mountBase() + "/Product.pkg";
    EXPECT_EQ(mInstaller.mErrorText, "kept \nInstall failed " + package + "\n");
    EXPECT_TRUE(contains(mLog.text(), "Error during install of " + package));
    // Even after both attempts fail, the volume is detached and its mount point removed.
    EXPECT_FALSE(fs::exists(mTools.mountBase()));
}

TEST_F(InstallProceduresTest, VolumeWithoutPackageIsAnErrorAndIsDetached)
{
    // Neither an upper-case extension nor a package in a subfolder counts.
    mInstaller.mInstallerPath = diskImage("Product.dmg", {"Setup.PKG", "Extras/Other.pkg"});

    UM::installWhole(mInstaller);

    expectEnded(ProductStatus::InstallError, false, {"(0,0)", "(1,4)"});
    // No package qualifies, so the log shows an empty name in the quotes.
    EXPECT_TRUE(contains(mLog.text(), "Cannot find install file \"\"")) << mLog.text();
    EXPECT_EQ(mTools.recorded("open"), "");
    // An image with no package is still detached once.
    EXPECT_EQ(mTools.recorded("umount"), "-f\n" + mTools.mountBase() + "\n");
    EXPECT_FALSE(fs::exists(mTools.mountBase()));
}

TEST_F(InstallProceduresTest, ImageThatCannotBeAttachedIsOpenedAsItIs)
{
    // The name of this image makes the attach fail, as the "Failed to mount" line below shows, so
    // the image itself is opened instead.
    mInstaller.mInstallerPath = diskImage("broken.dmg", {"Product.pkg"});
    UM::installWhole(mInstaller);
    expectEnded(ProductStatus::InstallComplete, false, {"(0,0)", "(0,0)", "(1,0)"});
    EXPECT_TRUE(contains(mTools.recorded("open"), mInstaller.mInstallerPath + "\n"));
    EXPECT_TRUE(contains(mLog.text(), "\"" + mInstaller.mInstallerPath
                                          + "\" has not been mounted. Opening the dmg so that the user can install anyway."));
    EXPECT_TRUE(contains(mLog.text(), "Failed to mount \"" + mTools.mountBase() + "\" (returned 1)"));
    // Nothing was attached, so nothing is detached.
    EXPECT_EQ(mTools.recorded("umount"), "");

    // An interactive run that fails leaves the decision to the user: nothing is settled.
    UM::Installer refused;
    VeloranTest::InstallerEventRecorder recorder;
    refused.addListener(&recorder);
    refused.mStatus = ProductStatus::InstallInProgress;
    // Here attaching fails, and so does the interactive open that follows.
    refused.mInstallerPath = writeFile("broken-fail.dmg");
    UM::installWhole(refused);
    EXPECT_EQ(refused.mStatus.load(), ProductStatus::InstallInProgress);
    EXPECT_TRUE(refused.mInstalling.load());
    // Only start events are recorded, and the status stays in progress, so the outcome stays open.
    EXPECT_EQ(recorder.summary(), (Summary{"(0,0)", "(0,0)"}));
}

// Builds a component whose URL carries only its kind; kind names are also the prefixes that appear
// in the recorder's summary.
UM::Component component(const std::string& kind, const std::string& path, ProductStatus status)
{
    UM::Component result;
    result.mKind = kind;
    result.mPath = path;
    result.mUrl = "http://127.0.0.1/" + kind;
    result.mStatus = status;
    return result;
}

TEST_F(InstallProceduresTest, ComponentProcedureStopsAtTheFailingSecondComponent)
{
    mInstaller.mSilent = true;
    // Three due components; the second one's file name makes its interactive run fail.
    mInstaller.mComponents = {component("one", writeFile("one.pkg"), ProductStatus::InstallerAvailable),
                              component("two", writeFile("two-fail.pkg"), ProductStatus::InstallerAvailable),
                              component("three", writeFile("three.pkg"), ProductStatus::InstallerAvailable)};

    UM::installComponents(mInstaller);

    // Each silent run is refused by the helper; the first component then installs
    // interactively, the second does not, and the third is never tried.
    expectEnded(ProductStatus::InstallError, false,
                {"(0,0)", "one(0,0)", "one(0,0)", "one(1,5,exit1)", "one(1,0)", "two(0,0)", "two(0,0)",
                 "two(1,5,exit1)", "two(1,5,exit1)", "(1,5)"});
    // Only the first component is marked complete; the failing and the untried ones keep their
    // original status.
    EXPECT_EQ(mInstaller.mComponents[0].mStatus, ProductStatus::InstallComplete);
    EXPECT_EQ(mInstaller.mComponents[1].mStatus, ProductStatus::InstallerAvailable);
    EXPECT_EQ(mInstaller.mComponents[2].mStatus, ProductStatus::InstallerAvailable);
    EXPECT_FALSE(contains(mTools.recorded("open"), "three"));
    // The error text starts with a newline because it was empty before the failure was appended.
    EXPECT_EQ(mInstaller.mErrorText, "\nInstall failed " + mInstaller.mComponents[1].mPath + "\n");
    EXPECT_TRUE(contains(mLog.text(), "Failed to run installer: \"" + mInstaller.mComponents[1].mPath + "\""));

    // The procedure keeps one id; a component draws a new one after its failed run.
    const auto events = mRecorder.events();
    // The first and last events belong to the procedure; the component events in between use their
    // own ids, which change after the failed silent run.
    EXPECT_EQ(events.front().mEventId, events.back().mEventId);
    EXPECT_NE(events[1].mEventId, events.front().mEventId);
    EXPECT_EQ(events[1].mEventId, events[3].mEventId);
    EXPECT_NE(events[3].mEventId, events[4].mEventId);
    for (const auto& event : events)
        EXPECT_TRUE(event.mComponentMode);
}

TEST_F(InstallProceduresTest, SelectedComponentIsInstalledEvenWhenNotDue)
{
    VeloranTest::TestZipWriter zip;
    zip.addFile("Plugin.vst3/plugin.bin", "plugin");
    mInstaller.mDestinationDir = mDir.file("Plugins");
    mInstaller.mComponents = {component("aax", writeFile("aax.pkg"), ProductStatus::UpdateNeeded),
                              component("vst3", writeZip(zip, "vst3.zip"), ProductStatus::UpdateNeeded)};
    // The selection names the second component by its exact kind.
    mInstaller.mSelectedComponent = "vst3";

    UM::installComponents(mInstaller);

    // An unpacked component announces only its start.
    expectEnded(ProductStatus::InstallComplete, false, {"(0,0)", "vst3(0,0)", "(1,0)"});
    EXPECT_EQ(mInstaller.mComponents[1].mStatus, ProductStatus::InstallComplete);
    EXPECT_EQ(mInstaller.mComponents[0].mStatus, ProductStatus::UpdateNeeded);
    EXPECT_TRUE(fs::exists(mDir.file("Plugins/Plugin.vst3/plugin.bin")));

    // Without a selection, components that are not due are passed over.
    UM::Installer all = mInstaller;
    all.mSelectedComponent.clear();
    all.mStatus = ProductStatus::InstallInProgress;
    // The vst3 status is reset to UpdateNeeded, so both components are again not due.
    all.mComponents[1].mStatus = ProductStatus::UpdateNeeded;
    UM::installComponents(all);
    EXPECT_EQ(all.mStatus.load(), ProductStatus::InstallComplete);
    // With nothing due the procedure still completes, and the component keeps its status.
    EXPECT_EQ(all.mComponents[1].mStatus, ProductStatus::UpdateNeeded);

    // A selection that names no component leaves the installer in progress.
    UM::Installer unknown;
    VeloranTest::InstallerEventRecorder recorder;
    unknown.addListener(&recorder);
    unknown.mStatus = ProductStatus::InstallInProgress;
    unknown.mComponents = mInstaller.mComponents;
    // The selection differs from "vst3" only in case, and it names no component.
    unknown.mSelectedComponent = "VST3";
    UM::installComponents(unknown);
    EXPECT_EQ(unknown.mStatus.load(), ProductStatus::InstallInProgress);
    EXPECT_TRUE(unknown.mInstalling.load());
    // Only the procedure's start event is recorded, and the installer stays in progress.
    EXPECT_EQ(recorder.summary(), (Summary{"(0,0)"}));
}

TEST_F(InstallProceduresTest, ComponentFailuresEndTheProcedureAsTheirOutcomeSays)
{
    VeloranTest::TestZipWriter empty;
    struct Case
    {
        std::string name;
        UM::Component component;
        bool silent;
        ProductStatus status;
        ProductStatus componentStatus;
        bool installing;
        Summary events;
    };
    UM::Component wrongChecksum = component("sum", writeFile("sum.pkg"), ProductStatus::InstallerAvailable);
    // A checksum of all zeros cannot match the file's real checksum.
    wrongChecksum.mChecksum = "00000000000000000000000000000000";
    // Only a failed unpacking marks the component as Error; the other failures leave it available,
    // and only a failed interactive run lets the procedure complete.
    const Case cases[] = {
        {"missing file", component("gone", mDir.file("gone.pkg"), ProductStatus::InstallerAvailable), false,
         ProductStatus::InstallError, ProductStatus::InstallerAvailable, false,
         {"(0,0)", "gone(0,0)", "gone(1,4)", "(1,5)"}},
        {"checksum", wrongChecksum, false, ProductStatus::InstallError, ProductStatus::InstallerAvailable, false,
         {"(0,0)", "sum(0,0)", "sum(1,1)", "(1,5)"}},
        {"unpacking", component("zip", writeZip(empty, "empty.zip"), ProductStatus::InstallerAvailable), false,
         ProductStatus::InstallError, ProductStatus::Error, false, {"(0,0)", "zip(0,0)", "zip(1,2)", "(1,5)"}},
        // A failed interactive run skips the component and the procedure goes on.
        {"interactive", component("ui", writeFile("ui-fail.pkg"), ProductStatus::InstallerAvailable), false,
         ProductStatus::InstallComplete, ProductStatus::InstallerAvailable, false,
         {"(0,0)", "ui(0,0)", "ui(0,0)", "ui(1,5,exit1)", "(1,0)"}},
        {"volume without package", component("dmg", diskImage("empty.dmg", {}), ProductStatus::InstallerAvailable),
         false, ProductStatus::InstallError, ProductStatus::InstallerAvailable, false,
         {"(0,0)", "dmg(0,0)", "dmg(1,4)", "(1,5)"}},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.name);
        VeloranTest::InstallerEventRecorder recorder;
        UM::Installer installer;
        installer.addListener(&recorder);
        installer.mStatus = ProductStatus::InstallInProgress;
        installer.mSilent = testCase.silent;
        installer.mComponents = {testCase.component};

        UM::installComponents(installer);

        EXPECT_EQ(installer.mStatus.load(), testCase.status);
        EXPECT_EQ(installer.mComponents[0].mStatus, testCase.componentStatus);
        EXPECT_EQ(installer.mInstalling.load(), testCase.installing);
        EXPECT_EQ(recorder.summary(), testCase.events) << mLog.text();
    }
    // Every disk image used in these rows must have been detached by the end.
    EXPECT_FALSE(fs::exists(mTools.mountBase()));
}

// What the helper tool received, as its log lines show, for each way the uninstaller path is
// sent: quoted, already quoted, and moved to the library root override (unquoted), or empty
// when the path holds no library root.
TEST_F(InstallProceduresTest, UninstallThatTheHelperRefusesEndsInError)
{
    VELORAN_SKIP_UNLESS_HELPER_CAN_RUN();
    VeloranTest::HelperToolProcess helper;
    ASSERT_TRUE(helper.waitUntilServing()) << helper.output();
    struct Case
    {
        std::string path;
        std::string override;
        std::vector<std::string> commands;
    };
    // Each row lists the commands the helper must refuse, in order: the original path first, then
    // the path moved under the override, if any.
    const Case cases[] = {
        {"/Library/Veloran/Product/Uninstall Product.app", "/Users/me/Library/Veloran",
         {"UNINSTA \"/Library/Veloran/Product/Uninstall Product.app\"",
          "UNINSTA /Users/me/Library/Veloran/Product/Uninstall Product.app"}},
        {"\"/opt/product/uninstall\"", "", {"UNINSTA \"/opt/product/uninstall\""}},
        {"/opt/product/uninstall", "/Users/me/Library/Veloran", {"UNINSTA \"/opt/product/uninstall\"", "UNINSTA "}},
    };
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.path);
        const std::size_t received = helper.output().size();
        const std::string text = uninstallEndingInError(testCase.path, testCase.override);
        EXPECT_TRUE(contains(text, "Open uninstaller " + testCase.path));
        const std::string helperLines = helper.output().substr(received);
        for (const std::string& command : testCase.commands)
            EXPECT_TRUE(contains(helperLines, "Refused \"" + command + "\" from client ")) << helperLines;
        // The message about the missing library root appears only in the row where no moved path
        // could be built, and the last command sent is then bare.
        EXPECT_EQ(contains(text, "OpenUninstaller could not find /Library/Veloran in path /opt/product/uninstall"),
                  testCase.commands.back() == "UNINSTA ");
    }
}

TEST_F(InstallProceduresTest, UninstallerPathsThatCouldChangeTheHelperCommandAreNeverSent)
{
    struct Case
    {
        std::string path;
        std::string override;
        // What reaches the helper tool (which refuses uninstallers outside its install root).
        std::vector<std::string> sent;
    };
    // Each path carries a double quote or a control character; in all but the last row, nothing
    // may reach the helper.
    const Case cases[] = {
        {"/opt/product/un\"install", "", {}},
        {"/opt/product/uninstall\n--evil", "", {}},
        {"/opt/product/un\tinstall", "", {}},
        {"/opt/product/\x7funinstall", "", {}},
        {"\"/opt/a\" \"/opt/b\"", "", {}},
        {"\"", "", {}},
        // Both attempts carry the same hostile part.
        {"/Library/Veloran/Product/Un\"install", "/Users/me/Library/Veloran", {}},
        // Only the moved path is hostile.
        {"/Library/Veloran/Product/Uninstall", "/Users/me\r/Library",
         {"UNINSTA \"/Library/Veloran/Product/Uninstall\""}},
    };
    // The skip comes after the table is built, so skipped runs still construct the rows.
    VELORAN_SKIP_UNLESS_HELPER_CAN_RUN();
    VeloranTest::HelperToolProcess helper;
    ASSERT_TRUE(helper.waitUntilServing()) << helper.output();
    for (const Case& testCase : cases)
    {
        SCOPED_TRACE(testCase.path);
        const std::size_t received = helper.output().size();
        const std::string text = uninstallEndingInError(testCase.path, testCase.override);
        EXPECT_TRUE(contains(text, "Refusing to send an uninstall command for a path holding a double quote or a "
                                   "control character"))
            << text;
        // Every command the helper received shows in its "Running" or "Refused" line.
        const std::string helperLines = helper.output().substr(received);
        // Commands are collected from both "Running" and "Refused" lines, so a command that was
        // sent is caught whatever the helper's answer.
        std::set<std::string> commands;
        std::istringstream lines(helperLines);
        for (std::string line; std::getline(lines, line);)
        {
            for (const std::string marker : {"Running \"", "Refused \""})
            {
                const auto start = line.find(marker);
                // The command ends at the closing quote that comes before " for" or " from", the
                // two words that follow a command in the helper's lines.
                const auto end = line.find("\" f", start);
                if (start != std::string::npos && end != std::string::npos)
                    commands.insert(line.substr(start + marker.size(), end - start - marker.size()));
            }
        }
        // Compared as sets, so the order and repeats of commands do not matter.
        EXPECT_EQ(commands, std::set<std::string>(testCase.sent.begin(), testCase.sent.end())) << helperLines;
    }
}

TEST_F(InstallProceduresTest, UninstallerOfTheAdministratorIsRunByTheHelper)
{
    VELORAN_SKIP_UNLESS_HELPER_CAN_RUN();
    VeloranTest::HelperToolProcess helper;
    ASSERT_TRUE(helper.waitUntilServing()) << helper.output();
    // The uninstaller is placed under the helper's install root, which is the only place from
    // which the helper will run it.
    const std::string uninstaller = mTools.installRoot() + "/Library/Veloran/Product/Uninstall Product";
    fs::create_directories(fs::path(uninstaller).parent_path());
    // When it runs, the script creates a marker file in the test folder, which proves that it was
    // actually executed.
    std::ofstream(uninstaller) << "#!/bin/sh\ntouch '" << mDir.file("uninstalled") << "'\n";
    // The script is made executable for everyone, so the helper can run it whatever account it
    // runs under.
    fs::permissions(uninstaller, fs::owner_all | fs::group_read | fs::group_exe | fs::others_read | fs::others_exe);
    mInstaller.mStatus = ProductStatus::UninstallInProgress;
    mInstaller.mUninstallerPath = uninstaller;

    UM::uninstallProduct(mInstaller);

    expectEnded(ProductStatus::UninstallComplete, false, {"(0,0)", "(1,0)"});
    EXPECT_TRUE(fs::exists(mDir.file("uninstalled")));
    // The helper must report the command with the path in quotes, as it was sent.
    EXPECT_TRUE(contains(helper.output(), "Done \"UNINSTA \"" + uninstaller + "\"\"")) << helper.output();
}

} // namespace
