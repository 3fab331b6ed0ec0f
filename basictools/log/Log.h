#pragma once

// The logging API used everywhere: the facade CLog, its LevelFilter, the levels and the
// VLOG macros. Category strings: "update_manager", "download", "install", "web", "init",
// "description", "updater", "timing".

#include "basictools/CSingleton.h"
#include "basictools/log/CLog.h"
#include "basictools/log/LevelFilter.h"
#include "basictools/log/LogLevel.h"

#include <sstream>

// Call-site form: the text is built only when the category and level are wanted.
//   VLOG_DEBUG("download", "Download done" << VLOG_VAR(mNbBytes));
#define VLOG(category, level, message)                                                        \
    do                                                                                        \
    {                                                                                         \
        auto& vlogFacade_ = ::Veloran::CSingleton<::Veloran::CLog>::instance();               \
        if (vlogFacade_.levelFilter() && vlogFacade_.levelFilter()->IsEnabled((category), (level))) \
        {                                                                                     \
            std::ostringstream vlogStream_;                                                   \
            vlogStream_ << message;                                                           \
            ::Veloran::CLog::Log((category), (level), vlogStream_);                           \
        }                                                                                     \
    } while (false)

// Appends a variable dump line to a message: "\n[LOG] ## name = value".
#define VLOG_VAR(variable) "\n[LOG] ## " #variable " = " << (variable)

#define VLOG_TRACE(category, message) VLOG(category, ::Veloran::LogTrace, message)
#define VLOG_DEBUG(category, message) VLOG(category, ::Veloran::LogDebug, message)
#define VLOG_INFO(category, message) VLOG(category, ::Veloran::LogInfo, message)
#define VLOG_WARNING(category, message) VLOG(category, ::Veloran::LogWarning, message)
#define VLOG_ERROR(category, message) VLOG(category, ::Veloran::LogError, message)
#define VLOG_CRITICAL(category, message) VLOG(category, ::Veloran::LogCritical, message)
