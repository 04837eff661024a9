// I/O failures that carry a category besides their text.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace vorlink {

enum class IoErrorKind { timed_out, connection_refused, connection_aborted, invalid_data, other };

struct IoError {
  IoErrorKind kind = IoErrorKind::other;
  std::string text;
};

// "timed out", "connection refused", ...
const char* io_error_kind_name(IoErrorKind kind);

// A value or an IoError.
template <class T>
class IoResult {
 public:
  IoResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  IoResult(IoError error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const IoError& error() const { return std::get<1>(state_); }

 private:
  std::variant<T, IoError> state_;
};

}  // namespace vorlink
