// One command that the front end may call: its name, how the dispatcher runs
// it, its argument record and its body. Each area declares its own commands
// in a table of its own (its commands.cpp); the program joins the tables into
// one at start.
//
// A body takes the service it needs (S::of(app); App itself for the few that
// steer the program) and its arguments as one record read by the record
// engine:
//
//   struct TerminalResize { std::string tabId; std::uint16_t cols; std::uint16_t rows; };
//   CommandResult terminal_resize(TerminalServices&, const TerminalResize&);
//   command<&terminal_resize, void>("terminal_resize", Kind::async, {.ordered_by = "tabId"})
//
// The second parameter names what the body's JSON answers, as the contract
// types it: a codec type (a described record, a list of them, a string, a
// number…), `void` for null, `ServiceAnswer` for an online service's answer
// passed on as it came, a type with a static `shape()` for an answer that no
// codec type writes, or `Json` for plain JSON of no fixed shape.
//
// A body that must not hold its thread for a long wait (a sign-in that waits
// for the user) takes a `Later` as well and answers through it, once, from any
// thread; it returns as soon as the work is handed on:
//
//   void terminal_create(TerminalServices&, const TerminalCreate&, Later);
//
// Optional members (std::optional) accept a missing key and null alike.
#pragma once

#include <exception>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/record/record.h"
#include "base/record/shape.h"
#include "core/base.h"
#include "bridge/call.h"
#include "core/app.h"

namespace corvix::bridge {

enum class Kind : std::uint8_t { sync, async, blocking };

// The kind's name as the command tables spell it.
constexpr std::string_view kind_name(Kind kind) {
  switch (kind) {
    case Kind::sync: return "sync";
    case Kind::async: return "async";
    case Kind::blocking: return "blocking";
  }
  return "async";
}

// What a body answers: the result as JSON text, or the failure's message.
using CommandResult = Result<std::string>;

// The answer of a body that answers later; call it exactly once.
using Later = std::function<void(CommandResult)>;

// One argument as the command contract lists it.
struct ArgumentInfo {
  std::string name;
  std::string type;
  bool optional;
};

struct Options {
  std::string_view ordered_by = {};  // calls with the same value of this key run in arrival order
  bool waits_on_peer = false;        // runs in its tab's room of peer calls (PeerRooms), apart from quick commands
  bool ends_tab_calls = false;       // ends the peer calls of the tab named by its `tabId` first
  bool in_place = false;             // touches memory only, never waits: runs on the delivering thread
};

// A call that waits on a server or service.
inline constexpr Options kWaitsOnPeer{.waits_on_peer = true};
// A body that only reads or updates memory under a short lock: handing it to
// a pool would cost more than running it.
inline constexpr Options kInPlace{.in_place = true};

struct Command {
  std::string_view name;
  Kind kind;
  Options options;
  bool raw;  // the body takes the call itself: raw bytes and headers
  // Runs the body; the call's reply is called once, now or later.
  void (*run)(const Command&, App&, const Call&);
  std::vector<ArgumentInfo> (*arguments)();
  const record::Shape& (*argument_record)();  // the arguments' record (null for none or raw)
  const record::Shape& (*result)();           // what the answer's JSON holds
};

// An online service's JSON answer that a body passes on unchanged: an object
// whose members the service defines.
struct ServiceAnswer {
  static const record::Shape& shape();
};

// What a body's declared answer R holds.
template <class R>
const record::Shape& result_shape() {
  if constexpr (requires { R::shape(); }) {
    return R::shape();
  } else {
    return record::shape_of<R>();
  }
}

// A body's answer helpers: a value as compact JSON, null or the failure, a
// result written by `write` or its failure.
template <class T>
std::string to_json(const T& value) {
  return record::to_text(value, record::Style::compact);
}
inline CommandResult null_or_error(const Status& status) {
  if (!status) return status.failure();
  return std::string("null");
}
template <class T, class Write>
CommandResult written(const Result<T>& result, Write write) {
  if (!result) return result.failure();
  return write(result.value());
}

// The error texts of argument reading.
std::string argument_failure(std::string_view command, std::string_view key, std::string_view reason);
Answer failed(std::string_view message);
Answer bad_arguments(std::string_view message);
Answer not_found(std::string_view message);
Answer answer_of(const CommandResult& result);

// The members of the argument record A, checked in declaration order; the
// first that cannot be read gives the message.
template <record::Described A>
Result<A> read_arguments(std::string_view command, const Call& call) {
  A out{};
  const Json* object = nullptr;
  if (const auto* json = std::get_if<Json>(&call.payload); json && json->is_object()) object = json;
  for (const auto& field : record::Describe<A>::fields) {
    const bool optional = field.presence == record::Presence::optional;
    if (std::holds_alternative<RawBytes>(call.payload))
      return Error{argument_failure(command, field.name, "expected a value but the call carried a bytes payload")};
    const Json* value = nullptr;
    if (object) {
      const auto found = object->find(field.name);
      if (found != object->end()) value = &*found;
    }
    if (!value || (optional && value->is_null())) {
      if (!optional) return Error{argument_failure(command, field.name, "missing required key")};
      continue;
    }
    std::string error;
    if (!field.read_inspected(*value, out, error)) return Error{argument_failure(command, field.name, error)};
  }
  return out;
}

template <class A>
std::vector<ArgumentInfo> argument_infos() {
  std::vector<ArgumentInfo> infos;
  if constexpr (!std::is_void_v<A>) {
    for (const auto& field : record::Describe<A>::fields)
      infos.push_back({std::string(field.name), field.type_name(), field.presence == record::Presence::optional});
  }
  return infos;
}

template <class S>
S& service_of(App& app) {
  if constexpr (std::is_same_v<S, App>) {
    return app;
  } else {
    return S::of(app);
  }
}

// What a body's signature says it takes.
template <class F>
struct BodyOf;
template <>
struct BodyOf<CommandResult (*)()> {
  using Service = void;
  using Arguments = void;
  static CommandResult call(CommandResult (*body)(), App&, const void*) { return body(); }
};
template <class A>
struct BodyOf<CommandResult (*)(const A&)> {
  using Service = void;
  using Arguments = A;
  static CommandResult call(CommandResult (*body)(const A&), App&, const A& args) { return body(args); }
};
template <class S>
struct BodyOf<CommandResult (*)(S&)> {
  using Service = S;
  using Arguments = void;
  static CommandResult call(CommandResult (*body)(S&), App& app, const void*) { return body(service_of<S>(app)); }
};
template <class S, class A>
struct BodyOf<CommandResult (*)(S&, const A&)> {
  using Service = S;
  using Arguments = A;
  static CommandResult call(CommandResult (*body)(S&, const A&), App& app, const A& args) {
    return body(service_of<S>(app), args);
  }
};

template <class S, class A>
struct BodyOf<void (*)(S&, const A&, Later)> {
  using Service = S;
  using Arguments = A;
  static constexpr bool later = true;
  static void call(void (*body)(S&, const A&, Later), App& app, const A& args, Later done) {
    body(service_of<S>(app), args, std::move(done));
  }
};

template <class Of>
concept AnswersLater = requires { Of::later; };

template <auto Body>
Answer answer_now(const Command& self, App& app, const Call& call) {
  using Of = BodyOf<decltype(Body)>;
  using A = typename Of::Arguments;
  try {
    if constexpr (std::is_same_v<A, Call>) {
      return answer_of(Of::call(Body, app, call));
    } else if constexpr (std::is_void_v<A>) {
      return answer_of(Of::call(Body, app, nullptr));
    } else {
      const auto args = read_arguments<A>(self.name, call);
      if (!args) return bad_arguments(args.error());
      return answer_of(Of::call(Body, app, args.value()));
    }
  } catch (const std::exception& e) {
    return failed(std::string(self.name) + ": " + e.what());
  }
}

template <auto Body>
void run_body(const Command& self, App& app, const Call& call) {
  using Of = BodyOf<decltype(Body)>;
  if constexpr (AnswersLater<Of>) {
    const auto args = read_arguments<typename Of::Arguments>(self.name, call);
    if (!args) return call.reply(bad_arguments(args.error()));
    try {
      Of::call(Body, app, args.value(), [reply = call.reply](const CommandResult& result) { reply(answer_of(result)); });
    } catch (const std::exception& e) {
      call.reply(failed(std::string(self.name) + ": " + e.what()));
    }
  } else {
    call.reply(answer_now<Body>(self, app, call));
  }
}

template <auto Body, class R>
Command command(std::string_view name, Kind kind, Options options = {}) {
  using A = typename BodyOf<decltype(Body)>::Arguments;
  constexpr bool raw = std::is_same_v<A, Call>;
  using Read = std::conditional_t<raw, void, A>;
  return {name, kind, options, raw, &run_body<Body>, &argument_infos<Read>, &record::shape_of<Read>, &result_shape<R>};
}

using CommandTable = std::vector<Command>;

}  // namespace corvix::bridge
