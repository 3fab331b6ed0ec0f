/*
 * Provides the function-local success value and stream output of a code, such as "2", with "
 * (description)" added only when there is one.
 */
#include "ipc/IPCErrorCode.h"

namespace Veloran::IPC
{

const IPCErrorCode& IPCErrorCode::success()
{
    static const IPCErrorCode kSuccessValue(kSuccess);
    return kSuccessValue;
}

std::ostream& operator<<(std::ostream& out, const IPCErrorCode& error)
{
    out << error.mCode;
    if (!error.mDescription.empty())
        out << " (" << error.mDescription << ")";
    return out;
}

} // namespace Veloran::IPC
