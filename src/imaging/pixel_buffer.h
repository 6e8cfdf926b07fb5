#pragma once

// The allocator behind pictures, whole files and other buffers of many megabytes.
//
// A 16-megapixel RGB picture is 50 MB. Taken in 4 KiB pages, its first touch costs 12,000 page
// faults, and on the virtual machines we measure on those faults cost more than decoding the
// picture did (a PNG to JPEG conversion spent 40 % of its processor time in them). Large buffers
// are therefore asked for in 2 MiB pages where the system offers them; everything else goes to
// the ordinary heap.
//
// Every buffer comes zeroed from the system, and its elements are not cleared a second time:
// a page of a picture is first touched by the decoder that fills it, and a file whose header
// promises 60 megapixels but whose data holds none takes no memory for them. The price: a
// vector that shrinks and grows again within its capacity keeps the old values instead of
// zeros, so use these for buffers that are sized once and filled.

#include <cstddef>
#include <cstdlib>
#include <new>
#include <utility>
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
  using value_type = T;  // NOLINT(readability-identifier-naming): the allocator requirements' name

  PixelAllocator() = default;
  template <class U>
  PixelAllocator(const PixelAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    if (count > std::size_t(-1) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = count * sizeof(T);
    void* memory = bytes < detail::LARGE_BUFFER_BYTES ? std::calloc(count, sizeof(T))
                                                      : detail::allocate_large(bytes);
    if (memory == nullptr) throw std::bad_alloc();
    return static_cast<T*>(memory);
  }

  void deallocate(T* memory, std::size_t count) noexcept {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < detail::LARGE_BUFFER_BYTES) {
      std::free(memory);
    } else {
      detail::release_large(memory, bytes);
    }
  }

  // The memory is zero already: a new element is left as it is (see above).
  template <class U>
  void construct(U* element) noexcept {
    ::new (static_cast<void*>(element)) U;
  }
  template <class U, class... Args>
  void construct(U* element, Args&&... args) {
    ::new (static_cast<void*>(element)) U(std::forward<Args>(args)...);
  }

  template <class U>
  bool operator==(const PixelAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using PixelVector = std::vector<T, PixelAllocator<T>>;

// Gives the memory of the whole pages inside [data, data + bytes) back to the system while the
// buffer itself stays allocated, so that a large buffer read once from front to back shrinks as
// it is read. Those bytes must never be read again: they come back as zeros, or unchanged where
// nothing can be given back.
void release_pages(void* data, std::size_t bytes);

}  // namespace pictaro::imaging
