/*
 * Turns a Frame into its length-prefixed, little-endian byte form and back, and cuts such frames
 * out of a byte stream. encodeFrame writes the payload with putNumber and puts its length in
 * front. A receiver feeds raw bytes to a Reader, takes whole payloads from next and hands each one
 * to decodePayload, which walks it with a bounds-checked Cursor. Both decodePayload and next
 * refuse a payload length beyond kMaxPayloadLength, so neither side builds or buffers more than
 * that.
 */
#include "platform/MessageWire_linux.h"

#include <set>

namespace Veloran::Platform
{

namespace
{
// Kind, id, reply-to and entry count make 1 + 8 + 8 + 4 = 21 bytes, the least a payload can hold.
constexpr std::size_t kHeaderLength = 1 + 8 + 8 + 4;
// Type, key length, a key of at least one byte, value length.
constexpr std::size_t kMinEntryLength = 1 + 4 + 1 + 4;

// Appends the low `bytes` bytes of value, least significant first: 0x0102 with 2 bytes gives 0x02
// then 0x01, and higher bytes are dropped.
void putNumber(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// The inverse of putNumber; the caller must make sure that count bytes exist from at.
std::uint64_t getNumber(std::string_view bytes, std::size_t at, int count)
{
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// Reads the payload front to back; every read checks that the bytes are there.
class Cursor
{
public:
    explicit Cursor(std::string_view bytes) : mBytes(bytes) {}

    bool number(std::uint64_t& value, int count)
    {
        if (left() < static_cast<std::size_t>(count))
            return false;
        value = getNumber(mBytes, mAt, count);
        mAt += count;
        return true;
    }
    bool text(std::string& value)
    {
        std::uint64_t length = 0;
        // A length of zero gives an empty text; a length past the end fails without reading
        // anything.
        if (!number(length, 4) || length > left())
            return false;
        value.assign(mBytes.substr(mAt, length));
        mAt += length;
        return true;
    }
    std::size_t left() const { return mBytes.size() - mAt; }

private:
    std::string_view mBytes;
    std::size_t mAt = 0;
};
} // namespace

std::string MessageWire::encodeFrame(const Frame& frame)
{
    std::string payload;
    putNumber(payload, static_cast<std::uint8_t>(frame.mKind), 1);
    putNumber(payload, frame.mId, 8);
    putNumber(payload, frame.mReplyTo, 8);
    const auto& entries = frame.mMessage.entries();
    putNumber(payload, entries.size(), 4);
    for (const auto& entry : entries)
    {
        // Each length field holds 4 bytes, so an oversized key or value is refused before its
        // length could be cut short; the whole frame then comes back empty.
        if (entry.mKey.size() > kMaxPayloadLength || entry.mValue.size() > kMaxPayloadLength)
            return {};
        putNumber(payload, static_cast<std::uint8_t>(entry.mType), 1);
        putNumber(payload, entry.mKey.size(), 4);
        payload += entry.mKey;
        putNumber(payload, entry.mValue.size(), 4);
        payload += entry.mValue;
    }
    // The total is checked as well, since many small entries can pass the limit together.
    if (payload.size() > kMaxPayloadLength)
        return {};
    std::string out;
    out.reserve(4 + payload.size());
    putNumber(out, payload.size(), 4);
    return out + payload;
}

bool MessageWire::decodePayload(std::string_view payload, Frame& frame, std::string& error)
{
    if (payload.size() < kHeaderLength)
    {
        error = "frame too short";
        return false;
    }
    Cursor cursor(payload);
    std::uint64_t kind = 0;
    std::uint64_t count = 0;
    // The length check above guarantees these 21 bytes, so the results of these four reads need no
    // check.
    cursor.number(kind, 1);
    cursor.number(frame.mId, 8);
    cursor.number(frame.mReplyTo, 8);
    cursor.number(count, 4);
    // Kind is checked before the cast, so the enum only ever holds a named value.
    if (kind != static_cast<std::uint8_t>(Kind::kMessage) && kind != static_cast<std::uint8_t>(Kind::kTerminationImminent))
    {
        error = "unknown frame kind " + std::to_string(kind);
        return false;
    }
    frame.mKind = static_cast<Kind>(kind);
    // The count is checked against the bytes present before anything is built from it.
    if (count > cursor.left() / kMinEntryLength)
    {
        error = "more entries announced than the frame holds";
        return false;
    }
    // Collects the keys seen so far; insert reports false for a repeat. On any failure, frame may
    // already hold the header fields and some entries.
    std::set<std::string> keys;
    for (std::uint64_t i = 0; i < count; ++i)
    {
        std::uint64_t type = 0;
        std::string key;
        std::string value;
        if (!cursor.number(type, 1) || !cursor.text(key) || !cursor.text(value))
        {
            error = "entry cut short";
            return false;
        }
        if (key.empty() || key.find('\0') != std::string::npos || !keys.insert(key).second)
        {
            error = "empty, repeated or unreadable entry key";
            return false;
        }
        if (type == static_cast<std::uint8_t>(Message::Type::kString))
        {
            if (value.find('\0') != std::string::npos)
            {
                error = "zero byte in the text entry \"" + key + "\"";
                return false;
            }
            frame.mMessage.setString(key, value);
        }
        else if (type == static_cast<std::uint8_t>(Message::Type::kData))
        {
            frame.mMessage.setData(key, value);
        }
        else
        {
            error = "unknown entry type " + std::to_string(type);
            return false;
        }
    }
    if (cursor.left() != 0)
    {
        error = "bytes after the last entry";
        return false;
    }
    return true;
}

bool MessageWire::Reader::next(std::string& payload, bool& malformed)
{
    malformed = false;
    const std::string_view held(mBuffer.data() + mStart, mBuffer.size() - mStart);
    if (held.size() < 4)
        return false;
    const std::uint64_t length = getNumber(held, 0, 4);
    // Nothing is consumed here, so every later call reports malformed again for the same frame.
    if (length > kMaxPayloadLength)
    {
        malformed = true;
        return false;
    }
    if (held.size() - 4 < length)
        return false;
    // The payload is copied out before the erase below moves the bytes that held points into.
    payload.assign(held.substr(4, length));
    mStart += 4 + length;
    // Drop consumed bytes once they make up most of the buffer, so it does not grow for ever.
    if (mStart > mBuffer.size() / 2)
    {
        // With 100 bytes buffered and 60 consumed, the 60 are erased and mStart goes back to 0.
        mBuffer.erase(0, mStart);
        mStart = 0;
    }
    return true;
}

} // namespace Veloran::Platform
