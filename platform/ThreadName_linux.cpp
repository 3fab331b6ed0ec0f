#include "platform/ThreadName.h"

#include <pthread.h>

namespace Veloran::Platform
{

void setCurrentThreadName(const std::string& utf8Name)
{
    // Linux keeps at most 15 bytes plus the terminating zero.
    pthread_setname_np(pthread_self(), utf8Name.substr(0, 15).c_str());
}

} // namespace Veloran::Platform
