/*
 * Checks SocketFrame's static encode and parse on their own, with no socket. encode gives a 4-byte
 * length in the machine's byte order followed by a source, reply-flag and message payload, and
 * gives an empty string when the result would pass kMaxPayloadLength. parse fills a SocketFrame's
 * mNotification and mBody from an incoming payload or returns code 6. It also checks that
 * IPCErrorCode::success() is one shared object with code 0.
 */
#include "ipc/SocketFrame.h"

#include <gtest/gtest.h>

#include <cstring>

using Veloran::IPC::IPCErrorCode;
using Veloran::IPC::SocketFrame;

namespace
{

TEST(SocketFrameTest, OutgoingFrameCarriesLengthSourceReplyFlagAndMessage)
{
    // The payload has 15 + 8 + 18 = 41 bytes ("source:updater\n", "reply:1\n",
    // "message:GETVERSION"), so the frame has 45.
    const std::string frame = SocketFrame::encode("updater", "GETVERSION", true);
    const std::string payload = "source:updater\nreply:1\nmessage:GETVERSION";
    ASSERT_EQ(frame.size(), 4 + payload.size());
    EXPECT_EQ(SocketFrame::decodeLength(frame.data()), payload.size());
    std::uint32_t machineOrder = 0;
    // Reading the head with memcpy into a native uint32_t shows the length is in the machine's
    // order, not converted to network order.
    std::memcpy(&machineOrder, frame.data(), 4);
    EXPECT_EQ(machineOrder, payload.size());
    EXPECT_EQ(frame.substr(4), payload);

    EXPECT_EQ(SocketFrame::encode("a", "b", false).substr(4), "source:a\nreply:0\nmessage:b");
}

TEST(SocketFrameTest, MessageBeyondTheLengthBoundIsNotFramed)
{
    // A message of exactly kMaxPayloadLength bytes plus the source and reply-flag prefix is past
    // the bound, so nothing is framed.
    EXPECT_TRUE(SocketFrame::encode("s", std::string(SocketFrame::kMaxPayloadLength, 'x'), true).empty());
}

// One incoming payload together with the code, kind and body parse is expected to produce.
struct ParseCase
{
    const char* name;
    std::string payload;
    int code;
    bool notification;
    std::string body;
};

TEST(SocketFrameTest, IncomingPayloads)
{
    // The kind comes from the notif or message key, not from the reply line, which must hold
    // exactly 0 or 1. "sourceX" passes but "source" alone fails, so the sender's name is never
    // checked. Exactly one final line feed is dropped from the body.
    const ParseCase cases[] = {
        {"reply", "source:svc\nmessage:ok", 0, false, "ok"},
        {"notification", "source:svc\nnotif:50%", 0, true, "50%"},
        {"reply flag 0", "source:svc\nreply:0\nmessage:ok", 0, false, "ok"},
        {"reply flag 1", "source:svc\nreply:1\nnotif:n", 0, true, "n"},
        {"one final line feed is lost", "source:svc\nmessage:two\nlines\n", 0, false, "two\nlines"},
        {"only one final line feed is lost", "source:svc\nmessage:a\n\n", 0, false, "a\n"},
        {"empty body", "source:svc\nmessage:", 0, false, ""},
        {"sender name not checked", "sourceX\nmessage:b", 0, false, "b"},
        {"no source line", "message:ok", 6, false, ""},
        {"source word alone", "source\nmessage:ok", 6, false, ""},
        {"other first line", "sender:svc\nmessage:ok", 6, false, ""},
        {"no line after source", "source:svc", 6, false, ""},
        {"reply flag not 0 or 1", "source:svc\nreply:2\nmessage:ok", 6, false, ""},
        {"reply flag two characters", "source:svc\nreply:10\nmessage:ok", 6, false, ""},
        {"reply line without key after it", "source:svc\nreply:1\n", 6, false, ""},
        {"unknown key", "source:svc\nanswer:ok", 6, false, ""},
        {"key without colon", "source:svc\nmessage ok", 6, false, ""},
        {"empty payload", "", 6, false, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SocketFrame frame;
        const IPCErrorCode result = SocketFrame::parse(c.payload, frame);
        EXPECT_EQ(result.mCode, c.code);
        // A failure carries only its code, with no description.
        EXPECT_TRUE(result.mDescription.empty());
        // Frame fields are compared only when parse succeeds.
        if (c.code == 0)
        {
            EXPECT_EQ(frame.mNotification, c.notification);
            EXPECT_EQ(frame.mBody, c.body);
        }
    }
}

TEST(SocketFrameTest, SuccessValueIsCodeZeroWithoutDescription)
{
    EXPECT_EQ(IPCErrorCode::success().mCode, 0);
    EXPECT_TRUE(IPCErrorCode::success().mDescription.empty());
    // The same address on each call: success() returns a reference to one shared object.
    EXPECT_EQ(&IPCErrorCode::success(), &IPCErrorCode::success());
}

} // namespace
