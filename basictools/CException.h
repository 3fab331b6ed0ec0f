#pragma once

#include <exception>
#include <string>

namespace Veloran
{

// The program's own exception, raised only for parse errors in documents we read. The text
// names the source position that raised it: "message(file:line)".
class CException : public std::exception
{
public:
    CException(const std::string& message, const std::string& file, int line);

    const char* what() const noexcept override;

private:
    std::string mMessage;
};

} // namespace Veloran
