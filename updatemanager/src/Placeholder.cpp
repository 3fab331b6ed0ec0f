// Placeholder so the library target is never empty.
namespace Veloran::UpdateManager { }
