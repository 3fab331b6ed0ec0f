/*
 * Implements MessagePeer over XPC. Impl retains the connection and its serial queue for as long as
 * it lives, and reads the client's pid, effective user and effective group once, at construction.
 * send builds a fresh dictionary from the message, while reply fills the reply object that the
 * listener created from the request and sends that.
 */
#include "platform/MessagePeer.h"

#include "platform/MessagePeerImpl_mac.h"
#include "platform/MessageXpc_mac.h"

namespace Veloran::Platform
{

MessagePeer::Impl::Impl(xpc_connection_t connection, dispatch_queue_t queue)
    : mConnection(connection), mQueue(queue)
{
    xpc_retain(mConnection);
    // The retain is needed because the listener releases its own queue reference right after
    // constructing this Impl.
    dispatch_retain(mQueue);
    mCredentials.mPid = xpc_connection_get_pid(mConnection);
    mCredentials.mUid = xpc_connection_get_euid(mConnection);
    mCredentials.mGid = xpc_connection_get_egid(mConnection);
}

MessagePeer::Impl::~Impl()
{
    xpc_release(mConnection);
    dispatch_release(mQueue);
}

MessagePeer::MessagePeer(std::shared_ptr<Impl> impl) : mImpl(std::move(impl)) {}

MessagePeer::~MessagePeer() = default;

const PeerCredentials& MessagePeer::credentials() const
{
    return mImpl->mCredentials;
}

void MessagePeer::send(const Message& message)
{
    xpc_object_t dictionary = MessageXpc::dictionaryFrom(message);
    xpc_connection_send_message(mImpl->mConnection, dictionary);
    // Balances the creation in dictionaryFrom.
    xpc_release(dictionary);
}

void MessagePeer::reply(const Message& request, const Message& answer)
{
    // The listener stored the empty reply that XPC made from the request; it is filled in
    // and sent.
    if (!request.mReplyContext.mExpected || !request.mReplyContext.mNative)
        return;
    auto reply = static_cast<xpc_object_t>(request.mReplyContext.mNative.get());
    // String entries become XPC strings; every other type is sent as raw data bytes.
    for (const auto& entry : answer.entries())
    {
        if (entry.mType == Message::Type::kString)
            xpc_dictionary_set_string(reply, entry.mKey.c_str(), entry.mValue.c_str());
        else
            xpc_dictionary_set_data(reply, entry.mKey.c_str(), entry.mValue.data(), entry.mValue.size());
    }
    // Not released here: the deleter in the request's reply context releases it when the last copy
    // of that context goes.
    xpc_connection_send_message(mImpl->mConnection, reply);
}

void MessagePeer::cancel()
{
    xpc_connection_cancel(mImpl->mConnection);
}

} // namespace Veloran::Platform
