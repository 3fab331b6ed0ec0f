#pragma once

#include "IEventListener.h"

#include <set>

namespace Veloran
{

// A publisher of events of type T. Delivery is a direct, synchronous call on the
// announcing thread. The listener set is not guarded by a lock: listeners are added and
// removed on the GUI thread before the work that announces events starts, and a listener
// must not change the subscriptions of the same source from inside onEvent.
template <typename T>
class EventSource
{
public:
    virtual ~EventSource() = default;

    // Adding a listener that is already subscribed changes nothing.
    void addListener(IEventListener<T>* listener) { mListeners.insert(listener); }

    // Removing a listener that is not subscribed changes nothing.
    void removeListener(IEventListener<T>* listener) { mListeners.erase(listener); }

    // Calls every listener in the order of their addresses, with the same event object.
    void notify(const T& event) const
    {
        for (IEventListener<T>* listener : mListeners)
        {
            if (listener != nullptr)
                listener->onEvent(event);
        }
    }

private:
    // Ordered by pointer value; the source does not own the listeners.
    std::set<IEventListener<T>*> mListeners;
};

} // namespace Veloran
