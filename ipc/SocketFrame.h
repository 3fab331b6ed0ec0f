#pragma once

#include "ipc/IPCErrorCode.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Veloran::IPC
{

// One frame of the socket transport: a 4-byte payload length in the machine's byte order,
// then the payload text.
//
// Outgoing payload: "source:" + sender + "\n" + "reply:" + "1" or "0" + "\n" + "message:" +
// the message text.
// Incoming payload: a first line that starts with "source" and is longer than that word;
// then optionally the line "reply:0" or "reply:1"; then "message:" (a reply) or "notif:"
// (a notification) and the body, the rest of the payload, less one final line feed.
//
// The functions are pure and take any bytes, so that they can be fuzzed.
struct SocketFrame
{
    // A frame announcing a longer payload is malformed: it is never read or allocated, and
    // none as long is sent.
    static constexpr std::uint32_t kMaxPayloadLength = 16u * 1024u * 1024u;

    // True for a notification, false for a reply.
    bool mNotification = false;
    std::string mBody;

    // The whole outgoing frame, length included; empty when the payload would be longer than
    // kMaxPayloadLength.
    static std::string encode(const std::string& source, const std::string& message, bool replyExpected);
    // Reads an incoming payload into frame: success, or code 6 when it is not well formed.
    static IPCErrorCode parse(std::string_view payload, SocketFrame& frame);
    // The payload length announced by the 4 bytes of a frame's head.
    static std::uint32_t decodeLength(const char head[4]);
};

} // namespace Veloran::IPC
