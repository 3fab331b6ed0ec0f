#pragma once

#include <string>
#include <tuple>

namespace Veloran::UpdateManager
{

// Identifies a product: its SKU and its type ("soft" for software). Keys order by SKU
// first, then by type, each by plain byte comparison.
struct ProductKey
{
    std::string mSku;
    std::string mType;

    friend bool operator<(const ProductKey& a, const ProductKey& b)
    {
        return std::tie(a.mSku, a.mType) < std::tie(b.mSku, b.mType);
    }
    friend bool operator==(const ProductKey& a, const ProductKey& b)
    {
        return a.mSku == b.mSku && a.mType == b.mType;
    }
    friend bool operator!=(const ProductKey& a, const ProductKey& b) { return !(a == b); }
};

} // namespace Veloran::UpdateManager
