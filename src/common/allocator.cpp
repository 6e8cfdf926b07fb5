#include "common/allocator.h"

#include <malloc.h>

namespace pictaro {

namespace {
// The values glibc adopts by itself once a program has freed one 32 MiB mapped buffer (it then
// maps only larger ones, and keeps up to twice that at the top of the heap); set from the start,
// so that the first buffers of each size are not mapped, faulted in and unmapped again.
constexpr int MAPPED_FROM_BYTES = 32 << 20;
constexpr int KEPT_AT_TOP_BYTES = 64 << 20;
}  // namespace

void reuse_freed_memory() {
  mallopt(M_MMAP_THRESHOLD, MAPPED_FROM_BYTES);
  mallopt(M_TRIM_THRESHOLD, KEPT_AT_TOP_BYTES);
}

}  // namespace pictaro
