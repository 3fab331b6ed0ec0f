#pragma once

#include <atomic>
#include <memory>
#include <mutex>

namespace Veloran
{

// A process-wide object created on first use. The "created" flag is read first without the
// lock so that the common path (already created) costs one atomic load; creation and
// explicit destruction take the mutex. At process exit the instance is destroyed by a
// static holder whose destructor first clears the flag.
template <typename T>
class CSingleton
{
public:
    static T& instance()
    {
        if (!sState.created.load(std::memory_order_acquire))
        {
            std::lock_guard<std::mutex> lock(sState.mutex);
            if (!sState.created.load(std::memory_order_relaxed))
            {
                sState.instance.reset(new T());
                sState.created.store(true, std::memory_order_release);
            }
        }
        return *sState.instance;
    }

    static bool isCreated() { return sState.created.load(std::memory_order_acquire); }

    // Destroys the instance, if any, under the singleton's lock. A later instance() call
    // creates a new one.
    static void destroy()
    {
        std::lock_guard<std::mutex> lock(sState.mutex);
        sState.created.store(false, std::memory_order_release);
        sState.instance.reset();
    }

private:
    struct State
    {
        std::unique_ptr<T> instance;
        std::atomic<bool> created{false};
        std::mutex mutex;

        ~State()
        {
            created.store(false, std::memory_order_release);
            instance.reset();
        }
    };

    static inline State sState;
};

} // namespace Veloran
