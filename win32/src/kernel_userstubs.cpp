// Stand-ins for the user part's hooks, so the kernel part links on its own.
// Weak: the user part's real definitions win. Delete this file once the
// user part is in the tree.
#include <cstddef>

#include "w32host/internal.h"

namespace w32host {
__attribute__((weak)) void RegisterModuleResources(const void*, size_t) {}
namespace internal {
__attribute__((weak)) bool QueueHasInput(DWORD) { return false; }
__attribute__((weak)) void ResetUser() {}
}  // namespace internal
}  // namespace w32host
