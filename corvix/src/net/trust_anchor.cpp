#include "net/trust_anchor.h"

namespace corvix::net {

std::string trust_anchor_override() { return test_trust_anchor_file ? test_trust_anchor_file() : std::string(); }

}  // namespace corvix::net
