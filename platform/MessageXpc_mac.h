#pragma once

#include "platform/Message.h"
#include "platform/MessageEvent.h"

#include <xpc/xpc.h>

namespace Veloran::Platform
{

// Conversions between our messages and XPC objects, shared by the macOS forms of the
// message connection, listener and peer.
class MessageXpc
{
public:
    // A new XPC dictionary (the caller releases it) with the message's entries, in order.
    static xpc_object_t dictionaryFrom(const Message& message);
    // Copies the text and data entries of an XPC dictionary into target; other entries are
    // left out.
    static void copyEntries(xpc_object_t dictionary, Message& target);
    // An event from what XPC handed to an event or reply handler.
    static MessageEvent eventFrom(xpc_object_t object);
};

} // namespace Veloran::Platform
