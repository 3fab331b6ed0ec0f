#pragma once

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Timespan.h>

#include <atomic>
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace Veloran::UpdateManager
{

// Outcome of one request. The numbers appear in log lines, so they never change; 2 is not
// used by the client.
enum class HttpResult : std::int32_t
{
    None = 0,             // request started, no outcome yet
    Complete = 1,         // the whole body was read
    Failed = 3,           // refused status, malformed Content-Range, or an error after all data
    Interrupted = 4,      // the body ended with an error before the announced length
    ConnectionFailed = 5, // no usable response at all
};

std::ostream& operator<<(std::ostream& stream, HttpResult result);

// One HTTP(S) GET at a time over a session that is kept open between requests to the same
// scheme, host and port. The caller sets mStartPosition, calls Request, and, when the
// response was accepted, pulls the body with ReadChunk for as long as HasBytesToRead says
// so. Nothing throws: every failure ends in mResult, mAccepted and a log line.
//
// A body of a known length, or one that lasts until the connection ends, is read straight
// from the session's socket, up to kChunkSize bytes per system call: the HTTP library's own
// body stream asks the socket for 4 KiB at a time, which made a large download slower than
// other clients. A chunked body still goes through that stream, kStreamChunkSize bytes per
// ReadChunk, since the stream removes the chunk framing.
//
// Threads: one thread at a time calls Request, HasBytesToRead and ReadChunk (a downloader
// task or the resources request thread). mCompletion, mPosition and mContentLength are
// atomic because other threads read them while a body is pulled; the other fields are read
// by other threads only after the pulling thread has finished.
class HttpClient
{
public:
    using HeaderFields = std::map<std::string, std::string>;

    // Most body bytes one ReadChunk hands to the sink. A read from the socket returns what
    // has arrived, so a slow transfer still yields a chunk as soon as any data is there.
    static constexpr std::size_t kChunkSize = 256 * 1024;
    // The same for a chunked body, read through the library's stream, which waits until it
    // has the whole count (or the body ends) before it returns.
    static constexpr std::size_t kStreamChunkSize = 8192;
    static constexpr int kDefaultTimeoutSeconds = 10;
    // The body of a refused response is read into the log line up to about this size.
    static constexpr std::int64_t kMaxRefusedBody = 64 * 1024;
    // mBodyStart of an accepted response that does not tell where its body starts.
    static constexpr std::int64_t kUnknownBodyStart = -1;

    HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends the GET for the URL with the extra header fields and reads the response head.
    void Request(const std::string& url, const HeaderFields& headerFields);
    // True while body bytes remain; on its way to false it drops the body and sets mResult.
    // A body that runs past its announced length (only a chunked one can) ends as Failed.
    bool HasBytesToRead();
    // Reads up to kChunkSize body bytes (kStreamChunkSize for a chunked body) and appends
    // them to the sink; returns the count, 0 when nothing came before the end of the body,
    // an error or the receive timeout.
    std::streamsize ReadChunk(std::ostream& sink);

    std::unique_ptr<Poco::Net::HTTPClientSession> mSession;
    // The response body stream while a body is pending; null otherwise. A body read from the
    // socket keeps it set as the sign that the body is pending, but reads past it.
    std::istream* mStream = nullptr;
    // Allocated once with the client, so that the body loop allocates nothing per chunk.
    std::unique_ptr<char[]> mBuffer;
    std::int64_t mNbBytes = 0;
    std::atomic<double> mCompletion{0.0};
    std::atomic<std::int64_t> mPosition{0};
    HttpResult mResult = HttpResult::None;
    bool mAccepted = false;
    std::atomic<std::int64_t> mContentLength{0};
    std::int64_t mStartPosition = 0;
    std::string mFileExtension;
    // Offset in the resource of the first byte of the accepted body, set by Request: for a
    // 206 the first byte its Content-Range names (kUnknownBodyStart when it names none), 0
    // for every other accepted status (a server that ignores the range sends the whole
    // resource), mStartPosition for a 416 that finds the resource complete. A caller that
    // resumes a file checks it against mStartPosition before writing the body there.
    std::int64_t mBodyStart = 0;
    // Connection, send and receive timeout of the sessions opened from now on. Tests lower
    // it so that a stalling server does not hold them for long.
    Poco::Timespan mTimeout{kDefaultTimeoutSeconds, 0};

private:
    // How the pending body is read when it does not go through mStream.
    enum class SocketBody
    {
        Unused, // the body goes through mStream (a chunked body), or there is none
        Open,   // more bytes may come
        Ended,  // all announced bytes are read, or the connection ended
        Failed, // the socket reported an error or the receive timed out
    };

    std::int64_t bodyStartOf(const Poco::Net::HTTPResponse& response) const;
    // Chooses how the body of the response just received is read, and takes over the body
    // bytes that the session read ahead with the response head.
    void prepareBody(const Poco::Net::HTTPResponse& response);
    // Unless body bytes wait in mBuffer, receives what the socket has of the body (up to
    // kChunkSize bytes, one system call) into mBuffer.
    void receiveFromSocket();
    // Notes count bytes put in mBuffer as waiting for ReadChunk.
    void takeReceived(std::streamsize count);
    bool bodyAtEnd();
    bool bodyGood() const;
    void chooseSession(bool secure, const std::string& host, std::uint16_t port);
    void updateCompletion();
    void closeSocket();
    void dropBody();
    void drainRefusedBody(const std::string& target);
    void failConnection(const std::string& url, const std::string& reason);
    std::string fieldDump() const;

    SocketBody mSocketBody = SocketBody::Unused;
    // Bytes of the body still to come on the socket; -1 when the body lasts until the
    // connection ends.
    std::int64_t mSocketBodyLeft = 0;
    // Body bytes received into mBuffer that ReadChunk has not yet handed out.
    std::streamsize mBuffered = 0;
    // More than the body was read ahead with the response head.
    bool mSurplusRead = false;
};

} // namespace Veloran::UpdateManager
