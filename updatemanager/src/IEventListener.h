#pragma once

namespace Veloran
{

// A subscriber to events of type T. onEvent runs on the thread that announces the event
// (see EventSource::notify); the event lives only for the duration of the call, so a
// listener that wants to keep data copies it.
template <typename T>
class IEventListener
{
public:
    virtual ~IEventListener() = default;

    virtual void onEvent(const T& event) = 0;
};

} // namespace Veloran
