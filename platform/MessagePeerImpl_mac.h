#pragma once

#include "platform/LocalSocket.h"
#include "platform/MessagePeer.h"

#include <dispatch/dispatch.h>
#include <xpc/xpc.h>

namespace Veloran::Platform
{

// macOS: one accepted XPC peer connection and the serial queue its handlers run on. Holds a
// reference to both until it goes.
struct MessagePeer::Impl
{
    Impl(xpc_connection_t connection, dispatch_queue_t queue);
    ~Impl();

    xpc_connection_t mConnection;
    dispatch_queue_t mQueue;
    PeerCredentials mCredentials;
};

} // namespace Veloran::Platform
