#include "HttpClient.h"

#include "UrlText.h"
#include "basictools/log/Log.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/NumberParser.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <limits>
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

// The file name of a Content-Disposition value: the first token (split at ';' and ' ') that
// starts with "filename=", without the quotes around it. Empty when there is none.
std::string fileNameFromDisposition(const std::string& value)
{
    std::size_t position = 0;
    while (position <= value.size())
    {
        const std::size_t end = std::min(value.find_first_of("; ", position), value.size());
        const std::string token = value.substr(position, end - position);
        if (token.compare(0, 9, "filename=") == 0)
        {
            std::string name = token.substr(9);
            const std::size_t first = name.find_first_not_of('"');
            if (first == std::string::npos)
            {
                return {};
            }
            return name.substr(first, name.find_last_not_of('"') - first + 1);
        }
        position = end + 1;
    }
    return {};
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

HttpClient::HttpClient() : mSession(std::make_unique<Poco::Net::HTTPClientSession>("", 0))
{
    mSession->setTimeout(mTimeout, mTimeout, mTimeout);
}

void HttpClient::chooseSession(bool secure, const std::string& host, std::uint16_t port)
{
    const bool sessionIsSecure = dynamic_cast<Poco::Net::HTTPSClientSession*>(mSession.get()) != nullptr;
    if (sessionIsSecure == secure && mSession->getHost() == host && mSession->getPort() == port)
    {
        return;
    }
    // The old session goes first so that its socket is closed before a new one opens.
    mSession.reset();
    if (secure)
    {
        mSession = std::make_unique<Poco::Net::HTTPSClientSession>(host, port);
    }
    else
    {
        mSession = std::make_unique<Poco::Net::HTTPClientSession>(host, port);
    }
    mSession->setTimeout(mTimeout, mTimeout, mTimeout);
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

void HttpClient::updateCompletion()
{
    // A zero total (an empty resource) has no meaningful ratio; keep the last one rather
    // than publish a division by zero.
    const std::int64_t total = mContentLength.load() + mStartPosition;
    if (total > 0)
    {
        mCompletion = static_cast<double>(mPosition.load()) / static_cast<double>(total);
    }
}

void HttpClient::Request(const std::string& url, const HeaderFields& headerFields)
{
    mResult = HttpResult::None;
    mCompletion = 0.0;
    mNbBytes = 0;
    if (mStream != nullptr)
    {
        // The caller stopped pulling the previous body: its rest would still arrive on this
        // connection ahead of the next response, so the next request needs a fresh one.
        mStream = nullptr;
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
            mStream = nullptr;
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

        const std::string lengthField = response.get("Content-Length", "");
        if (!lengthField.empty())
        {
            mContentLength = Poco::NumberParser::parse64(lengthField, ',');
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
                const std::size_t slash = range.rfind('/');
                if (slash != std::string::npos)
                {
                    Poco::UInt64 total = 0;
                    if (Poco::NumberParser::tryParseUnsigned64(range.substr(slash + 1), total) &&
                        total <= static_cast<Poco::UInt64>(std::numeric_limits<std::int64_t>::max()))
                    {
                        mContentLength = static_cast<std::int64_t>(total) - mStartPosition;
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

        if (response.has("Content-Disposition"))
        {
            const std::string name = fileNameFromDisposition(response.get("Content-Disposition"));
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
    mStream = nullptr;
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
        ReadChunk(body);
    }
    mResult = HttpResult::Failed;
    VLOG_ERROR("web", "Request " << target << " failed,\n  response:\n" << body.str());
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
    if ((contentLength != -1 && mNbBytes >= contentLength) || (contentLength == -1 && mStream->eof()))
    {
        VLOG_DEBUG("download", "HttpClient::HasBytesToRead: Complete" << fieldDump());
        mResult = HttpResult::Complete;
        mStream = nullptr;
        return false;
    }
    if (mStream->good())
    {
        return true;
    }
    mStream = nullptr;
    closeSocket();
    const bool allDataPresent = contentLength == -1 || mPosition.load() >= contentLength + mStartPosition;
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
    mStream->read(mBuffer, static_cast<std::streamsize>(kChunkSize));
    const std::streamsize count = mStream->gcount();
    if (count > 0)
    {
        sink.write(mBuffer, count);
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
