// A bundle's property list: the XML tools read and parse the file (with both sets of parse
// flags), and the version reader looks through whatever document results.
#include "FuzzSandbox.h"

#include "BundleVersion.h"
#include "basictools/CException.h"
#include "basictools/xml/xml_tools.h"

namespace UM = Veloran::UpdateManager;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const VeloranFuzz::FuzzSandbox sandbox;
    const std::string path = sandbox.write("Info.plist", data, size);

    for (const bool fullDocument : {false, true})
    {
        rapidxml::xml_document<char> document;
        std::string buffer;
        try
        {
            if (Veloran::xml_tools::parseFile(path, document, buffer, fullDocument))
                UM::bundleVersion(document);
        }
        catch (const Veloran::CException&)
        {
            // Not well-formed: the callers catch this too.
        }
    }
    return 0;
}
