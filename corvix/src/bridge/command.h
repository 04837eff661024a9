// The command table: every command the front end may call, with its kind, the
// native context it takes, its arguments (key and type, in reading order) and
// its body. A command whose body has not been built yet has none and answers
// "<command>: not available yet" once its arguments are read.
#pragma once

#include <any>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.h"
#include "bridge/call.h"
#include "base/record/record.h"
#include "core/base.h"

namespace corvix::bridge {

enum class Kind : std::uint8_t { sync, async, blocking };

// Native context that a command's handler takes from the host.
enum Context : std::uint8_t { kNoContext = 0, kApp = 1, kAppStateHolder = 2, kSharedAgent = 4 };

// An array of four i32: x, y, w, h.
using Rect = std::array<std::int32_t, 4>;

struct Param {
  std::string_view key;
  bool optional;  // "or null": a missing key and null both mean none
  Result<std::any> (*read)(const Json&);
};

template <class T>
Result<std::any> read_value(const Json& value) {
  auto read = record::from_value<T>(value);
  if (!read) return Error{read.error()};
  return std::any(std::move(read).value());
}

template <class T>
Param arg(std::string_view key) {
  return {key, false, &read_value<T>};
}
template <class T>
Param optional_arg(std::string_view key) {
  return {key, true, &read_value<T>};
}

// A command's arguments, read and checked, in its declared order.
class Args {
 public:
  Args(const Call& call, std::vector<std::any> values) : call_(call), values_(std::move(values)) {}

  template <class T>
  const T& get(std::size_t index) const {
    return std::any_cast<const T&>(values_.at(index));
  }
  template <class T>
  std::optional<T> get_optional(std::size_t index) const {
    const std::any& value = values_.at(index);
    if (!value.has_value()) return std::nullopt;
    return std::any_cast<const T&>(value);
  }
  const Call& call() const { return call_; }

 private:
  const Call& call_;
  std::vector<std::any> values_;
};

// The result as JSON text, or the failure's message.
using Body = Result<std::string> (*)(App&, const Args&);

struct Command {
  std::string_view name;
  Kind kind;
  std::uint8_t context;
  std::vector<Param> params;
  Body body;                    // null: not available yet
  std::string_view ordered_by = {};  // calls with the same value of this key run in arrival order
};

std::span<const Command> command_table();

// The command of exactly this name; null for any other name.
const Command* find_command(std::string_view name);

}  // namespace corvix::bridge
