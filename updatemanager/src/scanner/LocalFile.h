#pragma once

#include <cstddef>
#include <string>

namespace Veloran::UpdateManager
{

// Reads the whole of a regular file of at most maxSize bytes into `text`. Anything else
// gives false and the reason in `error`, without blocking and without reading more than
// maxSize + 1 bytes: a missing or unreadable file, a folder, a device or a named pipe (which
// would block an ordinary open until a writer comes), a file larger than the limit or one
// that grows past it while it is read. Any thread.
bool readLocalFile(const std::string& path, std::size_t maxSize, std::string& text, std::string& error);

} // namespace Veloran::UpdateManager
