/*
 * Carries the client's messages over a platform MessageConnection, one request with a reply at a
 * time. setUp replaces any connection with a fresh one whose event handler delivers notifications
 * and clears mConnected when the connection ends. sendWithReply gives each request a shared
 * ReplyState that its reply handler fills and fulfils, and waitReply collects it, cancelling the
 * connection on timeout. disconnect cancels, waits for a pending reply and briefly for the end
 * event, then destroys the connection, and setUp always goes through it first.
 */
#include "ipc/XPCClient.h"

#include "basictools/log/Log.h"

#include <chrono>
#include <thread>

namespace Veloran::IPC
{

namespace
{
constexpr const char* kCategory = "updater";
constexpr const char* kSourceKey = "source";
constexpr const char* kMessageKey = "message";
constexpr auto kDisconnectStep = std::chrono::milliseconds(10);
constexpr int kDisconnectSteps = 10;
} // namespace

XPCClient::XPCClient(std::string senderName, std::string service, NotificationHandler notificationHandler,
                     unsigned timeoutMs, bool privileged, bool connectNow)
    : IMessageClient(std::move(senderName), std::move(service)),
      mTimeoutMs(timeoutMs),
      mPrivileged(privileged),
      mNotificationHandler(std::move(notificationHandler))
{
    // The outcome is dropped: setUp always returns success, and a missing service shows only when
    // a reply is awaited.
    if (connectNow)
    {
        bool newConnection = false;
        connect(newConnection);
    }
}

XPCClient::~XPCClient()
{
    disconnect();
}

IPCErrorCode XPCClient::connect(bool& newConnection)
{
    // mConnected falls back to false once handleEvent sees the connection invalid or failed, so
    // the next connect builds a new one.
    if (mConnected)
    {
        newConnection = false;
        return IPCErrorCode::success();
    }
    newConnection = true;
    return setUp();
}

IPCErrorCode XPCClient::reconnect()
{
    return setUp();
}

IPCErrorCode XPCClient::setUp()
{
    disconnect();
    mReplyState.reset();
    mPendingReply = {};
    // Set before resume, so an end event delivered afterwards clears it rather than being
    // overwritten.
    mConnected = true;
    mConnection = std::make_unique<Platform::MessageConnection>(kServicePrefix + mService, mPrivileged);
    Platform::MessageConnection& connection = *mConnection;
    // The handler names its own connection: it may still run while a newer one is made.
    mConnection->setEventHandler([this, &connection, service = mService](const Platform::MessageEvent& event) {
        handleEvent(connection, service, event);
    });
    mConnection->resume();
    return IPCErrorCode::success();
}

void XPCClient::disconnect()
{
    if (mConnected)
    {
        mConnection->cancel();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // After the cancel the reply handler reports code 2.
        if (mPendingReply.valid())
        {
            // Blocks until the request's reply handler has set the promise.
            mPendingReply.wait();
            mPendingReply = {};
        }
        waitUntilDisconnected();
    }
    // On Linux this also waits until no handler of the connection runs any more.
    mConnection.reset();
}

void XPCClient::waitUntilDisconnected()
{
    // Returns early once handleEvent clears mConnected; when it never does, the caller simply goes
    // on after the last step.
    for (int step = 0; step < kDisconnectSteps && mConnected; ++step)
        std::this_thread::sleep_for(kDisconnectStep);
}

IPCErrorCode XPCClient::prepareSend(bool connectFirst)
{
    // A future that is still valid means waitReply has not collected the last reply yet.
    if (mPendingReply.valid())
        return IPCErrorCode(IPCErrorCode::kRequestPending);
    if (connectFirst)
    {
        // XPC connects lazily: whether the service is there shows in the reply.
        bool newConnection = false;
        connect(newConnection);
    }
    if (!mConnection)
    {
        VLOG_WARNING(kCategory, "XPC message not sent: not connected" << VLOG_VAR(mService));
        return IPCErrorCode(IPCErrorCode::kConnectionFailed);
    }
    return IPCErrorCode::success();
}

IPCErrorCode XPCClient::send(const std::string& message, bool connectFirst)
{
    const IPCErrorCode ready = prepareSend(connectFirst);
    if (!ready.ok())
        return ready;
    mConnection->send(makeMessage(message));
    return IPCErrorCode::success();
}

IPCErrorCode XPCClient::sendWithReply(const std::string& message, bool connectFirst)
{
    const IPCErrorCode ready = prepareSend(connectFirst);
    if (!ready.ok())
        return ready;
    // The handler holds its own reference to the state, so it can still fill it after waitReply or
    // setUp has dropped mReplyState; it captures neither this nor any member.
    auto state = std::make_shared<ReplyState>();
    mReplyState = state;
    mPendingReply = state->mPromise.get_future();
    mReply.clear();
    const std::string service = mService;
    mConnection->sendWithReply(makeMessage(message), [state, service](const Platform::MessageEvent& event) {
        using Kind = Platform::MessageEvent::Kind;
        IPCErrorCode outcome = IPCErrorCode::success();
        if (event.mKind == Kind::kMessage)
        {
            // A reply without "message" data still counts as success, with empty text.
            if (const std::string* text = event.mMessage.data(kMessageKey))
                state->mText = *text;
        }
        else if (event.mKind == Kind::kConnectionInvalid || event.mKind == Kind::kConnectionInterrupted)
        {
            VLOG_DEBUG(kCategory, "XPC request failed: connection lost" << VLOG_VAR(service)
                                                                       << VLOG_VAR(event.mDescription));
            outcome = IPCErrorCode(IPCErrorCode::kConnectionFailed);
        }
        else
        {
            VLOG_WARNING(kCategory, "XPC request failed" << VLOG_VAR(service) << VLOG_VAR(event.mDescription));
            outcome = IPCErrorCode(IPCErrorCode::kUnexpectedXPCError);
        }
        // Each path through the handler reaches this once; the future then carries the code, and
        // makes the mText written above visible to the waiting thread.
        state->mPromise.set_value(outcome);
    });
    return IPCErrorCode::success();
}

IPCErrorCode XPCClient::waitReply(std::string& reply)
{
    if (!mPendingReply.valid())
        return IPCErrorCode(IPCErrorCode::kNoPendingRequest);
    IPCErrorCode outcome;
    // A timeout of zero skips wait_for, so get below blocks until the handler runs.
    if (mTimeoutMs != 0 &&
        mPendingReply.wait_for(std::chrono::milliseconds(mTimeoutMs)) != std::future_status::ready)
    {
        VLOG_DEBUG(kCategory, "No XPC reply in time" << VLOG_VAR(mService) << VLOG_VAR(mTimeoutMs));
        mConnection->cancel();
        // After the cancel this returns once the handler has reported, normally code 2, unless the
        // reply arrived first.
        outcome = mPendingReply.get();
        waitUntilDisconnected();
        // A reply that slipped in just before the cancel still counts; otherwise the out
        // argument is left as it is.
        if (!outcome.ok())
        {
            mReplyState.reset();
            return outcome;
        }
    }
    else
    {
        outcome = mPendingReply.get();
    }
    // get has returned, so the handler's write to mText is complete.
    mReply = mReplyState->mText;
    mReplyState.reset();
    reply = mReply;
    return outcome;
}

Platform::Message XPCClient::makeMessage(const std::string& text) const
{
    Platform::Message message;
    message.setString(kSourceKey, mSenderName);
    message.setData(kMessageKey, text);
    return message;
}

void XPCClient::handleEvent(Platform::MessageConnection& connection, const std::string& service,
                            const Platform::MessageEvent& event)
{
    using Kind = Platform::MessageEvent::Kind;
    switch (event.mKind)
    {
    case Kind::kMessage:
        if (mNotificationHandler)
        {
            if (const std::string* text = event.mMessage.data(kMessageKey))
                mNotificationHandler(*text);
        }
        break;
    case Kind::kTerminationImminent:
        VLOG_DEBUG(kCategory, "XPC service about to end" << VLOG_VAR(service));
        // Only cancels; mConnected stays true until a kConnectionInvalid or kOtherError event
        // arrives.
        connection.cancel();
        break;
    // An interruption leaves mConnected as it is, so connect keeps using this connection.
    case Kind::kConnectionInterrupted:
        VLOG_DEBUG(kCategory, "XPC connection interrupted" << VLOG_VAR(service) << VLOG_VAR(event.mDescription));
        break;
    case Kind::kConnectionInvalid:
    case Kind::kOtherError:
        VLOG_DEBUG(kCategory, "XPC connection ended" << VLOG_VAR(service) << VLOG_VAR(event.mDescription));
        // Read on the caller's thread by connect and waitUntilDisconnected, hence atomic.
        mConnected = false;
        break;
    }
}

} // namespace Veloran::IPC
