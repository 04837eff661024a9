#include "bridge/dispatcher.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <exception>
#include <mutex>
#include <unordered_map>

#include "bridge/command.h"

namespace corvix::bridge {

namespace {

using Strand = boost::asio::strand<boost::asio::thread_pool::executor_type>;

std::string as_json_string(std::string_view message) {
  return record::to_text(std::string(message), record::Style::compact);
}

std::string argument_failure(const Command& command, const Param& param, std::string_view reason) {
  return "command `" + std::string(command.name) + "`: argument `" + std::string(param.key) + "`: " + std::string(reason);
}

// The command's arguments in declared order (none for an optional one that is
// missing or null), or the message of the first that cannot be read.
Result<std::vector<std::any>> read_arguments(const Command& command, const Call& call) {
  std::vector<std::any> values;
  values.reserve(command.params.size());
  const Json* object = nullptr;
  if (const auto* json = std::get_if<Json>(&call.payload); json && json->is_object()) object = json;
  for (const Param& param : command.params) {
    if (std::holds_alternative<RawBytes>(call.payload))
      return Error{argument_failure(command, param, "expected a value but the call carried a bytes payload")};
    const Json* value = nullptr;
    if (object) {
      const auto found = object->find(param.key);
      if (found != object->end()) value = &*found;
    }
    if (!value || (param.optional && value->is_null())) {
      if (!param.optional) return Error{argument_failure(command, param, "missing required key")};
      values.emplace_back();
      continue;
    }
    auto read = param.read(*value);
    if (!read) return Error{argument_failure(command, param, read.error())};
    values.push_back(std::move(read).value());
  }
  return values;
}

// Reads the arguments, runs the body and answers, exactly once.
void run(App& app, const Command& command, const Call& call) {
  auto arguments = read_arguments(command, call);
  if (!arguments) return call.reply(Answer{Outcome::bad_arguments, as_json_string(arguments.error())});
  if (!command.body) return call.reply(Answer{Outcome::failed, as_json_string(std::string(command.name) + ": not available yet")});
  Result<std::string> result = Error{""};
  try {
    result = command.body(app, Args(call, std::move(arguments).value()));
  } catch (const std::exception& e) {
    result = Error{std::string(command.name) + ": " + e.what()};
  }
  if (result) return call.reply(Answer{Outcome::ok, std::move(result).value()});
  call.reply(Answer{Outcome::failed, as_json_string(result.error())});
}

std::string ordering_key(const Command& command, const Call& call) {
  const auto* json = std::get_if<Json>(&call.payload);
  if (!json || !json->is_object()) return {};
  const auto found = json->find(command.ordered_by);
  return found != json->end() && found->is_string() ? found->template get<std::string>() : std::string();
}

}  // namespace

struct Dispatcher::Impl {
  explicit Impl(App& a) : app(a) {}

  App& app;
  std::mutex mutex;
  std::unordered_map<std::string, Strand> strands;  // one per key that orders calls

  Strand& strand_for(const std::string& key) {
    std::lock_guard lock(mutex);
    auto found = strands.find(key);
    if (found == strands.end()) found = strands.emplace(key, boost::asio::make_strand(app.runtime())).first;
    return found->second;
  }
};

Dispatcher::Dispatcher(App& app) : impl_(std::make_unique<Impl>(app)) {}
Dispatcher::~Dispatcher() = default;

void Dispatcher::dispatch(Call call) {
  const Command* command = find_command(call.command);
  if (!command) return call.reply(Answer{Outcome::not_found, as_json_string("command `" + call.command + "` not found")});
  if (command->kind == Kind::sync) return run(impl_->app, *command, call);

  App& app = impl_->app;
  const std::string key = command->ordered_by.empty() ? std::string() : ordering_key(*command, call);
  auto task = [&app, command, call = std::move(call)] { run(app, *command, call); };
  if (!command->ordered_by.empty()) {
    boost::asio::post(impl_->strand_for(key), std::move(task));
  } else if (command->kind == Kind::blocking) {
    boost::asio::post(app.blocking_pool(), std::move(task));
  } else {
    boost::asio::post(app.runtime(), std::move(task));
  }
}

}  // namespace corvix::bridge
