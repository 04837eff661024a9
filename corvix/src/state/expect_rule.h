// One auto-response rule of a terminal tab, read from the rules that the front
// end sends with expect_set_rules. Every member may be left out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/record/record.h"
#include "core/base.h"

namespace corvix {

using Json = record::Json;

struct ExpectRule {
  std::string id;
  std::string pattern;
  std::string response;
  std::string mode = "substring";  // "wildcard" selects wildcard matching; anything else, substrings
  bool ignoreCase = false;
  bool sendEnter = true;
  bool once = true;
  bool enabled = true;
  std::uint64_t timeoutMs = 0;  // 0: no time-out

  bool operator==(const ExpectRule&) const = default;
};

// One rule from a command-argument value, as an object or an array of up to nine values.
Result<ExpectRule> expect_rule_from_json(const Json& value);
// The "rules" argument: an array of rules, kept in order; one refused rule refuses the list.
Result<std::vector<ExpectRule>> expect_rules_from_json(const Json& value);

}  // namespace corvix

namespace zembrik::record {

ZEMBRIK_RECORD(corvix::ExpectRule, (id, defaulted), (pattern, defaulted), (response, defaulted), (mode, defaulted),
               (ignoreCase, defaulted), (sendEnter, defaulted), (once, defaulted), (enabled, defaulted),
               (timeoutMs, defaulted));

}  // namespace zembrik::record
