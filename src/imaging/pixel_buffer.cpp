#include "imaging/pixel_buffer.h"

#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PICTARO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define PICTARO_ADDRESS_SANITIZER 1
#endif

#if defined(__linux__) && !defined(PICTARO_ADDRESS_SANITIZER)
#include <sys/mman.h>
#include <unistd.h>
#define PICTARO_LARGE_PAGES 1
#endif

namespace pictaro::imaging::detail {

#if defined(PICTARO_LARGE_PAGES)

namespace {

constexpr std::size_t LARGE_PAGE = std::size_t{2} << 20;

std::size_t round_up(std::size_t bytes) {
  return (bytes + LARGE_PAGE - 1) / LARGE_PAGE * LARGE_PAGE;
}

}  // namespace

// The mapping is made one large page longer than needed and trimmed to a large-page boundary,
// since the kernel can only back aligned 2 MiB stretches with a large page.
void* allocate_large(std::size_t bytes) {
  const std::size_t length = round_up(bytes);
  if (length < bytes || length + LARGE_PAGE < length) return nullptr;
  void* mapped = ::mmap(nullptr, length + LARGE_PAGE, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  // Offsets from the mapping, not integers turned back into pointers.
  auto* start = static_cast<char*>(mapped);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  const std::size_t lead = (LARGE_PAGE - address % LARGE_PAGE) % LARGE_PAGE;
  if (lead > 0) ::munmap(start, lead);
  // The extra page is always partly unused at the end (lead is less than a page).
  ::munmap(start + lead + length, LARGE_PAGE - lead);
  char* memory = start + lead;
  // Advice only: where large pages are switched off the mapping simply keeps small ones.
  ::madvise(memory, length, MADV_HUGEPAGE);
  return memory;
}

void release_large(void* memory, std::size_t bytes) {
  if (memory != nullptr) ::munmap(memory, round_up(bytes));
}

#else

// Elsewhere, and under AddressSanitizer (which must see every buffer to guard its edges), large
// buffers come from the ordinary heap.
void* allocate_large(std::size_t bytes) { return std::calloc(bytes, 1); }
void release_large(void* memory, std::size_t) { std::free(memory); }

#endif

}  // namespace pictaro::imaging::detail

namespace pictaro::imaging {

#if defined(PICTARO_LARGE_PAGES)

// Whole pages only: the partial pages at either end may hold other data (an allocator's
// bookkeeping, the bytes still to be read).
void release_pages(void* data, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  auto* start = static_cast<char*>(data);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  const std::size_t lead = (page - address % page) % page;
  if (bytes <= lead) return;
  const std::size_t length = (bytes - lead) / page * page;
  // Advice only: memory that cannot be given back simply stays.
  if (length > 0) ::madvise(start + lead, length, MADV_DONTNEED);
}

#else

// Under AddressSanitizer the memory is the sanitizer's to manage; elsewhere there is no portable
// way. The buffer then keeps its memory until it is freed.
void release_pages(void*, std::size_t) {}

#endif

}  // namespace pictaro::imaging
