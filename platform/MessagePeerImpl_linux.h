#pragma once

#include "platform/LocalSocket.h"
#include "platform/MessagePeer.h"
#include "platform/MessageWire_linux.h"

#include <atomic>
#include <mutex>

namespace Veloran::Platform
{

// The Linux stand-in's state of one accepted connection. The socket is blocking: the
// connection's thread (MessageListener_linux.cpp) blocks in recv, writers block in send, and
// shutdown() wakes both. The descriptor is closed only when the last owner lets go, so that a
// late cancel() never reaches a descriptor number that was handed out again.
struct MessagePeer::Impl
{
    Impl(int socket, const PeerCredentials& credentials) : mSocket(socket), mCredentials(credentials) {}
    ~Impl();

    // Writes the whole frame; false (and the connection shut) when it cannot.
    bool write(const MessageWire::Frame& frame);
    // Writes the frame only as far as the socket takes it without waiting.
    void writeWithoutWaiting(const MessageWire::Frame& frame);
    // Ends the connection in both directions; the client sees end of stream.
    void shutdown();

    const int mSocket;
    const PeerCredentials mCredentials;
    std::mutex mWriteMutex;
    std::atomic<bool> mShut{false};
};

} // namespace Veloran::Platform
