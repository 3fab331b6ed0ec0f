// A stand-in resources and download server for demos and end-to-end runs:
//
//   testserver [--https] [--port N] [--root DIR] [--throttle BYTES_PER_SECOND] [--json FILE]
//
// serves the files of DIR (with byte ranges; with --throttle, each at that rate at most, as
// a slow network would, so that a download can be watched as it goes) and answers every /api/resources/... request
// with FILE, in which each "{{BASE_URL}}" becomes the server's own address. It prints the
// port on its first line (and, with --https, "ca=" and the CA file the client must trust on
// the second), then serves until SIGINT or SIGTERM.
#include "support/TestServer.h"

#include <Poco/NumberParser.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{

int usage()
{
    std::cerr << "usage: testserver [--https] [--port N] [--root DIR] [--throttle BYTES_PER_SECOND] [--json FILE]\n";
    return 2;
}

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    {
        text.replace(at, from.size(), to);
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    bool https = false;
    unsigned long port = 0;
    std::string root;
    Poco::UInt64 bytesPerSecond = 0;
    std::string json;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--https")
        {
            https = true;
        }
        else if (arg == "--port" && hasValue)
        {
            port = std::strtoul(argv[++i], nullptr, 10);
        }
        else if (arg == "--root" && hasValue)
        {
            root = argv[++i];
        }
        else if (arg == "--throttle" && hasValue)
        {
            if (!Poco::NumberParser::tryParseUnsigned64(argv[++i], bytesPerSecond) || bytesPerSecond == 0)
            {
                return usage();
            }
        }
        else if (arg == "--json" && hasValue)
        {
            json = argv[++i];
        }
        else
        {
            return usage();
        }
    }
    if (port > 65535)
    {
        return usage();
    }

    // Wait for the termination signals synchronously; block them before any thread starts
    // so that every thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try
    {
        using VeloranTest::TestServer;
        TestServer server(https ? TestServer::Scheme::Https : TestServer::Scheme::Http);
        server.start(static_cast<std::uint16_t>(port));
        if (!root.empty())
        {
            server.serveFolder(root, bytesPerSecond);
        }
        if (!json.empty())
        {
            std::ifstream file(json, std::ios::binary);
            if (!file)
            {
                std::cerr << "testserver: cannot read " << json << "\n";
                return 1;
            }
            std::ostringstream text;
            text << file.rdbuf();
            VeloranTest::TestResponse response;
            response.body = replaceAll(text.str(), "{{BASE_URL}}", server.baseUrl());
            response.headers.emplace_back("Content-Type", "application/json");
            server.setResponse("/api/resources/*", response);
        }
        std::cout << server.port() << std::endl;
        if (https)
        {
            std::cout << "ca=" << VeloranTest::TestCertificates::instance().caFile() << std::endl;
        }
        int received = 0;
        sigwait(&signals, &received);
        server.stop();
    }
    catch (const std::exception& e)
    {
        std::cerr << "testserver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
