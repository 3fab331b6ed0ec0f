#pragma once

#include "platform/LocalSocket.h"
#include "platform/WakePipe.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VeloranTest
{

// One step of the test service's answer to a request.
struct SocketAction
{
    // Written as they are (build them with frame(), reply(), notification()).
    std::string mBytes;
    // Waited before the bytes are written; stopping the service ends the wait.
    std::chrono::milliseconds mPauseBefore{0};
    // Closes the connection after the bytes.
    bool mClose = false;
};

// A stand-in service of the socket transport on a real Unix-domain socket: it accepts
// connections on a thread of its own, serves each on a thread of its own, records the payload
// of every frame it receives and answers from a script.
class SocketTestService
{
public:
    using Script = std::function<std::vector<SocketAction>(const std::string& payload)>;

    struct Options
    {
        // The answer to each request; no answer when empty.
        Script mScript;
        // Sent to each connection as soon as it is accepted.
        std::vector<SocketAction> mOnConnect;
        // When false, nothing is read from the connections (a peer that stopped reading).
        bool mRead = true;
    };

    SocketTestService(std::string path, Options options) : mPath(std::move(path)), mOptions(std::move(options)) {}
    ~SocketTestService() { stop(); }

    bool start()
    {
        ::unlink(mPath.c_str());
        mListen = Veloran::Platform::openLocalStreamSocket();
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, mPath.data(), std::min(mPath.size(), sizeof(address.sun_path) - 1));
        if (mListen < 0 || ::bind(mListen, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(mListen, 8) != 0)
            return false;
        mAcceptThread = std::thread([this] { acceptLoop(); });
        return true;
    }

    void stop()
    {
        if (mListen < 0)
            return;
        mStop.wake();
        if (mAcceptThread.joinable())
            mAcceptThread.join();
        for (auto& thread : mThreads)
            thread.join();
        mThreads.clear();
        ::close(mListen);
        mListen = -1;
        ::unlink(mPath.c_str());
    }

    std::vector<std::string> requests() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mRequests;
    }
    int connections() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mConnections;
    }
    // Waits until at least count requests arrived; false after the deadline.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, deadline, [&] { return mRequests.size() >= count; });
    }
    bool waitForConnections(int count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, deadline, [&] { return mConnections >= count; });
    }

    // A frame: the length in the machine's byte order, then the payload.
    static std::string frame(const std::string& payload)
    {
        return rawHead(static_cast<std::uint32_t>(payload.size())) + payload;
    }
    static std::string rawHead(std::uint32_t length)
    {
        std::string head(4, '\0');
        std::memcpy(head.data(), &length, 4);
        return head;
    }
    static std::string reply(const std::string& body) { return frame("source:service\nmessage:" + body); }
    static std::string notification(const std::string& body) { return frame("source:service\nnotif:" + body); }

private:
    void acceptLoop()
    {
        for (;;)
        {
            pollfd fds[2] = {{mStop.readEnd(), POLLIN, 0}, {mListen, POLLIN, 0}};
            ::poll(fds, 2, -1);
            if (fds[0].revents != 0)
                return;
            const int socket = ::accept(mListen, nullptr, nullptr);
            if (socket < 0)
                continue;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                ++mConnections;
            }
            mChanged.notify_all();
            mThreads.emplace_back([this, socket] { serve(socket); });
        }
    }

    // False once the service stops.
    bool pause(std::chrono::milliseconds duration)
    {
        pollfd fd = {mStop.readEnd(), POLLIN, 0};
        return ::poll(&fd, 1, static_cast<int>(duration.count())) == 0;
    }

    // False when the connection ended or the service stops.
    bool perform(int socket, const std::vector<SocketAction>& actions)
    {
        for (const auto& action : actions)
        {
            if (action.mPauseBefore.count() > 0 && !pause(action.mPauseBefore))
                return false;
            if (!action.mBytes.empty() &&
                ::send(socket, action.mBytes.data(), action.mBytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(action.mBytes.size()))
                return false;
            if (action.mClose)
                return false;
        }
        return true;
    }

    // Reads exactly size bytes; false at end of stream or when the service stops.
    bool readExactly(int socket, char* buffer, std::size_t size)
    {
        std::size_t done = 0;
        while (done < size)
        {
            pollfd fds[2] = {{mStop.readEnd(), POLLIN, 0}, {socket, POLLIN, 0}};
            ::poll(fds, 2, -1);
            if (fds[0].revents != 0)
                return false;
            const ssize_t count = ::recv(socket, buffer + done, size - done, 0);
            if (count <= 0)
                return false;
            done += static_cast<std::size_t>(count);
        }
        return true;
    }

    void serve(int socket)
    {
        bool open = perform(socket, mOptions.mOnConnect);
        while (open)
        {
            if (!mOptions.mRead)
            {
                pause(std::chrono::hours(1));
                break;
            }
            char head[4];
            std::uint32_t length = 0;
            if (!readExactly(socket, head, 4))
                break;
            std::memcpy(&length, head, 4);
            std::string payload(length, '\0');
            if (!readExactly(socket, payload.data(), length))
                break;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mRequests.push_back(payload);
            }
            mChanged.notify_all();
            if (mOptions.mScript)
                open = perform(socket, mOptions.mScript(payload));
        }
        ::close(socket);
    }

    const std::string mPath;
    const Options mOptions;
    int mListen = -1;
    Veloran::Platform::WakePipe mStop;
    std::thread mAcceptThread;
    // The accept thread's until stop() joins it.
    std::list<std::thread> mThreads;

    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    std::vector<std::string> mRequests;
    int mConnections = 0;
};

} // namespace VeloranTest
