#pragma once

#include <cstddef>

namespace Veloran
{

// Writes all `size` bytes to the descriptor, going on after partial writes and interrupted
// calls. False, with errno set, when a write fails (a full disk, say). Any thread.
bool writeAll(int fd, const char* data, std::size_t size);

} // namespace Veloran
