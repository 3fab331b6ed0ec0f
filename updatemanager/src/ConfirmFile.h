#pragma once

#include <string>

namespace Veloran::UpdateManager
{

// The confirm file beside a downloaded installer (path + ".confirm") records the file's
// size, checksum and extension as a small JSON object; the installer counts as downloaded
// only while the recorded size matches. Main thread (engine); installerExtension reads the
// same file on the install thread.

std::string confirmFilePath(const std::string& installerPath);

// Writes the confirm file of filePath, or of installerPath when filePath is empty. An empty
// checksum is computed from the file, an empty extension is taken from the file's path. The
// file is replaced atomically, so a reader never sees half of it. Throws
// boost::property_tree::json_parser_error ("cannot open file" or "write error") when it
// cannot be written.
void writeConfirmFile(const std::string& installerPath, const std::string& checksum, const std::string& extension,
                      const std::string& filePath);

// True when the installer file is not empty and its size equals the recorded one. Otherwise
// the confirm file is deleted, so that the installer counts as not downloaded.
bool checkConfirmFile(const std::string& installerPath, const std::string& confirmPath);

} // namespace Veloran::UpdateManager
