#pragma once

#include <spawn.h>

namespace Veloran::Platform
{

// Makes the child that posix_spawn starts with these actions and attributes inherit no
// descriptor of ours but standard input, output and error: a tool we start must not hold
// our sockets, downloads or pipes open (it could outlive us, keep a peer waiting, or read
// what is not meant for it). Descriptors opened by another thread between our own opening
// and a close-on-exec flag would otherwise slip through, so the child closes the whole
// range itself. Call it after every other file action. False, with errno set, when the
// system refuses the setting; the caller must then not start the child.
bool closeOtherDescriptorsInChild(posix_spawn_file_actions_t& actions, posix_spawnattr_t& attributes);

} // namespace Veloran::Platform
