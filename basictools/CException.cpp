/*
 * Builds the full text once, at construction, so what() only returns a pointer into it.
 */
#include "basictools/CException.h"

namespace Veloran
{

CException::CException(const std::string& message, const std::string& file, int line)
    : mMessage(message + "(" + file + ":" + std::to_string(line) + ")")
{
}

const char* CException::what() const noexcept
{
    return mMessage.c_str();
}

} // namespace Veloran
