#include "platform/ThreadName.h"

#include <pthread.h>

namespace Veloran::Platform
{

void setCurrentThreadName(const std::string& utf8Name)
{
    // On macOS a thread can only name itself; this is the name that NSThread reports.
    pthread_setname_np(utf8Name.c_str());
}

} // namespace Veloran::Platform
