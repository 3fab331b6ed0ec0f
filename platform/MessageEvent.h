#pragma once

#include "platform/Message.h"

#include <string>

namespace Veloran::Platform
{

// What a message connection hands to its event handler or to a reply handler: a message
// from the peer, or one of the transport's error events.
struct MessageEvent
{
    enum class Kind : int
    {
        // mMessage holds a message from the peer (a reply, or one it sent on its own).
        kMessage = 0,
        // The connection is over for good: the service does not exist, refused us, or the
        // connection was cancelled. Sent once to the event handler; every reply still awaited
        // gets it too.
        kConnectionInvalid = 1,
        // The peer went away; the connection stays usable and the next message connects
        // again. Replies still awaited get it too.
        kConnectionInterrupted = 2,
        // The peer announced that it is about to end.
        kTerminationImminent = 3,
        // Any other error that the platform reports.
        kOtherError = 4,
    };

    Kind mKind = Kind::kMessage;
    Message mMessage;
    // For errors: what happened, in words, for log lines.
    std::string mDescription;

    bool isError() const { return mKind != Kind::kMessage; }
};

} // namespace Veloran::Platform
