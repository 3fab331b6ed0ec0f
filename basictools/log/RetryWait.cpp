/*
 * Turns an attempt count into a wait: a plain yield for the cheap early retries, and a capped
 * exponential sleep after them.
 */
#include "basictools/log/RetryWait.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Veloran::SpdlogWrapper
{

void waitBeforeRetry(unsigned attempt)
{
    constexpr unsigned kYieldingAttempts = 4;
    constexpr unsigned kMaxShift = 10;
    if (attempt < kYieldingAttempts)
    {
        std::this_thread::yield();
        return;
    }
    // Attempt 4 sleeps 1000 ns. From attempt 14 on, the shift stays at 10, giving 1,024,000 ns.
    const unsigned shift = std::min(attempt - kYieldingAttempts, kMaxShift);
    std::this_thread::sleep_for(std::chrono::nanoseconds(1000LL << shift));
}

} // namespace Veloran::SpdlogWrapper
