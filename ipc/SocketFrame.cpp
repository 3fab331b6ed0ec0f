/*
 * Builds the socket transport's outgoing frames and takes incoming payloads apart. encode checks
 * the payload against kMaxPayloadLength before putting its length in front, and decodeLength reads
 * that same host-order length back from a frame's first 4 bytes. parse works only on the payload
 * that follows those 4 bytes, walking it line by line from the front.
 */
#include "ipc/SocketFrame.h"

#include <cstring>

namespace Veloran::IPC
{

namespace
{
bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's length, so a text shorter than prefix compares unequal instead
    // of throwing.
    return text.substr(0, prefix.size()) == prefix;
}
} // namespace

std::string SocketFrame::encode(const std::string& source, const std::string& message, bool replyExpected)
{
    const std::string payload =
        "source:" + source + "\n" + "reply:" + (replyExpected ? "1" : "0") + "\n" + "message:" + message;
    // The check comes before the cast below, so the length always fits in 32 bits.
    if (payload.size() > kMaxPayloadLength)
        return {};
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string frame(sizeof(length), '\0');
    std::memcpy(frame.data(), &length, sizeof(length));
    return frame + payload;
}

IPCErrorCode SocketFrame::parse(std::string_view payload, SocketFrame& frame)
{
    static constexpr std::string_view kSource = "source";
    static constexpr std::string_view kReply = "reply:";
    static constexpr std::string_view kMessage = "message:";
    static constexpr std::string_view kNotification = "notif:";
    const IPCErrorCode malformed(IPCErrorCode::kMalformedFrame);

    const auto firstLineEnd = payload.find('\n');
    if (firstLineEnd == std::string_view::npos)
        return malformed;
    const std::string_view firstLine = payload.substr(0, firstLineEnd);
    // The sender name that follows is not used.
    if (!startsWith(firstLine, kSource) || firstLine.size() <= kSource.size())
        return malformed;
    std::string_view rest = payload.substr(firstLineEnd + 1);

    if (startsWith(rest, kReply))
    {
        // The line is "reply:" plus one digit, 7 bytes, with its line feed at index 7;
        // "reply:1\nmessage:hi" becomes "message:hi" once 8 bytes are removed.
        const std::size_t lineLength = kReply.size() + 1;
        if (rest.size() <= lineLength || (rest[kReply.size()] != '0' && rest[kReply.size()] != '1') ||
            rest[lineLength] != '\n')
            return malformed;
        rest.remove_prefix(lineLength + 1);
    }

    if (startsWith(rest, kMessage))
    {
        // Both branches set mNotification, so a reused frame carries nothing over; an early
        // malformed return leaves frame as it was.
        frame.mNotification = false;
        rest.remove_prefix(kMessage.size());
    }
    else if (startsWith(rest, kNotification))
    {
        frame.mNotification = true;
        rest.remove_prefix(kNotification.size());
    }
    else
        return malformed;

    // The body is taken line by line and joined with line feeds, which drops a final one.
    if (!rest.empty() && rest.back() == '\n')
        rest.remove_suffix(1);
    frame.mBody.assign(rest);
    return IPCErrorCode::success();
}

std::uint32_t SocketFrame::decodeLength(const char head[4])
{
    std::uint32_t length = 0;
    std::memcpy(&length, head, sizeof(length));
    return length;
}

} // namespace Veloran::IPC
