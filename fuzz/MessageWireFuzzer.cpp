// The wire form of the Linux message transport as a peer sends it: the bytes arrive in
// pieces of varying size, the reader cuts payloads out of them, and each payload decodes into
// a frame or is refused with a reason. A frame that decodes encodes back to the very bytes
// it came from (the form has one spelling for each frame), and the reader never loses or
// invents a byte.
#include "FuzzSandbox.h"

#include "platform/MessageWire_linux.h"

#include <algorithm>
#include <string>
#include <string_view>

using Veloran::Platform::MessageWire;
using VeloranFuzz::FuzzSandbox;

namespace
{

void checkPayload(std::string_view payload)
{
    MessageWire::Frame frame;
    std::string error;
    if (!MessageWire::decodePayload(payload, frame, error))
    {
        if (error.empty())
            FuzzSandbox::fail("a payload was refused without a reason");
        return;
    }
    const std::string encoded = MessageWire::encodeFrame(frame);
    if (encoded.size() < 4 || std::string_view(encoded).substr(4) != payload)
        FuzzSandbox::fail("a decoded frame does not encode back to its payload");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    checkPayload(bytes);

    // The first byte sets the size of the pieces the rest arrives in, as a socket's reads
    // would cut it.
    if (bytes.empty())
        return 0;
    const std::size_t piece = static_cast<unsigned char>(bytes[0]) % 64 + 1;
    const std::string_view stream = bytes.substr(1);
    MessageWire::Reader reader;
    std::size_t taken = 0;
    bool malformed = false;
    for (std::size_t at = 0; at < stream.size() && !malformed; at += piece)
    {
        const std::string_view chunk = stream.substr(at, piece);
        reader.append(chunk.data(), chunk.size());
        std::string payload;
        while (reader.next(payload, malformed))
        {
            if (stream.substr(taken + 4, payload.size()) != payload)
                FuzzSandbox::fail("the reader handed out bytes that were not sent there");
            taken += 4 + payload.size();
            checkPayload(payload);
        }
        if (!malformed && taken + reader.pending() != std::min(stream.size(), at + piece))
            FuzzSandbox::fail("the reader lost or invented bytes");
    }
    return 0;
}
