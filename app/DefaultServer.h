#pragma once

#include <string>

namespace Veloran::Updater
{

// The updater's built-in network constants. Both are kept enciphered in the program and
// deciphered on each call, so that a plain scan of the executable does not show them. Any
// thread may call these.

// The resources server asked when the command line names none.
std::string defaultServerAddress();

// The name of the request header field that carries the affinity to the resources server;
// always 12 characters.
std::string affinityHeaderName();

} // namespace Veloran::Updater
