// macOS: the message connection is an XPC connection to a Mach service.
#include "platform/MessageConnection.h"

#include "platform/MessageXpc_mac.h"

#include <dispatch/dispatch.h>
#include <xpc/xpc.h>

namespace Veloran::Platform
{

struct MessageConnection::Impl
{
    xpc_connection_t mConnection = nullptr;
};

MessageConnection::MessageConnection(const std::string& serviceName, bool privileged)
    : mImpl(std::make_shared<Impl>())
{
    // No target queue: the handlers run on XPC's default queue. With the privileged flag the
    // name is looked up among the system's privileged launchd services.
    mImpl->mConnection = xpc_connection_create_mach_service(serviceName.c_str(), nullptr,
                                                            privileged ? XPC_CONNECTION_MACH_SERVICE_PRIVILEGED : 0);
}

MessageConnection::~MessageConnection()
{
    if (!mImpl->mConnection)
        return;
    // XPC keeps the connection alive until its handlers have seen the final
    // XPC_ERROR_CONNECTION_INVALID; our reference can go now.
    xpc_connection_cancel(mImpl->mConnection);
    xpc_release(mImpl->mConnection);
    mImpl->mConnection = nullptr;
}

void MessageConnection::setEventHandler(Handler handler)
{
    if (!mImpl->mConnection)
        return;
    xpc_connection_set_event_handler(mImpl->mConnection, ^(xpc_object_t object) {
      if (handler)
          handler(MessageXpc::eventFrom(object));
    });
}

void MessageConnection::resume()
{
    if (mImpl->mConnection)
        xpc_connection_resume(mImpl->mConnection);
}

void MessageConnection::cancel()
{
    if (mImpl->mConnection)
        xpc_connection_cancel(mImpl->mConnection);
}

void MessageConnection::send(const Message& message)
{
    if (!mImpl->mConnection)
        return;
    xpc_object_t dictionary = MessageXpc::dictionaryFrom(message);
    xpc_connection_send_message(mImpl->mConnection, dictionary);
    xpc_release(dictionary);
}

void MessageConnection::sendWithReply(const Message& message, Handler replyHandler)
{
    if (!mImpl->mConnection)
    {
        MessageEvent event;
        event.mKind = MessageEvent::Kind::kConnectionInvalid;
        event.mDescription = "no XPC connection";
        // Handlers never run on the caller's thread, this one included.
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0), ^{
          if (replyHandler)
              replyHandler(event);
        });
        return;
    }
    xpc_object_t dictionary = MessageXpc::dictionaryFrom(message);
    xpc_connection_send_message_with_reply(mImpl->mConnection, dictionary,
                                           dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT, 0),
                                           ^(xpc_object_t reply) {
                                             if (replyHandler)
                                                 replyHandler(MessageXpc::eventFrom(reply));
                                           });
    xpc_release(dictionary);
}

} // namespace Veloran::Platform
