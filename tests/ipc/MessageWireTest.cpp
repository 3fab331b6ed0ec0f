/*
 * Tests the wire format of Message on Linux. encodeFrame puts a 4-byte little-endian length before
 * a payload made of a kind, an id, a reply-to id and typed key/value entries. decodePayload parses
 * a payload back and refuses malformed ones with an error. Reader collects stream bytes and hands
 * out whole payloads. A last test covers how Message stores text entries.
 */
#include "platform/MessageWire_linux.h"

#include <gtest/gtest.h>

using Veloran::Platform::Message;
using Veloran::Platform::MessageWire;

namespace
{

// Drops the 4-byte length prefix, leaving what decodePayload and Reader hand out.
std::string payloadOf(const std::string& frame)
{
    return frame.substr(4);
}

TEST(MessageWireTest, FrameRoundTripKeepsKindNumbersAndEntriesInOrder)
{
    MessageWire::Frame frame;
    // A different byte in each position, so any byte-order mistake in the id would show.
    frame.mId = 0x0102030405060708ull;
    frame.mReplyTo = 42;
    frame.mMessage.setString("source", "updater");
    frame.mMessage.setData("message", std::string("bin\0ary\n", 8));
    const std::string bytes = MessageWire::encodeFrame(frame);
    ASSERT_GE(bytes.size(), 4u);
    // The length is little-endian.
    EXPECT_EQ(static_cast<unsigned char>(bytes[0]) | static_cast<unsigned char>(bytes[1]) << 8, bytes.size() - 4);

    MessageWire::Frame decoded;
    std::string error;
    ASSERT_TRUE(MessageWire::decodePayload(payloadOf(bytes), decoded, error)) << error;
    EXPECT_EQ(decoded.mKind, MessageWire::Kind::kMessage);
    EXPECT_EQ(decoded.mId, frame.mId);
    EXPECT_EQ(decoded.mReplyTo, 42u);
    // Entries keep insertion order, so the first one is "source".
    ASSERT_EQ(decoded.mMessage.entries().size(), 2u);
    EXPECT_EQ(decoded.mMessage.entries()[0].mKey, "source");
    ASSERT_NE(decoded.mMessage.string("source"), nullptr);
    EXPECT_EQ(*decoded.mMessage.string("source"), "updater");
    ASSERT_NE(decoded.mMessage.data("message"), nullptr);
    EXPECT_EQ(*decoded.mMessage.data("message"), std::string("bin\0ary\n", 8));
    // An entry is found only under its own type.
    EXPECT_EQ(decoded.mMessage.data("source"), nullptr);
    EXPECT_EQ(decoded.mMessage.string("message"), nullptr);
}

TEST(MessageWireTest, MalformedPayloadsAreRefused)
{
    MessageWire::Frame good;
    good.mMessage.setString("k", "v");
    // For "k"="v" the payload is the 21-byte header plus 1+4+1+4+1 bytes, 32 in all: the count is
    // at offset 17, the entry type at 21, the key length at 22 to 25, and "v" is the last byte.
    const std::string valid = payloadOf(MessageWire::encodeFrame(good));
    // Header: kind(1) id(8) replyTo(8) count(4); then type(1) keyLength(4) "k" valueLength(4) "v".
    auto with = [&valid](std::size_t at, char byte) {
        std::string bytes = valid;
        bytes[at] = byte;
        return bytes;
    };
    MessageWire::Frame repeated;
    repeated.mMessage.setString("k", "v");
    std::string twice = payloadOf(MessageWire::encodeFrame(repeated));
    // Setting the count to 2 and appending the bytes from offset 21 onward duplicates the entry,
    // so the only fault is the repeated key.
    twice[17] = 2;
    twice += twice.substr(21);

    // valid.substr(0, 20) is one byte short of the header; with(17, 100) claims 100 entries;
    // with(25, 0x7f) sets the top byte of the key length, making it 0x7f000001.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"header cut short", valid.substr(0, 20)},
        {"unknown kind", with(0, 9)},
        {"more entries than bytes", with(17, 100)},
        {"entry cut short", valid.substr(0, valid.size() - 1)},
        {"bytes after the last entry", valid + "x"},
        {"unknown entry type", with(21, 7)},
        {"empty key", std::string("\x01" "\0\0\0\0\0\0\0\0" "\0\0\0\0\0\0\0\0" "\x01\0\0\0"
                                  "\x01" "\0\0\0\0" "\x01\0\0\0" "v", 31)},
        {"zero byte in a text", with(valid.size() - 1, '\0')},
        {"repeated key", twice},
        {"key length beyond the frame", with(25, 0x7f)},
    };
    for (const auto& [name, payload] : cases)
    {
        SCOPED_TRACE(name);
        MessageWire::Frame frame;
        std::string error;
        // Each payload is refused, and each refusal leaves an error text.
        EXPECT_FALSE(MessageWire::decodePayload(payload, frame, error));
        EXPECT_FALSE(error.empty());
    }
}

TEST(MessageWireTest, ReaderCutsFramesAsTheyArriveAndRefusesAbsurdLengths)
{
    MessageWire::Frame first;
    first.mMessage.setString("n", "1");
    MessageWire::Frame second;
    // The second frame has a different kind and no entries.
    second.mKind = MessageWire::Kind::kTerminationImminent;
    const std::string stream = MessageWire::encodeFrame(first) + MessageWire::encodeFrame(second);

    MessageWire::Reader reader;
    std::vector<std::string> payloads;
    std::string payload;
    bool malformed = false;
    // One byte at a time: nothing comes out before a frame is whole.
    for (const char byte : stream)
    {
        reader.append(&byte, 1);
        // One append can complete a frame, so payloads are drained in a loop until next returns
        // false.
        while (reader.next(payload, malformed))
            payloads.push_back(payload);
        ASSERT_FALSE(malformed);
    }
    ASSERT_EQ(payloads.size(), 2u);
    EXPECT_EQ(payloads[0], payloadOf(MessageWire::encodeFrame(first)));
    // Once both frames are out, no bytes remain buffered.
    EXPECT_EQ(reader.pending(), 0u);

    MessageWire::Reader absurd;
    // A length of 0x7fffffff is refused from the header alone: next sets malformed instead of
    // waiting for more bytes.
    const char head[4] = {'\xff', '\xff', '\xff', '\x7f'};
    absurd.append(head, 4);
    EXPECT_FALSE(absurd.next(payload, malformed));
    EXPECT_TRUE(malformed);
}

TEST(MessageWireTest, TextEntriesEndAtTheirFirstZeroByte)
{
    Message message;
    // A text entry keeps only the part before its first zero byte, so "ab\0cd" reads back as "ab";
    // setting the same key again replaces the entry, so the count stays 1.
    message.setString("k", std::string("ab\0cd", 5));
    ASSERT_NE(message.string("k"), nullptr);
    EXPECT_EQ(*message.string("k"), "ab");
    message.setString("k", "new");
    EXPECT_EQ(message.entries().size(), 1u);
}

} // namespace
