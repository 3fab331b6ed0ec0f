#pragma once

#include "UpdaterProcess.h"

#include <Poco/Net/ServerSocket.h>
#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

#include <boost/filesystem.hpp>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace VeloranTest
{

// The nginx of the system, run by the test as a child of its own on a loopback port, with a
// prefix folder of its own (configuration, logs, temporary files) and the given server
// block inside its http block. One process (no master, no daemon), so that it runs as the
// test's user and ends with the test.
//
// Test thread only.
class NginxServer
{
public:
    static constexpr const char* kProgram = "/usr/sbin/nginx";
    // In the server block, this word stands for the port nginx is to listen on.
    static constexpr const char* kPortWord = "@PORT@";

    static bool installed() { return ::access(kProgram, X_OK) == 0; }

    explicit NginxServer(std::string prefix) : mPrefix(std::move(prefix))
    {
        boost::filesystem::create_directories(mPrefix + "/temp");
    }

    ~NginxServer() { stop(); }

    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    // Starts nginx with the server block, its kPortWord replaced by a free loopback port, and
    // waits until it accepts connections. Another program may take the port between the
    // choice and nginx's bind: then it tries another. False, with errors() telling why, when
    // nginx does not come up.
    bool start(const std::string& serverBlock)
    {
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            mPort = freePort();
            writeConfiguration(serverBlock);
            mProcess = std::make_unique<UpdaterProcess>(
                kProgram, std::vector<std::string>{"-p", mPrefix, "-c", mPrefix + "/nginx.conf", "-e", errorLog()});
            if (waitUntilAccepting())
                return true;
            stop();
            if (errors().find("Address already in use") == std::string::npos)
                return false;
        }
        return false;
    }

    void stop()
    {
        if (!mProcess)
            return;
        // TERM: nginx's fast shutdown; whatever still runs at the limit is killed.
        mProcess->signal(SIGTERM);
        mProcess->wait(std::chrono::seconds(10));
        mProcess.reset();
    }

    std::uint16_t port() const { return mPort; }
    std::string accessLog() const { return read(mPrefix + "/access.log"); }
    std::string errors() const { return read(errorLog()) + (mProcess ? mProcess->errors() : std::string()); }

private:
    std::string errorLog() const { return mPrefix + "/error.log"; }

    static std::string read(const std::string& path)
    {
        std::ifstream in(path);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static std::uint16_t freePort()
    {
        Poco::Net::ServerSocket probe(Poco::Net::SocketAddress("127.0.0.1", 0));
        return probe.address().port();
    }

    void writeConfiguration(std::string serverBlock) const
    {
        const std::string port = std::to_string(mPort);
        for (std::size_t at = serverBlock.find(kPortWord); at != std::string::npos;
             at = serverBlock.find(kPortWord, at + port.size()))
        {
            serverBlock.replace(at, std::string(kPortWord).size(), port);
        }
        const std::string temp = mPrefix + "/temp";
        std::ofstream(mPrefix + "/nginx.conf")
            << "daemon off;\nmaster_process off;\npid " << mPrefix << "/nginx.pid;\nerror_log " << errorLog()
            << ";\nevents { worker_connections 64; }\nhttp {\n    access_log " << mPrefix << "/access.log;\n"
            << "    client_body_temp_path " << temp << ";\n    proxy_temp_path " << temp << ";\n"
            << "    fastcgi_temp_path " << temp << ";\n    uwsgi_temp_path " << temp << ";\n"
            << "    scgi_temp_path " << temp << ";\n" << serverBlock << "\n}\n";
    }

    bool waitUntilAccepting()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < end && mProcess->running())
        {
            try
            {
                Poco::Net::StreamSocket socket;
                socket.connect(Poco::Net::SocketAddress("127.0.0.1", mPort), Poco::Timespan(1, 0));
                return true;
            }
            catch (const Poco::Exception&)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        return false;
    }

    std::string mPrefix;
    std::uint16_t mPort = 0;
    std::unique_ptr<UpdaterProcess> mProcess;
};

} // namespace VeloranTest
