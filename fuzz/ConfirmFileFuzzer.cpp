// The confirm file beside a download, as the status computation checks it and as the install
// procedures read the installer's extension from it.
#include "FuzzSandbox.h"

#include "ConfirmFile.h"
#include "InstallerFiles.h"

namespace UM = Veloran::UpdateManager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const VeloranFuzz::FuzzSandbox sandbox;
    static const std::string installer = [] {
        const std::string path = sandbox.file("Setup.dmg");
        std::ofstream(path, std::ios::binary) << "twelve bytes";
        return path;
    }();

    const std::string confirm = sandbox.write("Setup.dmg.confirm", data, size);
    UM::installerExtension(installer);
    UM::checkConfirmFile(installer, confirm);
    return 0;
}
