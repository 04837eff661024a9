// Test builds only: makes the HTTP and WebSocket clients trust the
// certificates of one PEM file instead of the usual anchors.
#pragma once

#include <string>

namespace corvix::testing {

// An empty path puts the usual anchors back.
void set_test_trust_anchor(std::string pem_file);

}  // namespace corvix::testing
