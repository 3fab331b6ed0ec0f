#pragma once

#include "basictools/log/Backend.h"
#include "basictools/log/Log.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace VeloranTest
{

// Sends every log line to a string for the lifetime of the object: installs an ostream
// sink and the given line format in the back end, and turns the capture switch on. The
// destructor puts the facade back as it is created (console sink, output off).
class LogCapture
{
public:
    explicit LogCapture(bool csv = false, bool colours = false,
                        std::size_t categoryWidth = Veloran::SpdlogWrapper::BackendState::kDefaultCategoryWidth)
        : mSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(mStream))
    {
        filter().setCaptureOutput(true);
        Veloran::SpdlogWrapper::Backend::setSinks({mSink});
        Veloran::SpdlogWrapper::Backend::setFormat(csv, colours, categoryWidth);
    }

    ~LogCapture()
    {
        filter().setCaptureOutput(false);
        filter().setConsoleOutput(false);
        filter().setThresholds({});
        filter().setDefaultThreshold(Veloran::LogWarning);
        Veloran::SpdlogWrapper::Backend::setFormat(false, false,
                                                   Veloran::SpdlogWrapper::BackendState::kDefaultCategoryWidth);
        Veloran::SpdlogWrapper::Backend::setSinks({std::make_shared<spdlog::sinks::stdout_color_sink_mt>()});
    }

    static Veloran::LevelFilter& filter()
    {
        return *Veloran::CSingleton<Veloran::CLog>::instance().levelFilter();
    }

    // Everything written so far; call when no other thread is logging.
    std::string text() const { return mStream.str(); }

    std::vector<std::string> lines() const
    {
        std::vector<std::string> result;
        std::istringstream in(mStream.str());
        for (std::string line; std::getline(in, line);)
        {
            result.push_back(line);
        }
        return result;
    }

private:
    std::ostringstream mStream;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> mSink;
};

} // namespace VeloranTest
