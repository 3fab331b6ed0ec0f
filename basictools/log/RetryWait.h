#pragma once

namespace Veloran::SpdlogWrapper
{

// Waits before another compare-and-exchange attempt on the back-end state: the first four
// attempts only yield the processor, later ones sleep 1 us doubling up to 1024 us, so that
// a thread that keeps losing the race backs off instead of spinning.
void waitBeforeRetry(unsigned attempt);

} // namespace Veloran::SpdlogWrapper
