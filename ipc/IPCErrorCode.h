#pragma once

#include <ostream>
#include <string>

namespace Veloran::IPC
{

// The result of every operation of the message clients. Failures are codes, never
// exceptions.
class IPCErrorCode
{
public:
    enum : int
    {
        kSuccess = 0,
        // The XPC reply was an error event other than "connection invalid" or "connection
        // interrupted".
        kUnexpectedXPCError = 1,
        // The connection failed, was lost or was closed by the peer (or the peer was refused).
        kConnectionFailed = 2,
        // The socket peer did not answer in time (reading or writing).
        kTimeout = 3,
        // A request is already waiting for its reply; or a request was still pending when the
        // socket client was destroyed.
        kRequestPending = 4,
        // There is no request waiting for a reply.
        kNoPendingRequest = 5,
        // A socket frame could not be parsed.
        kMalformedFrame = 6,
    };

    explicit IPCErrorCode(int code = kSuccess, std::string description = {})
        : mCode(code), mDescription(std::move(description))
    {
    }
    virtual ~IPCErrorCode() = default;
    IPCErrorCode(const IPCErrorCode&) = default;
    IPCErrorCode& operator=(const IPCErrorCode&) = default;

    // The process-wide success value (code 0, empty description) that is copied wherever
    // success is returned. Made on first use, so it is there even for static initialisers.
    static const IPCErrorCode& success();

    bool ok() const { return mCode == kSuccess; }

    int mCode;
    // Always empty in this program.
    std::string mDescription;
};

std::ostream& operator<<(std::ostream& out, const IPCErrorCode& error);

} // namespace Veloran::IPC
