#pragma once

// The allocator behind pictures, whole files and other buffers of many megabytes.
//
// A 16-megapixel RGB picture is 50 MB. Taken in 4 KiB pages, its first touch costs 12,000 page
// faults, and on the virtual machines we measure on those faults cost more than decoding the
// picture did (a PNG to JPEG conversion spent 40 % of its processor time in them). Large buffers
// are therefore asked for in 2 MiB pages where the system offers them; everything else goes to
// the ordinary heap.

#include <cstddef>
#include <new>
#include <vector>

namespace pictaro::imaging {

namespace detail {

// Buffers of at least this many bytes are mapped on their own, in large pages where possible.
constexpr std::size_t LARGE_BUFFER_BYTES = std::size_t{4} << 20;

// Zero-filled memory of `bytes` (at least LARGE_BUFFER_BYTES), or nullptr when none is left.
void* allocate_large(std::size_t bytes);
void release_large(void* memory, std::size_t bytes);

}  // namespace detail

template <class T>
struct PixelAllocator {
  using value_type = T;

  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(T);
    if (bytes < detail::LARGE_BUFFER_BYTES) return static_cast<T*>(::operator new(bytes));
    void* memory = detail::allocate_large(bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }

  void deallocate(T* memory, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < detail::LARGE_BUFFER_BYTES) {
      ::operator delete(memory);
    } else {
      detail::release_large(memory, bytes);
    }
  }

  template <class U>
  bool operator==(const PixelAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using PixelVector = std::vector<T, PixelAllocator<T>>;

}  // namespace pictaro::imaging
