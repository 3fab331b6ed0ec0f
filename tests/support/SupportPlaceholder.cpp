// Placeholder so the test support library is never empty.
namespace Veloran::Test { }
