// macOS: the listening side is an XPC listener of the Mach service that launchd set up for
// this program.
#include "platform/MessageListener.h"

#include "platform/MessagePeerImpl_mac.h"
#include "platform/MessageXpc_mac.h"

#include <dispatch/dispatch.h>
#include <xpc/xpc.h>

#include <mutex>
#include <utility>
#include <vector>

namespace Veloran::Platform
{

namespace
{
// What the XPC handlers use. They may still run for a moment after stop() (XPC delivers the
// final error of a cancelled connection when it likes), so they share ownership of it.
struct Shared
{
    explicit Shared(MessageListener::Handlers handlers) : mHandlers(std::move(handlers)) {}

    void accept(const std::shared_ptr<Shared>& self, xpc_connection_t connection);
    void forget(const std::shared_ptr<MessagePeer>& peer);

    const MessageListener::Handlers mHandlers;
    std::mutex mMutex;
    std::vector<std::pair<std::shared_ptr<MessagePeer>, std::shared_ptr<MessagePeer::Impl>>> mPeers;
};

void Shared::accept(const std::shared_ptr<Shared>& self, xpc_connection_t connection)
{
    // Each connection gets a serial queue of its own: one message at a time, and a long
    // handler on one connection does not hold up the others.
    dispatch_queue_t queue = dispatch_queue_create("com.Veloran.MessagePeer", DISPATCH_QUEUE_SERIAL);
    auto state = std::make_shared<MessagePeer::Impl>(connection, queue);
    dispatch_release(queue);
    auto peer = std::make_shared<MessagePeer>(state);
    if (mHandlers.mConnection && !mHandlers.mConnection(peer))
    {
        xpc_connection_cancel(connection);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPeers.emplace_back(peer, state);
    }
    // The handler holds the peer until XPC lets the handler go, after the connection's final
    // error.
    xpc_connection_set_target_queue(connection, state->mQueue);
    xpc_connection_set_event_handler(connection, ^(xpc_object_t object) {
      if (xpc_get_type(object) == XPC_TYPE_DICTIONARY)
      {
          Message message;
          MessageXpc::copyEntries(object, message);
          xpc_object_t reply = xpc_dictionary_create_reply(object);
          if (reply)
          {
              message.mReplyContext.mExpected = true;
              message.mReplyContext.mNative = std::shared_ptr<void>(reply, [](void* native) { xpc_release(native); });
          }
          if (self->mHandlers.mMessage)
              self->mHandlers.mMessage(peer, message);
          return;
      }
      if (object == XPC_ERROR_CONNECTION_INVALID || object == XPC_ERROR_CONNECTION_INTERRUPTED)
      {
          if (self->mHandlers.mClosed)
              self->mHandlers.mClosed(peer);
          self->forget(peer);
      }
    });
    xpc_connection_resume(connection);
}

void Shared::forget(const std::shared_ptr<MessagePeer>& peer)
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = mPeers.begin(); it != mPeers.end(); ++it)
    {
        if (it->first == peer)
        {
            mPeers.erase(it);
            return;
        }
    }
}
} // namespace

struct MessageListener::Impl
{
    Impl(std::string name, Handlers handlers) : mName(std::move(name)), mShared(std::make_shared<Shared>(std::move(handlers))) {}

    const std::string mName;
    std::shared_ptr<Shared> mShared;
    xpc_connection_t mListener = nullptr;
    dispatch_queue_t mQueue = nullptr;
};

// launchd decides who may serve a name: the privileged flag has no say on this side.
MessageListener::MessageListener(const std::string& serviceName, bool, Handlers handlers)
    : mImpl(std::make_unique<Impl>(serviceName, std::move(handlers)))
{
}

MessageListener::~MessageListener()
{
    stop();
}

bool MessageListener::start(std::string& error)
{
    Impl& impl = *mImpl;
    if (impl.mListener)
    {
        error = "already listening";
        return false;
    }
    impl.mQueue = dispatch_queue_create("com.Veloran.MessageListener", DISPATCH_QUEUE_SERIAL);
    impl.mListener = xpc_connection_create_mach_service(impl.mName.c_str(), impl.mQueue,
                                                        XPC_CONNECTION_MACH_SERVICE_LISTENER);
    if (!impl.mListener)
    {
        error = "cannot listen for the Mach service " + impl.mName;
        dispatch_release(impl.mQueue);
        impl.mQueue = nullptr;
        return false;
    }
    std::shared_ptr<Shared> shared = impl.mShared;
    xpc_connection_set_event_handler(impl.mListener, ^(xpc_object_t object) {
      if (xpc_get_type(object) == XPC_TYPE_CONNECTION)
          shared->accept(shared, static_cast<xpc_connection_t>(object));
    });
    xpc_connection_resume(impl.mListener);
    return true;
}

void MessageListener::stop()
{
    Impl& impl = *mImpl;
    if (!impl.mListener)
        return;
    xpc_connection_cancel(impl.mListener);
    // An empty block behind the listener's queue returns once no accept runs any more.
    dispatch_sync(impl.mQueue, ^{
                  });
    std::vector<std::pair<std::shared_ptr<MessagePeer>, std::shared_ptr<MessagePeer::Impl>>> peers;
    {
        std::lock_guard<std::mutex> lock(impl.mShared->mMutex);
        peers.swap(impl.mShared->mPeers);
    }
    for (auto& peer : peers)
        peer.first->cancel();
    // Likewise for each connection: its handlers run one at a time on its queue.
    for (auto& peer : peers)
        dispatch_sync(peer.second->mQueue, ^{
                      });
    xpc_release(impl.mListener);
    impl.mListener = nullptr;
    dispatch_release(impl.mQueue);
    impl.mQueue = nullptr;
}

} // namespace Veloran::Platform
