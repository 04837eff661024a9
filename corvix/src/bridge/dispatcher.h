// The one entry through which both hosts reach the commands: it finds the
// command by its exact name, runs it inline, on the runtime or on the
// blocking pool as its table entry says, and answers exactly once. Calls of a
// command that is ordered by a key (a terminal's input, keyed by its tab id)
// run one after another in the order of arrival.
#pragma once

#include <memory>

#include "bridge/call.h"
#include "bridge/registry.h"
#include "core/app.h"

namespace corvix::bridge {

class Dispatcher {
 public:
  Dispatcher(App& app, const CommandRegistry& commands);
  ~Dispatcher();

  // Synchronous commands have answered when this returns; the others answer
  // from the runtime's threads. An unknown name is answered as not found.
  void dispatch(Call call);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvix::bridge
