#include "base/record/codec.h"

namespace zembrik::record {

Unexpected unexpected_of(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: return Unexpected::of_bool(value.get<bool>());
    case Json::value_t::number_unsigned: return Unexpected::of_unsigned(value.get<std::uint64_t>());
    case Json::value_t::number_integer: return Unexpected::of_signed(value.get<std::int64_t>());
    case Json::value_t::number_float: return Unexpected::of_float(value.get<double>());
    case Json::value_t::string: return Unexpected::of_string(value.get_ref<const std::string&>());
    case Json::value_t::array: return Unexpected::sequence();
    case Json::value_t::object: return Unexpected::map();
    default: return Unexpected::null();
  }
}

}  // namespace zembrik::record
