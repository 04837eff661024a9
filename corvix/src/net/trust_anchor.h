// Where the HTTP and WebSocket clients take their trust anchors from. The
// program users run always uses the system's store (and, for WebSocket, the
// compiled-in roots): the only way to replace them is the hook below, which
// only the test library corvix_test_trust defines and only test executables
// link. It is hidden, so nothing loaded at run time can supply it.
#pragma once

#include <string>

namespace corvix::net {

// The PEM file that replaces every trust anchor; empty: the usual anchors.
std::string trust_anchor_override();

// Defined only in test builds (corvix/tests/support/test_trust_anchor.cpp).
[[gnu::weak, gnu::visibility("hidden")]] std::string test_trust_anchor_file();

}  // namespace corvix::net
