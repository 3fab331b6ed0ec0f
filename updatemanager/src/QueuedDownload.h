#pragma once

#include "ProductKey.h"

#include <cstdint>

namespace Veloran::UpdateManager
{

// A download waiting for its turn when downloads run one at a time: the product and the
// mode its launch asked for, so that it can be launched the same way later.
struct QueuedDownload
{
    ProductKey mKey;
    std::int32_t mMode = 0;
};

} // namespace Veloran::UpdateManager
