#include "HttpClient.h"

#include "HttpHeaderFields.h"
#include "UrlText.h"
#include "basictools/log/Log.h"
#include "platform/ProxySettings.h"

#include <Poco/Buffer.h>
#include <Poco/Exception.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/NetException.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <sstream>
#include <vector>

namespace Veloran::UpdateManager
{

namespace
{

bool startsWithNoCase(const std::string& text, const char* prefix)
{
    const std::string head = text.substr(0, std::char_traits<char>::length(prefix));
    return Poco::icompare(head, prefix) == 0;
}

// Extension of the last path segment, from its last '.', or empty.
std::string extensionFromUri(const Poco::URI& uri)
{
    std::vector<std::string> segments;
    uri.getPathSegments(segments);
    if (segments.empty())
    {
        return {};
    }
    const std::string& last = segments.back();
    const std::size_t dot = last.rfind('.');
    if (last == "." || last == ".." || dot == std::string::npos)
    {
        return {};
    }
    return last.substr(dot);
}

// A header field whose name or value holds a line break would let the text that follows
// it become a header field or a request of its own.
bool isSafeHeaderField(const std::string& name, const std::string& value)
{
    return name.find_first_of("\r\n") == std::string::npos && value.find_first_of("\r\n") == std::string::npos;
}

} // namespace

std::ostream& operator<<(std::ostream& stream, HttpResult result)
{
    return stream << static_cast<std::int32_t>(result);
}

HttpClient::HttpClient()
    : mSession(std::make_unique<Poco::Net::HTTPClientSession>("", 0)), mBuffer(std::make_unique<char[]>(kChunkSize))
{
    mSession->setTimeout(mTimeout, mTimeout, mTimeout);
}

void HttpClient::chooseSession(bool secure, const std::string& host, std::uint16_t port)
{
    // The user's proxy settings are asked for every request, so that a session made for one
    // route is not reused for another.
    const Platform::ProxyRoute route = Platform::proxyFor(secure ? "https" : "http", host, port);
    if (route.kind == Platform::ProxyRoute::Kind::Unusable)
    {
        // Going direct would bypass what the user set up; the request fails and says why.
        throw Poco::Net::NetException("The proxy setting cannot be used", route.problem);
    }
    Poco::Net::HTTPClientSession::ProxyConfig proxy;
    if (route.kind == Platform::ProxyRoute::Kind::Proxy)
    {
        proxy.host = route.server.host;
        proxy.port = route.server.port;
        proxy.username = route.server.user;
        proxy.password = route.server.password;
    }
    // Credentials go into Proxy-Authorization only when there are some.
    proxy.authMethod = proxy.username.empty() ? Poco::Net::HTTPClientSession::PROXY_AUTH_NONE
                                              : Poco::Net::HTTPClientSession::PROXY_AUTH_HTTP_BASIC;

    const bool sessionIsSecure = dynamic_cast<Poco::Net::HTTPSClientSession*>(mSession.get()) != nullptr;
    const Poco::Net::HTTPClientSession::ProxyConfig& current = mSession->getProxyConfig();
    const bool sameProxy = current.host == proxy.host && current.port == proxy.port
                           && current.username == proxy.username && current.password == proxy.password;
    if (sessionIsSecure == secure && mSession->getHost() == host && mSession->getPort() == port && sameProxy)
    {
        return;
    }
    // The old session goes first so that its socket is closed before a new one opens.
    mSession.reset();
    if (secure)
    {
        // Through a proxy the TLS session runs inside a CONNECT tunnel and still verifies the
        // certificate of `host`, not the proxy's.
        mSession = std::make_unique<Poco::Net::HTTPSClientSession>(host, port);
    }
    else
    {
        mSession = std::make_unique<Poco::Net::HTTPClientSession>(host, port);
    }
    mSession->setProxyConfig(proxy);
    mSession->setTimeout(mTimeout, mTimeout, mTimeout);
    if (!proxy.host.empty())
    {
        // Where the requests go, never with whom they authenticate.
        VLOG_DEBUG("web", "Through the proxy " << proxy.host << ":" << proxy.port << " to " << host << ":" << port);
    }
}

void HttpClient::closeSocket()
{
    try
    {
        mSession->reset();
    }
    catch (...)
    {
        // Closing a socket that is already broken may fail; there is nothing left to do.
    }
}

void HttpClient::dropBody()
{
    mStream = nullptr;
    mSocketBody = SocketBody::Unused;
    mBuffered = 0;
    mSurplusRead = false;
}

void HttpClient::prepareBody(const Poco::Net::HTTPResponse& response)
{
    mBuffered = 0;
    // The framing of a chunked body is left to the library's stream.
    if (response.getChunkedTransferEncoding())
    {
        mSocketBody = SocketBody::Unused;
        return;
    }
    // The same body length as the library chose for the stream it returned: none for the
    // statuses that carry none, the announced length, or up to the end of the connection.
    const int status = response.getStatus();
    if (status < 200 || status == Poco::Net::HTTPResponse::HTTP_NO_CONTENT
        || status == Poco::Net::HTTPResponse::HTTP_NOT_MODIFIED)
    {
        mSocketBodyLeft = 0;
    }
    else
    {
        mSocketBodyLeft = response.hasContentLength() ? response.getContentLength64() : -1;
    }
    mSocketBody = mSocketBodyLeft == 0 ? SocketBody::Ended : SocketBody::Open;

    // The session may hold the first body bytes, read together with the response head
    // (at most the library's 4 KiB buffer).
    Poco::Buffer<char> readAhead(0);
    mSession->drainBuffer(readAhead);
    std::size_t count = std::min(readAhead.size(), kChunkSize);
    if (mSocketBodyLeft >= 0)
    {
        count = static_cast<std::size_t>(std::min(static_cast<std::int64_t>(count), mSocketBodyLeft));
    }
    // An empty buffer has no storage at all, and memcpy takes no null pointer even for 0 bytes.
    if (count > 0)
    {
        std::memcpy(mBuffer.get(), readAhead.begin(), count);
    }
    // Bytes past the body can only belong to something the server sent unasked; the
    // connection cannot carry another request after them.
    mSurplusRead = readAhead.size() > count;
    takeReceived(static_cast<std::streamsize>(count));
}

void HttpClient::takeReceived(std::streamsize count)
{
    mBuffered = count;
    if (mSocketBodyLeft >= 0)
    {
        mSocketBodyLeft -= count;
        if (mSocketBodyLeft == 0)
        {
            mSocketBody = SocketBody::Ended;
        }
    }
}

void HttpClient::receiveFromSocket()
{
    if (mSocketBody != SocketBody::Open || mBuffered > 0)
    {
        return;
    }
    std::size_t count = kChunkSize;
    if (mSocketBodyLeft >= 0)
    {
        // Never past the body: on a kept connection the next response follows it.
        count = static_cast<std::size_t>(std::min(static_cast<std::int64_t>(count), mSocketBodyLeft));
    }
    int received = 0;
    try
    {
        received = mSession->socket().receiveBytes(mBuffer.get(), static_cast<int>(count));
    }
    catch (const Poco::Exception& e)
    {
        VLOG_DEBUG("download", "HttpClient: body receive failed: " << e.displayText());
        mSocketBody = SocketBody::Failed;
        return;
    }
    if (received <= 0)
    {
        // The peer closed the connection.
        mSocketBody = SocketBody::Ended;
        return;
    }
    takeReceived(received);
}

bool HttpClient::bodyAtEnd()
{
    if (mSocketBody == SocketBody::Unused)
    {
        return mStream->eof();
    }
    // A body that lasts until the connection ends is over only when a receive finds the
    // connection closed; that receive is made here, its bytes kept for ReadChunk.
    receiveFromSocket();
    return mSocketBody == SocketBody::Ended && mBuffered == 0;
}

bool HttpClient::bodyGood() const
{
    return mSocketBody == SocketBody::Unused ? mStream->good() : mSocketBody == SocketBody::Open || mBuffered > 0;
}

void HttpClient::updateCompletion()
{
    // A zero total (an empty resource) has no meaningful ratio; keep the last one rather
    // than publish a division by zero.
    const std::int64_t total = mContentLength.load() + mBodyStart;
    if (mBodyStart >= 0 && total > 0)
    {
        mCompletion = static_cast<double>(mPosition.load()) / static_cast<double>(total);
    }
}

std::int64_t HttpClient::bodyStartOf(const Poco::Net::HTTPResponse& response) const
{
    // Every accepted status but 206 carries the resource from its first byte, whatever
    // range was asked for: many servers and proxies ignore a Range field.
    if (response.getStatus() != Poco::Net::HTTPResponse::HTTP_PARTIAL_CONTENT)
    {
        return 0;
    }
    if (!response.has("Content-Range"))
    {
        return mStartPosition == 0 ? 0 : kUnknownBodyStart;
    }
    return contentRangeStart(response.get("Content-Range")).value_or(kUnknownBodyStart);
}

void HttpClient::Request(const std::string& url, const HeaderFields& headerFields)
{
    mResult = HttpResult::None;
    mCompletion = 0.0;
    mNbBytes = 0;
    mBodyStart = mStartPosition;
    if (mStream != nullptr)
    {
        // The caller stopped pulling the previous body: its rest would still arrive on this
        // connection ahead of the next response, so the next request needs a fresh one.
        dropBody();
        closeSocket();
    }
    try
    {
        const bool secure = startsWithNoCase(url, "https://");
        const std::string fullUrl = secure || startsWithNoCase(url, "http://") ? url : "http://" + url;

        const Poco::URI uri(fullUrl);
        mFileExtension = extensionFromUri(uri);
        chooseSession(secure, uri.getHost(), uri.getPort());

        const std::string target = requestTarget(fullUrl);
        VLOG_DEBUG("web", "Request URI: " << target);

        Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target, Poco::Net::HTTPMessage::HTTP_1_1);
        const std::string& userInfo = uri.getUserInfo();
        if (!userInfo.empty())
        {
            const std::size_t colon = userInfo.find(':');
            std::string user;
            std::string password;
            Poco::URI::decode(userInfo.substr(0, colon), user);
            if (colon != std::string::npos)
            {
                Poco::URI::decode(userInfo.substr(colon + 1), password);
            }
            VLOG_TRACE("web", "Authenticate with " << user);
            Poco::Net::HTTPBasicCredentials(user, password).authenticate(request);
        }
        for (const auto& [name, value] : headerFields)
        {
            if (!isSafeHeaderField(name, value))
            {
                VLOG_ERROR("web", "Header field with a line break left out: " << name);
                continue;
            }
            request.set(name, value);
        }
        if (mStartPosition > 0)
        {
            request.set("Range", "bytes=" + std::to_string(mStartPosition) + "-");
        }

        mSession->sendRequest(request);
        Poco::Net::HTTPResponse response;
        mStream = &mSession->receiveResponse(response);
        if (mStream->fail() || mStream->bad())
        {
            dropBody();
            mAccepted = false;
            closeSocket();
            mResult = HttpResult::ConnectionFailed;
            VLOG_ERROR("web", "Connection failed.");
            return;
        }

        VLOG_TRACE("web", "Response Header: " << [&response] {
            std::ostringstream head;
            response.write(head);
            return head.str();
        }());

        prepareBody(response);

        const std::string lengthField = response.get("Content-Length", "");
        if (!lengthField.empty())
        {
            const std::optional<std::int64_t> length = contentLengthValue(lengthField);
            if (!length)
            {
                throw Poco::SyntaxException("Content-Length", lengthField);
            }
            mContentLength = *length;
        }
        else
        {
            mContentLength = -1;
            VLOG_WARNING("web", "ContentLength not found in response of request " << target);
        }

        const int status = response.getStatus();
        mAccepted = status == 200 || status == 201 || status == 202 || status == 206 || status == 302;
        if (!mAccepted)
        {
            if (status == Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE)
            {
                // A missing field throws NotFoundException: handled below like any failure.
                const std::string& range = response.get("Content-Range");
                if (range.find('/') != std::string::npos)
                {
                    if (const std::optional<std::int64_t> total = contentRangeTotal(range))
                    {
                        mContentLength = *total - mStartPosition;
                        mAccepted = mContentLength == 0;
                    }
                    else
                    {
                        VLOG_ERROR("web", "Bad response header: Content-Range: " << range);
                        mResult = HttpResult::Failed;
                    }
                }
            }
            if (!mAccepted)
            {
                drainRefusedBody(target);
                return;
            }
        }
        else
        {
            mBodyStart = bodyStartOf(response);
        }

        if (response.has("Content-Disposition"))
        {
            const std::string name = dispositionFileName(response.get("Content-Disposition"));
            const std::size_t dot = name.rfind('.');
            if (dot != std::string::npos)
            {
                mFileExtension = name.substr(dot);
            }
        }
        if (mContentLength != -1)
        {
            updateCompletion();
        }
    }
    catch (const Poco::Exception& e)
    {
        failConnection(url, e.displayText());
    }
    catch (const std::exception& e)
    {
        failConnection(url, e.what());
    }
    catch (...)
    {
        failConnection(url, "unknown exception");
    }
}

void HttpClient::failConnection(const std::string& url, const std::string& reason)
{
    dropBody();
    mAccepted = false;
    closeSocket();
    mResult = HttpResult::ConnectionFailed;
    // The URL is named as the caller gave it, except for a password in it.
    VLOG_ERROR("web", "Error connecting to " << redactedUrl(url) << ": " << reason);
}

void HttpClient::drainRefusedBody(const std::string& target)
{
    std::ostringstream body;
    while (HasBytesToRead())
    {
        if (mNbBytes >= kMaxRefusedBody)
        {
            // An error page is read only to be logged: an endless one must not fill
            // the memory. The rest goes with the connection.
            dropBody();
            closeSocket();
            break;
        }
        ReadChunk(body);
    }
    mResult = HttpResult::Failed;
    // The last chunk may have passed the bound; the line keeps to it.
    VLOG_ERROR("web", "Request " << target << " failed,\n  response:\n"
                                 << body.str().substr(0, static_cast<std::size_t>(kMaxRefusedBody)));
}

std::string HttpClient::fieldDump() const
{
    std::ostringstream dump;
    dump << VLOG_VAR(mNbBytes) << "\n[LOG] ## mContentLength = " << mContentLength.load()
         << "\n[LOG] ## mPosition = " << mPosition.load() << VLOG_VAR(mStartPosition);
    return dump.str();
}

bool HttpClient::HasBytesToRead()
{
    if (mStream == nullptr)
    {
        VLOG_ERROR("download", "HttpClient::HasBytesToRead no input stream");
        return false;
    }
    const std::int64_t contentLength = mContentLength.load();
    if (contentLength >= 0 && mNbBytes > contentLength)
    {
        // Only a chunked body can run past the announced length: the server does not
        // send what it announced, so none of it can be trusted.
        dropBody();
        closeSocket();
        mResult = HttpResult::Failed;
        VLOG_WARNING("download", "HttpClient::HasBytesToRead: Error, more data than announced" << fieldDump()
                                                                                               << VLOG_VAR(mResult));
        return false;
    }
    if ((contentLength != -1 && mNbBytes >= contentLength) || (contentLength == -1 && bodyAtEnd()))
    {
        VLOG_DEBUG("download", "HttpClient::HasBytesToRead: Complete" << fieldDump());
        mResult = HttpResult::Complete;
        // Bytes left on a kept connection would be read as the next response's head.
        const bool bytesLeft = mSocketBody == SocketBody::Open || mSurplusRead;
        dropBody();
        if (bytesLeft)
        {
            closeSocket();
        }
        return false;
    }
    if (bodyGood())
    {
        return true;
    }
    dropBody();
    closeSocket();
    const bool allDataPresent = contentLength == -1 || mPosition.load() >= contentLength + std::max<std::int64_t>(mBodyStart, 0);
    mResult = allDataPresent ? HttpResult::Failed : HttpResult::Interrupted;
    VLOG_WARNING("download", "HttpClient::HasBytesToRead: Error" << fieldDump() << VLOG_VAR(mResult));
    return false;
}

std::streamsize HttpClient::ReadChunk(std::ostream& sink)
{
    if (mStream == nullptr)
    {
        return 0;
    }
    std::streamsize count = 0;
    if (mSocketBody != SocketBody::Unused)
    {
        receiveFromSocket();
        count = mBuffered;
        mBuffered = 0;
    }
    else
    {
        mStream->read(mBuffer.get(), static_cast<std::streamsize>(kStreamChunkSize));
        count = mStream->gcount();
    }
    if (count > 0)
    {
        sink.write(mBuffer.get(), count);
        mPosition = sink.fail() ? -1 : static_cast<std::int64_t>(sink.tellp());
        if (mContentLength != -1)
        {
            updateCompletion();
        }
        mNbBytes += count;
    }
    return count;
}

} // namespace Veloran::UpdateManager
