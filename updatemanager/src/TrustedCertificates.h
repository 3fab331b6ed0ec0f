#pragma once

#include <string>
#include <vector>

namespace Poco::Veloran
{

// The root certificates the program carries itself, as PEM text lines in order: written
// to a file one line each with '\n' after it, they form a CA file. Deciphered on first
// use; any thread may call this.
const std::vector<std::string>& trustedCertificateLines();

} // namespace Poco::Veloran
