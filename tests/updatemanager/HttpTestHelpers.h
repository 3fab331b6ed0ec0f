#pragma once

#include "HttpClient.h"
#include "basictools/LogCapture.h"

#include <sstream>
#include <string>

namespace VeloranTest
{

// Pulls the whole body the way callers do, into a string.
inline std::string readBody(Veloran::UpdateManager::HttpClient& client)
{
    std::ostringstream sink;
    while (client.HasBytesToRead())
    {
        client.ReadChunk(sink);
    }
    return sink.str();
}

// A log capture that lets every level through.
class TraceLog : public LogCapture
{
public:
    TraceLog() { filter().setDefaultThreshold(Veloran::LogTrace); }
};

} // namespace VeloranTest
