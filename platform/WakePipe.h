#pragma once

namespace Veloran::Platform
{

// A pipe through which one thread interrupts another thread's poll(): wake() writes a byte,
// drain() empties it. Both ends are non-blocking and closed on exec; a full pipe already
// holds a wake-up, so a failed write loses nothing. Any thread.
class WakePipe
{
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // False when the system gave no pipe.
    bool valid() const { return mFds[0] >= 0; }
    // The end to poll for POLLIN.
    int readEnd() const { return mFds[0]; }
    void wake();
    void drain();

private:
    int mFds[2] = {-1, -1};
};

} // namespace Veloran::Platform
