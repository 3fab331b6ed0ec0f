#pragma once

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/StreamSocket.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace VeloranTest
{

// One request as the proxy received it.
struct ProxyRequest
{
    std::string method;
    // "host:port" for CONNECT, the absolute URL for a forwarded request.
    std::string target;
    // The Proxy-Authorization field as sent; empty when there was none.
    std::string authorization;
};

// A small HTTP proxy on 127.0.0.1 with an ephemeral port, for tests: it opens CONNECT
// tunnels (HTTPS) and forwards requests in absolute form (plain HTTP). Whatever host a
// request names, the proxy connects to 127.0.0.1 at the port it names, so that no test
// traffic leaves the machine and tests can give servers names that resolve nowhere. It can
// demand Basic credentials (407 otherwise) or refuse everything (403); every request is
// recorded.
//
// Threads: a test thread configures, starts and stops it; one thread accepts, each
// connection is served on a thread of its own, all joined by stop(). The settings may be
// changed while it runs.
class TestProxy
{
public:
    TestProxy() = default;
    ~TestProxy();
    TestProxy(const TestProxy&) = delete;
    TestProxy& operator=(const TestProxy&) = delete;

    void start();
    // Stops accepting, ends open tunnels and waits for the serving threads.
    void stop();

    std::uint16_t port() const { return mPort; }
    // "http://127.0.0.1:PORT", or with "user:password@" in it.
    std::string url() const;
    std::string url(const std::string& user, const std::string& password) const;

    void requireCredentials(const std::string& user, const std::string& password);
    void refuseAll(bool refuse);

    std::vector<ProxyRequest> requests() const;

private:
    void acceptLoop();
    void serve(Poco::Net::StreamSocket& client);
    void relay(Poco::Net::StreamSocket& client, Poco::Net::StreamSocket& server);
    bool stopping() const;

    std::uint16_t mPort = 0;
    mutable std::mutex mMutex;
    bool mStopping = false;
    bool mRefuseAll = false;
    std::optional<std::pair<std::string, std::string>> mCredentials;
    std::vector<ProxyRequest> mRequests;

    std::unique_ptr<Poco::Net::ServerSocket> mListener;
    std::thread mAcceptThread;
    // Touched by the accepting thread only, and by stop() after that thread has ended.
    std::vector<std::thread> mConnections;
};

} // namespace VeloranTest
