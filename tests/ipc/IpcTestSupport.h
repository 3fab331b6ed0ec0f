#pragma once

#include "platform/MessageEndpoint_linux.h"
#include "platform/MessageListener.h"
#include "updatemanager/TestTempDir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace VeloranTest
{

// Tests of privileged services, and of peers of another user, need the administrator (the
// suites run as root on the build machines); elsewhere they are skipped.
#define VELORAN_SKIP_UNLESS_ADMINISTRATOR()                                               \
    do                                                                                    \
    {                                                                                     \
        if (::geteuid() != 0)                                                             \
            GTEST_SKIP() << "needs the administrator (privileged services, other users)"; \
    } while (false)

// A service name no other test (or test process) uses.
inline std::string uniqueServiceName(const std::string& prefix)
{
    static std::atomic<int> counter{0};
    return prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

inline std::string currentThreadName()
{
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof(name));
    return name;
}

inline double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Puts the endpoint folders of the message transport into a fresh folder of the test's own
// for its lifetime: "run" for privileged services (left for the listener to create, as
// /run/veloran is) and "user" (mode 0700) for the current user's.
class TestEndpointFolders
{
public:
    TestEndpointFolders()
    {
        mFolders.mPrivileged = mDir.file("run");
        mFolders.mUser = mDir.file("user");
        boost::filesystem::create_directory(mFolders.mUser);
        boost::filesystem::permissions(mFolders.mUser, boost::filesystem::owner_all);
        Veloran::Platform::setMessageEndpointFoldersForTesting(mFolders);
    }
    ~TestEndpointFolders() { Veloran::Platform::resetMessageEndpointFolders(); }

    // Replaces the folders in force (they stay inside the test's folder).
    void set(const Veloran::Platform::MessageEndpointFolders& folders)
    {
        mFolders = folders;
        Veloran::Platform::setMessageEndpointFoldersForTesting(mFolders);
    }

    const Veloran::Platform::MessageEndpointFolders& folders() const { return mFolders; }
    std::string file(const std::string& name) const { return mDir.file(name); }

private:
    TestTempDir mDir;
    Veloran::Platform::MessageEndpointFolders mFolders;
};

// A service on the platform's listening side that records what it receives and answers from
// a script, which runs on the connection's thread.
class XPCTestService
{
public:
    using Peer = std::shared_ptr<Veloran::Platform::MessagePeer>;
    using Script = std::function<void(const Peer&, const Veloran::Platform::Message&)>;

    // Answers every request with "message" data holding the answer text.
    static Script answering(const std::string& answer)
    {
        return [answer](const Peer& peer, const Veloran::Platform::Message& request) {
            Veloran::Platform::Message reply;
            reply.setData("message", answer);
            peer->reply(request, reply);
        };
    }

    XPCTestService(const std::string& name, bool privileged, Script script,
                   std::function<bool(const Peer&)> onConnection = {})
    {
        Veloran::Platform::MessageListener::Handlers handlers;
        handlers.mConnection = [this, onConnection](const Peer& peer) {
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mCredentials.push_back(peer->credentials());
            }
            mChanged.notify_all();
            return onConnection ? onConnection(peer) : true;
        };
        handlers.mMessage = [this, script](const Peer& peer, const Veloran::Platform::Message& message) {
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mMessages.push_back(message);
            }
            mChanged.notify_all();
            if (script)
                script(peer, message);
        };
        mListener = std::make_unique<Veloran::Platform::MessageListener>(name, privileged, handlers);
    }

    bool start()
    {
        std::string error;
        const bool started = mListener->start(error);
        mError = error;
        return started;
    }
    void stop() { mListener->stop(); }
    const std::string& error() const { return mError; }

    std::vector<Veloran::Platform::Message> messages() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mMessages;
    }
    std::vector<Veloran::Platform::PeerCredentials> connections() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCredentials;
    }
    bool waitForMessages(std::size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(10)) const
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, deadline, [&] { return mMessages.size() >= count; });
    }

private:
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    std::vector<Veloran::Platform::Message> mMessages;
    std::vector<Veloran::Platform::PeerCredentials> mCredentials;
    std::string mError;
    std::unique_ptr<Veloran::Platform::MessageListener> mListener;
};

} // namespace VeloranTest
