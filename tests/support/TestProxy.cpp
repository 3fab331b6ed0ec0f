#include "support/TestProxy.h"

#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <poll.h>

#include <sstream>

namespace VeloranTest
{

namespace
{

// Largest request head kept; a client that sends more without a blank line is dropped.
constexpr std::size_t kMaxHead = 16 * 1024;
// Twenty milliseconds (seconds, microseconds), the longest the accept loop waits before rechecking
// stopping().
const Poco::Timespan kPollInterval(0, 20 * 1000);

void sendAll(Poco::Net::StreamSocket& socket, const char* data, std::size_t size)
{
    while (size > 0)
    {
        // sendBytes may send only part of the data, so the loop advances past what went out and
        // repeats; zero or less is treated as failure.
        const int sent = socket.sendBytes(data, static_cast<int>(size));
        if (sent <= 0)
            throw Poco::Net::NetException("send failed");
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

void sendText(Poco::Net::StreamSocket& socket, const std::string& text)
{
    sendAll(socket, text.data(), text.size());
}

void answer(Poco::Net::StreamSocket& socket, const std::string& status, const std::string& extraField = {})
{
    // Content-Length 0 and Connection: close tell the client no body follows and the connection
    // ends, so it does not wait.
    sendText(socket, "HTTP/1.1 " + status + "\r\n" + extraField + "Content-Length: 0\r\nConnection: close\r\n\r\n");
}

} // namespace

TestProxy::~TestProxy()
{
    stop();
}

void TestProxy::start()
{
    // Port 0 lets the system choose a free port; mPort is read before the accept thread starts, so
    // it is set for url() at once.
    mListener = std::make_unique<Poco::Net::ServerSocket>(Poco::Net::SocketAddress("127.0.0.1", 0));
    mPort = mListener->address().port();
    mAcceptThread = std::thread([this] { acceptLoop(); });
}

void TestProxy::stop()
{
    // Returns early when start() never ran or stop() already joined the accept thread.
    if (!mAcceptThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    // The accept thread is joined first because it alone appends to mConnections; only then is the
    // list safe to walk.
    mAcceptThread.join();
    // Connection threads end within about 20 ms of mStopping being set, because relay polls with
    // that timeout.
    for (std::thread& connection : mConnections)
        connection.join();
    mConnections.clear();
    mListener.reset();
}

std::string TestProxy::url() const
{
    return "http://127.0.0.1:" + std::to_string(mPort);
}

std::string TestProxy::url(const std::string& user, const std::string& password) const
{
    std::string encodedUser;
    std::string encodedPassword;
    // Characters ":@/" are encoded on top of Poco's defaults so they cannot split the user info,
    // e.g. user "a:b" becomes "a%3Ab".
    Poco::URI::encode(user, ":@/", encodedUser);
    Poco::URI::encode(password, ":@/", encodedPassword);
    return "http://" + encodedUser + ":" + encodedPassword + "@127.0.0.1:" + std::to_string(mPort);
}

void TestProxy::requireCredentials(const std::string& user, const std::string& password)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mCredentials = std::make_pair(user, password);
}

void TestProxy::refuseAll(bool refuse)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mRefuseAll = refuse;
}

std::vector<ProxyRequest> TestProxy::requests() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    // Returns a copy taken under the lock, so the caller gets a snapshot while connections keep
    // adding.
    return mRequests;
}

bool TestProxy::stopping() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mStopping;
}

void TestProxy::acceptLoop()
{
    while (!stopping())
    {
        try
        {
            // Polling instead of blocking in accept lets the loop notice stop() within one poll
            // interval.
            if (!mListener->poll(kPollInterval, Poco::Net::Socket::SELECT_READ))
                continue;
            // The socket is handed whole to the thread that serves it.
            auto client = std::make_shared<Poco::Net::StreamSocket>(mListener->acceptConnection());
            // The lambda holds a shared_ptr copy, keeping the socket alive for as long as its
            // thread runs.
            mConnections.emplace_back([this, client] {
                try
                {
                    serve(*client);
                }
                catch (const Poco::Exception&)
                {
                    // The client or the server went away: the connection just ends.
                }
            });
        }
        catch (const Poco::Exception&)
        {
        }
    }
}

void TestProxy::serve(Poco::Net::StreamSocket& client)
{
    // A receive that waits ten seconds throws a timeout, which the thread's catch turns into a
    // quiet end of the connection.
    client.setReceiveTimeout(Poco::Timespan(10, 0));
    std::string received;
    char buffer[8192];
    std::size_t headEnd = std::string::npos;
    while ((headEnd = received.find("\r\n\r\n")) == std::string::npos)
    {
        const int count = client.receiveBytes(buffer, sizeof buffer);
        // The size test looks at what was held before this read, so up to one buffer more than
        // kMaxHead may be held before the connection is dropped.
        if (count <= 0 || received.size() > kMaxHead)
            return;
        received.append(buffer, static_cast<std::size_t>(count));
    }
    std::istringstream head(received.substr(0, headEnd + 4));
    Poco::Net::HTTPRequest request;
    request.read(head);

    // Every request is recorded, including those later refused with 403 or 407.
    ProxyRequest record{request.getMethod(), request.getURI(), request.get("Proxy-Authorization", "")};
    bool refuse = false;
    std::optional<std::pair<std::string, std::string>> credentials;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mRequests.push_back(record);
        refuse = mRefuseAll;
        credentials = mCredentials;
    }
    // Refusal is checked first, so refuseAll answers 403 even to correct credentials.
    if (refuse)
    {
        answer(client, "403 Forbidden");
        return;
    }
    if (credentials)
    {
        bool accepted = false;
        if (request.hasProxyCredentials())
        {
            std::string scheme;
            std::string info;
            request.getProxyCredentials(scheme, info);
            // The scheme compare ignores case; any scheme other than Basic, or no credentials at
            // all, gets 407.
            if (Poco::icompare(scheme, "Basic") == 0)
            {
                const Poco::Net::HTTPBasicCredentials given(info);
                accepted = given.getUsername() == credentials->first && given.getPassword() == credentials->second;
            }
        }
        if (!accepted)
        {
            answer(client, "407 Proxy Authentication Required", "Proxy-Authenticate: Basic realm=\"test\"\r\n");
            return;
        }
    }

    // Every destination is this machine, at the port the request names.
    const bool tunnel = request.getMethod() == "CONNECT";
    std::uint16_t port = 0;
    std::string forwardedHead;
    if (tunnel)
    {
        const std::size_t colon = request.getURI().rfind(':');
        // For "localhost:8443" the text after the last colon gives 8443; without a colon 443 is
        // used.
        port = colon == std::string::npos ? 443 : static_cast<std::uint16_t>(std::stoul(request.getURI().substr(colon + 1)));
    }
    else
    {
        const Poco::URI target(request.getURI());
        port = target.getPort();
        Poco::Net::HTTPRequest forwarded(request.getMethod(), target.getPathAndQuery(), request.getVersion());
        for (const auto& field : request)
        {
            // The proxy's own fields are dropped so the destination server never sees the proxy
            // credentials.
            if (Poco::icompare(field.first, "Proxy-Authorization") != 0 && Poco::icompare(field.first, "Proxy-Connection") != 0)
                forwarded.add(field.first, field.second);
        }
        std::ostringstream text;
        forwarded.write(text);
        forwardedHead = text.str();
    }

    Poco::Net::StreamSocket server;
    try
    {
        // A destination that does not accept within ten seconds gets the client a 502 instead of a
        // tunnel.
        server.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(10, 0));
    }
    catch (const Poco::Exception&)
    {
        answer(client, "502 Bad Gateway");
        return;
    }
    if (tunnel)
    {
        sendText(client, "HTTP/1.1 200 Connection established\r\n\r\n");
    }
    else
    {
        sendText(server, forwardedHead);
    }
    // Bytes that came after the head (a request body, or the start of the TLS handshake).
    const std::string rest = received.substr(headEnd + 4);
    sendAll(server, rest.data(), rest.size());
    relay(client, server);
}

void TestProxy::relay(Poco::Net::StreamSocket& client, Poco::Net::StreamSocket& server)
{
    pollfd fds[2] = {{client.impl()->sockfd(), POLLIN, 0}, {server.impl()->sockfd(), POLLIN, 0}};
    Poco::Net::StreamSocket* const sockets[2] = {&client, &server};
    char buffer[16384];
    while (!stopping())
    {
        const int ready = ::poll(fds, 2, 20);
        if (ready < 0)
            return;
        for (int i = 0; i < 2; ++i)
        {
            // Poll also reports hang-ups here; the receive that follows then returns zero or
            // throws, ending the relay.
            if (fds[i].revents == 0)
                continue;
            const int count = sockets[i]->receiveBytes(buffer, sizeof buffer);
            if (count <= 0)
                return; // one side ended: so does the tunnel
            // Index 1 - i picks the other socket, so data read from the client goes to the server
            // and the reverse.
            sendAll(*sockets[1 - i], buffer, static_cast<std::size_t>(count));
        }
    }
}

} // namespace VeloranTest
