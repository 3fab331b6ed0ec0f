#pragma once

#include "platform/Message.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Veloran::Platform
{

// The wire form of the Linux stand-in of the message transport, spoken by MessageConnection
// and MessageListener over a Unix-domain stream socket.
//
// A frame is a 4-byte payload length (little-endian) and the payload:
//   kind        1 byte   1 message, 2 "termination imminent" (the service is about to end)
//   id          8 bytes  non-zero: the sender waits for an answer that carries this number
//   reply to    8 bytes  non-zero: this answers the peer's request with that number
//   entries     4 bytes  number of dictionary entries, then each entry:
//     type      1 byte   1 text (no zero byte in it), 2 data
//     key       4-byte length, then the bytes (not empty, no zero byte, unique)
//     value     4-byte length, then the bytes
// All numbers are little-endian. Nothing may follow the last entry.
//
// decodePayload and Reader are pure and take any bytes, so that they can be fuzzed.
class MessageWire
{
public:
    // A frame announcing a longer payload is malformed: never read, never allocated.
    static constexpr std::uint32_t kMaxPayloadLength = 16u * 1024u * 1024u;

    enum class Kind : std::uint8_t
    {
        kMessage = 1,
        kTerminationImminent = 2,
    };

    struct Frame
    {
        Kind mKind = Kind::kMessage;
        std::uint64_t mId = 0;
        std::uint64_t mReplyTo = 0;
        Message mMessage;
    };

    // The whole frame: length and payload. Empty when the payload would be too long.
    static std::string encodeFrame(const Frame& frame);
    // Reads one payload. False, with the reason in error, when it is not well formed.
    static bool decodePayload(std::string_view payload, Frame& frame, std::string& error);

    // Collects bytes as they arrive and cuts complete payloads out of them.
    class Reader
    {
    public:
        // Appends received bytes.
        void append(const char* bytes, std::size_t size) { mBuffer.append(bytes, size); }
        // Takes the next complete payload into payload. Returns false when none is complete
        // yet, or when the next frame announces a payload beyond kMaxPayloadLength, which
        // sets malformed (the stream cannot be followed any further).
        bool next(std::string& payload, bool& malformed);
        // Bytes held that do not make a whole frame yet.
        std::size_t pending() const { return mBuffer.size() - mStart; }

    private:
        std::string mBuffer;
        std::size_t mStart = 0;
    };
};

} // namespace Veloran::Platform
