// The time limits of the relay tunnels, in one place so that tests can run
// them on a scaled clock.
#pragma once

#include <chrono>

namespace corvix::tunnel {

struct Timing {
  using ms = std::chrono::milliseconds;

  ms hello{10000};          // the relay's hello after the control channel's upgrade
  ms control_idle{45000};   // control channel silence before the agent's Ping
  ms dial_connect{5000};    // the loopback connect of a dial
  ms repair{11000};         // the Remote Desktop repair after a failed dial
  ms data_upgrade{10000};   // the upgrade of an agent data channel
  ms bootstrap{120000};     // the unattended enable step that a bootstrap asks for
  ms link_idle{45000};      // data channel silence: a Ping, then the link is dead
  ms relay_upgrade{30000};  // the upgrade of a controller data channel
  ms second{1000};          // one second of the agent's reconnect back-off
  ms no_credential{20000};  // the agent's retry while there is no device credential

  // Every limit times `factor` (at least 1 ms each).
  Timing scaled(double factor) const {
    Timing t = *this;
    for (ms* limit : {&t.hello, &t.control_idle, &t.dial_connect, &t.repair, &t.data_upgrade, &t.bootstrap,
                      &t.link_idle, &t.relay_upgrade, &t.second, &t.no_credential}) {
      *limit = ms(std::max<long long>(1, static_cast<long long>(static_cast<double>(limit->count()) * factor)));
    }
    return t;
  }
};

}  // namespace corvix::tunnel
