// The response header fields the HTTP client acts on (Content-Length, Content-Range,
// Content-Disposition), as any server may send them. Besides the sanitizers, each reader's
// answer is checked against what it promises: no negative length, a range start that lies
// inside the range's total, a file name taken from the value without its separators.
#include "FuzzSandbox.h"

#include "HttpHeaderFields.h"

#include <string>

namespace UM = Veloran::UpdateManager;
using VeloranFuzz::FuzzSandbox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string value(reinterpret_cast<const char*>(data), size);

    if (const auto length = UM::contentLengthValue(value))
    {
        if (*length < 0)
            FuzzSandbox::fail("negative Content-Length " + std::to_string(*length));
        // The number read back from its own decimal form is the same number.
        if (UM::contentLengthValue(std::to_string(*length)) != length)
            FuzzSandbox::fail("Content-Length " + std::to_string(*length) + " does not read back");
    }

    const auto total = UM::contentRangeTotal(value);
    if (total && *total < 0)
        FuzzSandbox::fail("negative Content-Range total " + std::to_string(*total));
    if (const auto start = UM::contentRangeStart(value))
    {
        if (*start < 0)
            FuzzSandbox::fail("negative Content-Range start " + std::to_string(*start));
        // A known total lies beyond the range, which starts inside it.
        if (total && *start >= *total)
            FuzzSandbox::fail("Content-Range start " + std::to_string(*start) + " not below the total " +
                              std::to_string(*total));
    }

    const std::string name = UM::dispositionFileName(value);
    if (!name.empty())
    {
        if (name.find_first_of("; ") != std::string::npos)
            FuzzSandbox::fail("file name \"" + name + "\" holds a separator");
        if (name.front() == '"' || name.back() == '"')
            FuzzSandbox::fail("file name \"" + name + "\" keeps its quotes");
        if (value.find(name) == std::string::npos)
            FuzzSandbox::fail("file name \"" + name + "\" is not part of the value");
    }
    return 0;
}
