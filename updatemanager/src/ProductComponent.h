#pragma once

#include <cstdint>
#include <string>

namespace Veloran::UpdateManager
{

// One downloadable part of a product, as described by the resources server.
struct ProductComponent
{
    std::string mName;
    std::string mDownloadUrl;
    std::string mChecksum;
    std::string mHash;
    std::string mVersion;
    std::string mKind;
    std::uint64_t mSize = 0;
};

} // namespace Veloran::UpdateManager
