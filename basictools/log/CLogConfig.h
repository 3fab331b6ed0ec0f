#pragma once

namespace Veloran::CLogConfig
{

// Default settings of the facade. The facade creates them and keeps them for code that
// wants to extend the configuration; nothing reads them yet.
struct Settings
{
};

} // namespace Veloran::CLogConfig
