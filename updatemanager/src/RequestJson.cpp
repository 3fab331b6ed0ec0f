#include "RequestJson.h"

#include "JsonText.h"
#include "basictools/log/Log.h"

#include <boost/property_tree/json_parser.hpp>

#include <sstream>

namespace Veloran::UpdateManager
{

namespace
{

void logReceivedBody(const std::string& body)
{
    auto& log = CSingleton<CLog>::instance();
    if (log.levelFilter() != nullptr && log.levelFilter()->IsEnabled("web", LogTrace))
    {
        VLOG_TRACE("web", "Received:\n" << body);
        CLog::Flush();
    }
}

} // namespace

bool parseJsonAnswer(const std::string& body, boost::property_tree::ptree& output)
{
    if (nestedTooDeeply(body))
    {
        VLOG_ERROR("web", "Invalid json format Response: nested deeper than " << kMaxJsonDepth << " levels");
        logReceivedBody(body);
        return false;
    }
    try
    {
        boost::property_tree::ptree document;
        std::istringstream in(body);
        boost::property_tree::read_json(in, document);
        output.swap(document);
        return true;
    }
    catch (const boost::property_tree::ptree_error& e)
    {
        VLOG_ERROR("web", "Invalid json format Response: " << e.what());
    }
    catch (...)
    {
        VLOG_ERROR("web", "Fatal error reading json response.");
    }
    logReceivedBody(body);
    return false;
}

bool RequestJson(HttpClient& client, const std::string& url, boost::property_tree::ptree& output,
                 const HttpClient::HeaderFields& headerFields)
{
    std::stringstream body;
    client.Request(url, headerFields);
    if (!client.mAccepted)
    {
        return false;
    }
    // An answer that announces more than any description needs is not read at all, and one
    // without a length is not read past the bound: a server must not be able to make us
    // hold an endless body in memory. The rest of the body goes with the connection at the
    // next request.
    if (client.mContentLength > kMaxAnswerSize)
    {
        VLOG_ERROR("web", "Invalid json format Response: the answer announces " << client.mContentLength.load()
                                                                                << " bytes, more than " << kMaxAnswerSize);
        return false;
    }
    while (client.HasBytesToRead())
    {
        client.ReadChunk(body);
        if (client.mNbBytes > kMaxAnswerSize)
        {
            VLOG_ERROR("web", "Invalid json format Response: the answer is longer than " << kMaxAnswerSize << " bytes");
            return false;
        }
    }

    switch (client.mResult)
    {
    case HttpResult::Complete:
        return parseJsonAnswer(body.str(), output);
    case HttpResult::Interrupted:
        VLOG_ERROR("web", "Failed to get resources, connection interrupted.");
        return false;
    default:
        VLOG_ERROR("web", "Failed to get resources. Unknown error.");
        return false;
    }
}

} // namespace Veloran::UpdateManager
