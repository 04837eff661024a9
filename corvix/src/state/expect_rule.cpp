#include "state/expect_rule.h"

namespace corvix {

Result<ExpectRule> expect_rule_from_json(const Json& value) { return record::from_value<ExpectRule>(value); }

Result<std::vector<ExpectRule>> expect_rules_from_json(const Json& value) {
  return record::from_value<std::vector<ExpectRule>>(value);
}

}  // namespace corvix
