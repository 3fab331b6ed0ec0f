#include "RequestJson.h"

#include "basictools/log/Log.h"

#include <boost/property_tree/json_parser.hpp>

#include <sstream>

namespace Veloran::UpdateManager
{

namespace
{

// The JSON reader descends recursively, one stack frame chain per nesting level, so a
// document nested deeply enough would exhaust the stack. Real descriptions are a handful of
// levels deep.
constexpr int kMaxJsonDepth = 256;

bool nestedTooDeeply(const std::string& text)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text)
    {
        if (inString)
        {
            if (escaped)
            {
                escaped = false;
            }
            else if (c == '\\')
            {
                escaped = true;
            }
            else if (c == '"')
            {
                inString = false;
            }
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if ((c == '[' || c == '{') && ++depth > kMaxJsonDepth)
        {
            return true;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }
    return false;
}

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
    while (client.HasBytesToRead())
    {
        client.ReadChunk(body);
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
