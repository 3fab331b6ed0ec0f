// The resources server's answer: the JSON reader with its nesting guard, then each described
// product read into a record, with its release notes written as a page. A page must never be
// written outside the resources folder.
#include "FuzzSandbox.h"

#include "ProductDescription.h"
#include "ProductRecord.h"
#include "RequestJson.h"

#include <boost/property_tree/ptree.hpp>

namespace UM = Veloran::UpdateManager;
namespace fs = boost::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const VeloranFuzz::FuzzSandbox sandbox;
    static const fs::path resources = sandbox.path() / "resources";
    fs::create_directories(resources / "temp");

    boost::property_tree::ptree answer;
    if (UM::parseJsonAnswer(std::string(reinterpret_cast<const char*>(data), size), answer))
    {
        const auto items = answer.get_child_optional("resources");
        for (const auto& item : items ? *items : boost::property_tree::ptree())
        {
            // A record that the item describes, so that every field of it is read.
            UM::ProductRecord record;
            record.mSku = item.second.get<std::string>("product_sku", "");
            record.mType = item.second.get<std::string>("type", "soft");
            UM::readDescription(record, item.second, resources.string() + "/");
        }
    }

    for (const fs::directory_entry& entry : fs::directory_iterator(sandbox.path()))
    {
        if (entry.path() != resources)
            VeloranFuzz::FuzzSandbox::fail("written outside the resources folder: " + entry.path().string());
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(resources))
    {
        if (entry.path().filename() != "temp")
            VeloranFuzz::FuzzSandbox::fail("written outside the page folder: " + entry.path().string());
    }
    fs::remove_all(resources / "temp");
    return 0;
}
