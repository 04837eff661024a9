// Errors as values: a result holds either a value or one error, which is a
// message text and the kind of failure that callers branch on.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zembrik {

// What went wrong, as far as a caller decides on it; the text says the rest.
enum class ErrorKind {
  other,
  timed_out,     // a wait ran out of time
  refused,       // the peer turned the connection or the handshake down
  aborted,       // an established connection broke or was closed
  invalid_data,  // the peer sent something that does not parse
  not_found,     // the file or entry does not exist
  unavailable,   // the service that would do it is not there
  own_side,      // our end of a transfer failed (a local file, or the source a
                 // copy reads), not the peer; the text names which
  invalid_argument,  // the caller's input cannot be used; nothing was attempted
};

// "timed out", "connection refused", ...
constexpr std::string_view error_kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::timed_out: return "timed out";
    case ErrorKind::refused: return "connection refused";
    case ErrorKind::aborted: return "connection aborted";
    case ErrorKind::invalid_data: return "invalid data";
    case ErrorKind::not_found: return "not found";
    case ErrorKind::unavailable: return "unavailable";
    case ErrorKind::own_side: return "own side";
    case ErrorKind::invalid_argument: return "invalid argument";
    case ErrorKind::other: break;
  }
  return "other";
}

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::other;

  // "step: message", of the same kind: how an error is passed up a level.
  Error with_context(std::string_view step) const& { return Error{message, kind}.with_context(step); }
  Error with_context(std::string_view step) && {
    message.insert(0, std::string(step) + ": ");
    return std::move(*this);
  }
  // The same, where the step decides the kind.
  Error with_context(std::string_view step, ErrorKind step_kind) const {
    Error error = with_context(step);
    error.kind = step_kind;
    return error;
  }
};

template <class T>
class Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }

  // The error's message text.
  const std::string& error() const { return failure().message; }
  ErrorKind kind() const { return failure().kind; }
  // The whole error, to pass on as it is or with context.
  const Error& failure() const& { return std::get<1>(state_); }
  Error&& failure() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

// A result without a value: success, or one error.
template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return error_.message; }
  ErrorKind kind() const { return error_.kind; }
  const Error& failure() const& { return error_; }
  Error&& failure() && { return std::move(error_); }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace zembrik
