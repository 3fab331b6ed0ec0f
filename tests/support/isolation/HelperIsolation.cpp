// Linked into every test executable (tests/CMakeLists.txt): no test may install a helper
// tool on the machine, nor reach the machine's own helper tool. Before each test the
// blessing is replaced by one that refuses, and the message endpoints are moved into a
// folder of this process; a test that changes either gets them back at its next start.
#include "platform/HelperBlessing.h"
#include "platform/MessageEndpoint_linux.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

namespace
{
namespace fs = boost::filesystem;

// The process's own endpoint folder, made by the environment before the first test.
fs::path sFolder;

void isolate()
{
    Veloran::Platform::setHelperBlessingForTesting([](const std::string&, std::string& error) {
        error = "the tests never install a helper tool";
        return false;
    });
    // The privileged folder is left for a listener to create, as /run/veloran is.
    Veloran::Platform::setMessageEndpointFoldersForTesting({(sFolder / "run").string(), (sFolder / "user").string()});
}

class HelperIsolation : public ::testing::Environment
{
public:
    void SetUp() override
    {
        sFolder = fs::temp_directory_path() / fs::unique_path("veloran-isolation-%%%%-%%%%-%%%%");
        fs::create_directories(sFolder / "user");
        fs::permissions(sFolder / "user", fs::owner_all);
        isolate();
    }
    void TearDown() override
    {
        Veloran::Platform::resetHelperBlessing();
        Veloran::Platform::resetMessageEndpointFolders();
        boost::system::error_code ignored;
        fs::remove_all(sFolder, ignored);
    }
};

class IsolationAtEachTest : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart(const ::testing::TestInfo&) override { isolate(); }
};

// gtest owns and deletes both objects.
[[maybe_unused]] const bool kRegistered = [] {
    ::testing::AddGlobalTestEnvironment(new HelperIsolation);
    ::testing::UnitTest::GetInstance()->listeners().Append(new IsolationAtEachTest);
    return true;
}();

} // namespace
