// A vector whose new elements are left as the allocator returned them, for
// buffers that are written whole before they are read: a picture's rows, a
// scaler's scratch rows. Clearing megabytes first costs about as much as
// writing them, and hides a reader of bytes nobody wrote from the
// heap-independence checks (MALLOC_PERTURB_), which would otherwise see zeros.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T>
struct DefaultInitAllocator : std::allocator<T> {
  static_assert(std::is_trivially_default_constructible_v<T>, "only for plain samples");

  template <typename U>
  struct rebind {
    using other = DefaultInitAllocator<U>;
  };

  DefaultInitAllocator() = default;
  template <typename U>
  // NOLINTNEXTLINE(google-explicit-constructor): converts as std::allocator does
  DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept {}

  // resize() and the size constructor: default-initialised, which for plain
  // samples means not written at all.
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using UninitializedVector = std::vector<T, DefaultInitAllocator<T>>;
