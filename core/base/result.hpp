#pragma once

#include <expected>
#include <string_view>
#include <type_traits>
#include <utility>

#include "core/base/error.hpp"

namespace vorn {

// Every fallible core operation answers with its value or the one error type. A result can't be dropped unread:
// a failure that truly doesn't matter is dropped with `ignore_failure`, which says why.
template <class T>
class [[nodiscard]] Result : public std::expected<T, CoreError> {
  using Base = std::expected<T, CoreError>;

 public:
  using Base::Base;
  Result() = default;
  Result(Base other) : Base(std::move(other)) {}
};

// Drops the outcome of an operation whose failure changes nothing for the caller (a best-effort clean-up, a
// second attempt that follows anyway). `why` names the reason where the call is, for the reader; it isn't kept.
template <class R>
void ignore_failure(R&& result, std::string_view why) {
  static_cast<void>(result);
  static_cast<void>(why);
}

namespace detail {

// The value moved out of a result that holds one; nothing for a void result.
template <class Expected>
auto take_value(Expected&& result) {
  if constexpr (std::is_void_v<typename std::remove_cvref_t<Expected>::value_type>) {
    return;
  } else {
    return std::move(*result);
  }
}

}  // namespace detail

}  // namespace vorn

// Takes the value of a Result (or of another std::expected) or returns its error from the enclosing function:
//
//   auto size = VORN_TRY(os::file_size_of(path));
//   VORN_TRY(os::write_whole_file(path, text));
//
// It is a statement expression (a GCC and Clang extension) so that it can stand where the value is used.
#define VORN_TRY(...) VORN_TRY_NAMED_(VORN_TRY_CONCAT_(vorn_try_result_, __COUNTER__), __VA_ARGS__)
#define VORN_TRY_CONCAT_(a, b) VORN_TRY_CONCAT2_(a, b)
#define VORN_TRY_CONCAT2_(a, b) a##b
#define VORN_TRY_NAMED_(name, ...)                              \
  __extension__({                                               \
    auto&& name = (__VA_ARGS__);                                \
    if (!name) return std::unexpected(std::move(name).error()); \
    ::vorn::detail::take_value(std::move(name));                \
  })
