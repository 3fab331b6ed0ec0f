// The socket transport's frames as a peer sends them: any payload reads into a frame or is
// refused with code 6 (malformed), and a frame we send carries any message text through
// intact (the parser drops only a final line feed).
#include "FuzzSandbox.h"

#include "ipc/SocketFrame.h"

#include <string>
#include <string_view>

using Veloran::IPC::IPCErrorCode;
using Veloran::IPC::SocketFrame;
using VeloranFuzz::FuzzSandbox;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    // Incoming: the bytes as a payload.
    SocketFrame frame;
    const IPCErrorCode code = SocketFrame::parse(bytes, frame);
    if (code.mCode != IPCErrorCode::kSuccess && code.mCode != IPCErrorCode::kMalformedFrame)
        FuzzSandbox::fail("parse gave code " + std::to_string(code.mCode));
    if (code.mCode == IPCErrorCode::kSuccess && bytes.find(frame.mBody) == std::string_view::npos)
        FuzzSandbox::fail("body is not part of the payload");

    // Outgoing: the bytes as a message text, framed and read back.
    const bool replyExpected = size % 2 == 0;
    const std::string message(bytes);
    const std::string out = SocketFrame::encode("fuzzer", message, replyExpected);
    if (out.size() < 4 || SocketFrame::decodeLength(out.data()) != out.size() - 4)
        FuzzSandbox::fail("the frame's length does not match its payload");
    SocketFrame back;
    if (SocketFrame::parse(std::string_view(out).substr(4), back).mCode != IPCErrorCode::kSuccess)
        FuzzSandbox::fail("a frame we send does not parse");
    std::string expected = message;
    if (!expected.empty() && expected.back() == '\n')
        expected.pop_back();
    if (back.mNotification || back.mBody != expected)
        FuzzSandbox::fail("the message does not read back");
    return 0;
}
