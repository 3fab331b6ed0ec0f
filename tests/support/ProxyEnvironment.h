#pragma once

#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace VeloranTest
{

// The proxy variables of the environment as a test wants them: every one of them unset but
// those given, for the object's lifetime; then back as they were. Set it up before the
// threads that read the environment start, and destroy it after they end.
class ProxyEnvironment
{
public:
    ProxyEnvironment(std::initializer_list<std::pair<const char*, std::string>> values = {})
    {
        for (const char* name : kNames)
        {
            const char* value = std::getenv(name);
            mSaved.emplace_back(name, value == nullptr ? std::nullopt : std::optional<std::string>(value));
            ::unsetenv(name);
        }
        for (const auto& [name, value] : values)
            ::setenv(name, value.c_str(), 1);
    }

    ~ProxyEnvironment()
    {
        for (const auto& [name, value] : mSaved)
        {
            if (value)
                ::setenv(name, value->c_str(), 1);
            else
                ::unsetenv(name);
        }
    }

    ProxyEnvironment(const ProxyEnvironment&) = delete;
    ProxyEnvironment& operator=(const ProxyEnvironment&) = delete;

private:
    static constexpr const char* kNames[] = {"http_proxy", "HTTP_PROXY", "https_proxy",
                                             "HTTPS_PROXY", "no_proxy",  "NO_PROXY"};
    std::vector<std::pair<const char*, std::optional<std::string>>> mSaved;
};

} // namespace VeloranTest
