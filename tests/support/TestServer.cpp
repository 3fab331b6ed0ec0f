/*
 * Runs a loopback HTTP or HTTPS server for tests. start() binds the listener and launches an
 * accepting thread, which polls every 20 ms and hands each accepted socket to a worker thread of
 * its own that runs serve(). serve() reads one request and records it. It then takes the answer
 * from the path table, else the folder, else a 404, applies the credential, header and Range
 * rules, and writes a hand-built head and body, which may be throttled, chunked, cut or endless.
 * mMutex guards the table, folder, records, open descriptors and stop flag. stop() sets the flag,
 * shuts down every tracked descriptor and wakes all waits before joining the threads.
 */
#include "support/TestServer.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/SocketStream.h>
#include <Poco/NumberParser.h>
#include <Poco/URI.h>
#include <boost/filesystem.hpp>

#include <sys/socket.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <sstream>

namespace VeloranTest
{

namespace
{

// Make the test CA trusted before any test creates the program's client TLS context.
const bool kCertificatesReady = (TestCertificates::instance(), true);

// Loops because one sendBytes call may take fewer bytes than offered; each call is capped at 64
// KiB so the cast to int cannot overflow. A zero or negative result throws, and runConnection's
// catch then ends the connection.
void sendAll(Poco::Net::StreamSocket& socket, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const int sent = socket.sendBytes(data, static_cast<int>(std::min<std::size_t>(size, 1 << 16)));
        if (sent <= 0)
        {
            throw std::runtime_error("send failed");
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

// Chunk-size lines of chunked encoding are hexadecimal: 65536 gives "10000", 200000 gives "30d40".
std::string hexSize(std::uint64_t size)
{
    std::ostringstream text;
    text << std::hex << size;
    return text.str();
}

// A file-backed response is measured on disk at serve time, so a file that changes between
// responses is always announced at its current size.
std::uint64_t bodySize(const TestResponse& response)
{
    return response.file.empty() ? response.body.size() : boost::filesystem::file_size(response.file);
}

// Sleeps for the given time unless the server stops first (false then).
using Wait = std::function<bool(std::chrono::milliseconds)>;

// Sends `length` bytes of the body from `offset`. A throttled body goes in pieces of a
// twentieth of a second's worth, each when the rate allows it, so that the client sees it
// arrive bit by bit rather than in one burst per second.
void sendBody(Poco::Net::StreamSocket& socket, const TestResponse& response, std::uint64_t offset, std::uint64_t length,
              const Wait& wait)
{
    const std::uint64_t rate = response.bytesPerSecond;
    // The piece is a twentieth of a second's worth, clamped to 1..65536: 100000 B/s gives
    // 5000-byte pieces, 10 B/s gives 0 and is raised to 1, and no throttle gives 64 KiB.
    const std::size_t piece = rate == 0 ? 1 << 16 : static_cast<std::size_t>(std::clamp<std::uint64_t>(rate / 20, 1, 1 << 16));
    std::ifstream in;
    if (!response.file.empty())
    {
        in.open(response.file, std::ios::binary);
        in.seekg(static_cast<std::streamoff>(offset));
    }
    // Only file reads need the buffer; in-memory bodies are sent straight out of the string.
    std::vector<char> buffer(response.file.empty() ? 0 : piece);
    const auto start = std::chrono::steady_clock::now();
    for (std::uint64_t done = 0; done < length;)
    {
        if (rate > 0)
        {
            // Deadlines are measured from the start rather than from the previous piece, so sleep
            // overshoot does not add up. At 5000 B/s with 10000 bytes done, the next piece is due
            // 2 s after the start. Rounding up to whole milliseconds keeps a wait from ending
            // before the due time.
            const auto due = start + std::chrono::microseconds(done * 1000000 / rate);
            const auto early = std::chrono::ceil<std::chrono::milliseconds>(due - std::chrono::steady_clock::now());
            // A false result means stop() was called; the throw unwinds serve() and the worker's
            // catch swallows it.
            if (early.count() > 0 && !wait(early))
            {
                throw std::runtime_error("server stopping");
            }
        }
        std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, piece));
        if (response.file.empty())
        {
            sendAll(socket, response.body.data() + offset + done, count);
        }
        else
        {
            // A file that has become shorter than the length announced makes gcount fall below
            // count; zero ends the body early instead of looping forever.
            in.read(buffer.data(), static_cast<std::streamsize>(count));
            count = static_cast<std::size_t>(in.gcount());
            if (count == 0)
            {
                return;
            }
            sendAll(socket, buffer.data(), count);
        }
        done += count;
    }
}

// Sends filler bytes until kEndlessLimit have gone; a client that closes its end, or a
// server that stops, ends it earlier with a failed send.
void sendFiller(Poco::Net::StreamSocket& socket, bool chunked)
{
    // Each round is one 64 KiB piece, so the limit of 64 MiB is reached after 1024 rounds; the
    // chunk head is built once because every chunk has the same size.
    const std::string filler(1 << 16, 'z');
    const std::string chunkHead = hexSize(filler.size()) + "\r\n";
    for (std::uint64_t sent = 0; sent < kEndlessLimit; sent += filler.size())
    {
        if (chunked)
        {
            sendAll(socket, chunkHead.data(), chunkHead.size());
        }
        sendAll(socket, filler.data(), filler.size());
        if (chunked)
        {
            sendAll(socket, "\r\n", 2);
        }
    }
}

// The body in one chunk (when not empty), the filler of an endless body in more, and the
// last chunk.
void sendChunkedBody(Poco::Net::StreamSocket& socket, const TestResponse& response, std::uint64_t offset,
                     std::uint64_t length, const Wait& wait)
{
    // An empty body is skipped because a chunk of size zero would be the last-chunk marker and end
    // the body before any filler.
    if (length > 0)
    {
        const std::string chunkHead = hexSize(length) + "\r\n";
        sendAll(socket, chunkHead.data(), chunkHead.size());
        sendBody(socket, response, offset, length, wait);
        sendAll(socket, "\r\n", 2);
    }
    if (response.endless)
    {
        sendFiller(socket, true);
    }
    // With a cut, the body chunk is still complete, since its head announces only the bytes
    // actually sent, but the last chunk is left out so the client sees the stream end unfinished.
    if (!response.cutAfter)
    {
        sendAll(socket, "0\r\n\r\n", 5);
    }
}

// "bytes=N-" or "bytes=N-M": the first offset, if the field has that form.
std::optional<std::uint64_t> rangeStart(const std::string& field)
{
    // Only the first offset is used: "bytes=37232-" gives 37232, and "bytes=100-199" also gives
    // 100, so the answer still runs to the end. A field without a dash or with an unparsable start
    // gives nullopt, and the Range is then ignored.
    if (field.compare(0, 6, "bytes=") != 0)
    {
        return std::nullopt;
    }
    const std::size_t dash = field.find('-', 6);
    Poco::UInt64 start = 0;
    if (dash == std::string::npos || !Poco::NumberParser::tryParseUnsigned64(field.substr(6, dash - 6), start))
    {
        return std::nullopt;
    }
    return start;
}

TestResponse textResponse(int status, const std::string& body)
{
    TestResponse response;
    response.status = status;
    response.body = body;
    return response;
}

} // namespace

TestServer::TestServer(Scheme scheme, TestCertificates::Kind certificate) : mScheme(scheme), mCertificate(certificate)
{
    static_cast<void>(kCertificatesReady);
}

// Stopping here joins every thread before the members they use are destroyed; destroying a
// std::thread that is still joinable would call std::terminate.
TestServer::~TestServer()
{
    stop();
}

void TestServer::start(std::uint16_t port)
{
    // The backlog is 64. With HTTPS, the key and certificate are chosen by mCertificate, and
    // VERIFY_NONE means the server asks clients for no certificate.
    const Poco::Net::SocketAddress address("127.0.0.1", port);
    if (mScheme == Scheme::Https)
    {
        const TestCertificates& certificates = TestCertificates::instance();
        Poco::Net::Context::Ptr context =
            new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, certificates.keyFile(mCertificate),
                                   certificates.certificateFile(mCertificate), "", Poco::Net::Context::VERIFY_NONE);
        mListener = std::make_unique<Poco::Net::SecureServerSocket>(address, 64, context);
    }
    else
    {
        mListener = std::make_unique<Poco::Net::ServerSocket>(address, 64);
    }
    // The port is read back from the bound socket, so a request for port 0 yields the ephemeral
    // port actually assigned.
    mPort = mListener->address().port();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // The flag is cleared under the lock so that a server stopped earlier can be started
        // again.
        mStopping = false;
    }
    // The thread is created only after mListener and mPort are set, so acceptLoop never sees them
    // unset.
    mAcceptThread = std::thread([this] { acceptLoop(); });
}

void TestServer::acceptLoop()
{
    // A 20 ms poll lets the loop notice mStopping soon after stop() without another thread having
    // to close the listener under it.
    const Poco::Timespan pollInterval(0, 20 * 1000);
    for (;;)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (mStopping)
            {
                return;
            }
        }
        // Threads whose connection has ended are joined as we go.
        for (auto it = mWorkers.begin(); it != mWorkers.end();)
        {
            // A set flag means runConnection has reached its last statement, so this join returns
            // almost at once; reaping keeps mWorkers from growing across many connections.
            if (it->finished->load())
            {
                it->thread.join();
                it = mWorkers.erase(it);
            }
            else
            {
                ++it;
            }
        }
        try
        {
            if (!mListener->poll(pollInterval, Poco::Net::Socket::SELECT_READ))
            {
                continue;
            }
            // The socket is complete before its thread starts and this thread keeps no
            // copy of it.
            auto socket = std::make_unique<Poco::Net::StreamSocket>(mListener->acceptConnection());
            // The flag is shared so that it outlives both the worker and this entry, whichever
            // ends first.
            auto finished = std::make_shared<std::atomic<bool>>(false);
            std::thread worker(&TestServer::runConnection, this, std::move(socket), finished);
            mWorkers.push_back({std::move(worker), finished});
        }
        catch (...)
        {
            // A failed accept concerns that client only.
        }
    }
}

void TestServer::runConnection(std::unique_ptr<Poco::Net::StreamSocket> socket, const std::shared_ptr<std::atomic<bool>>& finished)
{
    // Registering the descriptor first lets stop() shut the socket down and so unblock a read or
    // send that is in progress.
    track(*socket, true);
    try
    {
        serve(*socket);
    }
    catch (...)
    {
        // A client that goes away or a refused handshake ends this connection only.
    }
    // The descriptor is removed before the socket closes, so stop() cannot shut down a later
    // socket that reuses the same descriptor number.
    track(*socket, false);
    socket.reset();
    // Set last, so acceptLoop joins the thread only after the socket is gone.
    finished->store(true);
}

void TestServer::stop()
{
    // Nothing to do if start() was never called or stop() already ran, since mAcceptThread is no
    // longer joinable after the join below.
    if (!mAcceptThread.joinable())
    {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
        // Shutting down under the same lock that track() takes means every socket is shut either
        // here or by track()'s own check of mStopping.
        for (const int descriptor : mOpenSockets)
        {
            ::shutdown(descriptor, SHUT_RDWR);
        }
    }
    // Wakes every waitUnlessStopping call, ending stalls and throttle waits at once.
    mStopCondition.notify_all();
    // The accepting thread is joined before the workers so that no new worker can be added while
    // they are joined.
    mAcceptThread.join();
    for (Worker& worker : mWorkers)
    {
        worker.thread.join();
    }
    mWorkers.clear();
    mListener.reset();
}

std::string TestServer::baseUrl() const
{
    return std::string(mScheme == Scheme::Https ? "https" : "http") + "://127.0.0.1:" + std::to_string(mPort);
}

void TestServer::setResponse(const std::string& path, TestResponse response)
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Replaces any earlier entry for the path; the lock lets tests change answers while
    // connections are being served.
    mResponses[path] = std::move(response);
}

void TestServer::serveFolder(const std::string& directory, std::uint64_t bytesPerSecond)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFolder = directory;
    mFolderBytesPerSecond = bytesPerSecond;
}

std::vector<RecordedRequest> TestServer::requests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Returns a copy so the caller can read it without holding the lock while workers append.
    return mRequests;
}

std::optional<RecordedRequest> TestServer::lastRequest(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = mRequests.rbegin(); it != mRequests.rend(); ++it)
    {
        // A prefix test on the raw target, so "/a" also matches "/ab" and "/a?x", and an empty
        // path matches the newest request.
        if (it->target.compare(0, path.size(), path) == 0)
        {
            return *it;
        }
    }
    return std::nullopt;
}

bool TestServer::waitUnlessStopping(std::chrono::milliseconds duration)
{
    std::unique_lock<std::mutex> lock(mMutex);
    // Returns true when the whole duration passed and false once mStopping is set, including when
    // it was already set before the call; the predicate also covers spurious wake-ups.
    return !mStopCondition.wait_for(lock, duration, [this] { return mStopping; });
}

void TestServer::track(const Poco::Net::StreamSocket& socket, bool add)
{
    std::lock_guard<std::mutex> lock(mMutex);
    const int descriptor = socket.impl()->sockfd();
    if (!add)
    {
        mOpenSockets.erase(descriptor);
        return;
    }
    mOpenSockets.insert(descriptor);
    // Covers a connection accepted just before stop() set the flag but registered after stop() had
    // gone over mOpenSockets.
    if (mStopping)
    {
        ::shutdown(descriptor, SHUT_RDWR);
    }
}

std::optional<TestResponse> TestServer::responseFor(const std::string& path) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    if (const auto exact = mResponses.find(path); exact != mResponses.end())
    {
        return exact->second;
    }
    for (const auto& [key, response] : mResponses)
    {
        if (!key.empty() && key.back() == '*' && path.compare(0, key.size() - 1, key, 0, key.size() - 1) == 0)
        {
            return response;
        }
    }
    return std::nullopt;
}

std::optional<TestResponse> TestServer::fileResponse(const std::string& path) const
{
    std::string folder;
    std::uint64_t bytesPerSecond = 0;
    {
        // The settings are copied under the lock so that the filesystem calls below run without
        // holding it.
        std::lock_guard<std::mutex> lock(mMutex);
        folder = mFolder;
        bytesPerSecond = mFolderBytesPerSecond;
    }
    std::string decoded;
    Poco::URI::decode(path, decoded);
    // The check runs on the decoded path, so "%2e%2e" is refused like "..".
    if (folder.empty() || decoded.find("..") != std::string::npos)
    {
        return std::nullopt;
    }
    const std::string file = folder + "/" + decoded;
    if (!boost::filesystem::is_regular_file(file))
    {
        return std::nullopt;
    }
    TestResponse response;
    response.file = file;
    // Folder files always honour Range requests.
    response.ranges = true;
    response.bytesPerSecond = bytesPerSecond;
    return response;
}

void TestServer::serve(Poco::Net::StreamSocket& socket)
{
    // A client that connects but never completes its request frees the thread after 30 s.
    socket.setReceiveTimeout(Poco::Timespan(30, 0));
    Poco::Net::SocketInputStream in(socket);
    Poco::Net::HTTPRequest request;
    request.read(in);
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Every request is recorded before any check, so refused (401, 400) and unknown (404)
        // requests appear in requests() too.
        mRequests.push_back({request.getMethod(), request.getURI(), request});
    }

    const std::string path = request.getURI().substr(0, request.getURI().find('?'));
    // value_or evaluates its argument first, so fileResponse runs even when the table has an
    // entry; the table entry still wins.
    TestResponse response = responseFor(path).value_or(fileResponse(path).value_or(textResponse(404, "Not found: " + path)));

    if (response.basicCredentials)
    {
        bool authorised = false;
        if (request.hasCredentials())
        {
            const Poco::Net::HTTPBasicCredentials credentials(request);
            authorised = credentials.getUsername() == response.basicCredentials->first &&
                         credentials.getPassword() == response.basicCredentials->second;
        }
        if (!authorised)
        {
            // An unauthorised request gets a plain 401 in place of the whole configured response,
            // faults included.
            response = textResponse(401, "Authorization required");
            response.headers.emplace_back("WWW-Authenticate", "Basic realm=\"test\"");
        }
    }
    for (const auto& [name, value] : response.requiredHeaders)
    {
        // An absent field reads as "", so a required empty value is met by a request without that
        // field; the first mismatch gives 400.
        if (request.get(name, "") != value)
        {
            response = textResponse(400, "Missing header field " + name);
            break;
        }
    }

    std::uint64_t offset = 0;
    std::uint64_t length = bodySize(response);
    if (response.ranges && !response.ignoreRange && request.has("Range"))
    {
        std::optional<std::uint64_t> start = rangeStart(request.get("Range"));
        if (start && response.wrongRangeStart)
        {
            start = response.wrongRangeStart;
        }
        if (start)
        {
            if (*start >= length)
            {
                response.status = 416;
                response.headers.emplace_back("Content-Range", "bytes */" + std::to_string(length));
                response.file.clear();
                response.body = "Range not satisfiable";
                length = response.body.size();
            }
            else
            {
                response.status = 206;
                response.headers.emplace_back("Content-Range", "bytes " + std::to_string(*start) + "-" +
                                                                   std::to_string(length - 1) + "/" + std::to_string(length));
                offset = *start;
                length -= *start;
            }
        }
    }

    // The head has not been written yet, so a stop during this stall sends nothing at all.
    if (response.stallBeforeHead.count() > 0 && !waitUnlessStopping(response.stallBeforeHead))
    {
        return;
    }

    // The head is assembled as text so the fault flags can produce combinations such as
    // Content-Length together with chunked encoding, or a wrong announced length.
    std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                       Poco::Net::HTTPResponse::getReasonForStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(response.status)) +
                       "\r\n";
    for (const auto& [name, value] : response.headers)
    {
        head += name + ": " + value + "\r\n";
    }
    if (response.sendContentLength)
    {
        head += "Content-Length: " + response.announcedLength.value_or(std::to_string(length)) + "\r\n";
    }
    if (response.chunked)
    {
        head += "Transfer-Encoding: chunked\r\n";
    }
    // Each connection carries one request, and the client is told so.
    head += "Connection: close\r\n\r\n";
    sendAll(socket, head.data(), head.size());

    // With cutAfter 150000 on a 300000-byte body, only 150000 bytes follow a Content-Length of
    // 300000, so the client sees a short body.
    const std::uint64_t sent = response.cutAfter ? std::min<std::uint64_t>(*response.cutAfter, length) : length;
    const Wait wait = [this](std::chrono::milliseconds duration) { return waitUnlessStopping(duration); };
    if (response.chunked)
    {
        sendChunkedBody(socket, response, offset, sent, wait);
    }
    else
    {
        sendBody(socket, response, offset, sent, wait);
        if (response.endless)
        {
            sendFiller(socket, false);
        }
    }
    if (response.cutAfter && response.stallAtCut.count() > 0)
    {
        // Holding the connection open without data makes the client hit its read timeout rather
        // than see the connection close.
        waitUnlessStopping(response.stallAtCut);
    }
    // Ends the sending side so that a client reading until close, with no Content-Length, sees the
    // end of the body.
    socket.shutdownSend();
}

} // namespace VeloranTest
