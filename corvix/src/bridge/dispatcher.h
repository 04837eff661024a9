// The one entry through which both hosts reach the commands: it finds the
// command by its exact name and answers exactly once. Bodies run off the
// caller's thread (a host's network or window thread): synchronous and
// blocking bodies, which may touch files, processes or the session bus, run on
// the blocking pool; asynchronous ones on the runtime. Only a body that touches
// memory alone (Options::in_place, such as app_version) runs on the caller's
// thread. Calls of a command that is ordered by a key (a terminal's input,
// keyed by its tab id) run one after another in the order of arrival. Calls
// that wait on a peer run in their tab's room (PeerRooms), never on the pools
// that quick commands need; a command that ends a tab (terminal_destroy) ends
// that tab's calls first.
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

  // Returns at once; the answer comes from a pool thread. An unknown name is
  // answered as not found, on the calling thread.
  void dispatch(Call call);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace corvix::bridge
