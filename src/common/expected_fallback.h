#pragma once

// A minimal stand-in for std::expected, used only where the standard library lacks it (the
// clang build that compiles the fuzz targets). It offers the subset the project uses.

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

// The names and overloads are std::expected's own, so that code written for it compiles here.
// NOLINTBEGIN(readability-identifier-naming, bugprone-forwarding-reference-overload)
// clang-format 14 runs requires-clauses into one unreadable line.
// clang-format off
namespace pictaro::fallback {

template <class E>
class unexpected {
 public:
  explicit unexpected(E error) : error_(std::move(error)) {}
  const E& error() const& { return error_; }
  E& error() & { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <class T, class E>
class expected {
 public:
  using value_type = T;
  using error_type = E;

  expected() requires std::is_default_constructible_v<T> : state_(std::in_place_index<0>) {}
  template <class U = T>
    requires std::is_constructible_v<T, U&&> &&
             (!std::is_same_v<std::remove_cvref_t<U>, expected>) &&
             (!std::is_same_v<std::remove_cvref_t<U>, unexpected<E>>)
  expected(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  template <class G>
  expected(const unexpected<G>& error) : state_(std::in_place_index<1>, error.error()) {}
  template <class G>
  expected(unexpected<G>&& error) : state_(std::in_place_index<1>, std::move(error).error()) {}
  // A result with another error type whose errors convert to this one's.
  template <class U, class G>
    requires (!std::is_same_v<expected<U, G>, expected>) && std::is_constructible_v<T, U&&> &&
             std::is_constructible_v<E, G&&>
  expected(expected<U, G>&& other)
      : state_(other.has_value() ? std::variant<T, E>(std::in_place_index<0>, std::move(*other))
                                 : std::variant<T, E>(std::in_place_index<1>,
                                                      std::move(other.error()))) {}

  bool has_value() const { return state_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(state_); }
  const E& error() const& { return std::get<1>(state_); }
  E&& error() && { return std::get<1>(std::move(state_)); }

  template <class U>
  T value_or(U&& other) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(other));
  }

 private:
  std::variant<T, E> state_;
};

template <class E>
class expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  expected() = default;
  template <class G>
  expected(const unexpected<G>& error) : error_(error.error()), failed_(true) {}
  template <class G>
  expected(unexpected<G>&& error) : error_(std::move(error).error()), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  void value() const { assert(!failed_); }
  void operator*() const {}

  E& error() & { return error_; }
  const E& error() const& { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_{};
  bool failed_ = false;
};

}  // namespace pictaro::fallback
// clang-format on
// NOLINTEND(readability-identifier-naming, bugprone-forwarding-reference-overload)
