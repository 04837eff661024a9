#include "session/access_unit.h"

namespace quenlo::session {

namespace {

bool is_slice_type(std::uint8_t type, desk_protocol::VideoCodec codec) {
  if (codec == desk_protocol::VideoCodec::hevc) return type <= 31;
  return type >= 1 && type <= 5;
}

}  // namespace

AccessUnitFacts scan_access_unit(const AccessUnit& unit, desk_protocol::VideoCodec codec) {
  AccessUnitFacts facts;
  for (const Packet& buffer : unit) {
    facts.bytes += buffer.size();
    for (const auto& nal : desk_protocol::split_nal_units(buffer, codec)) {
      if (nal.type < facts.type_counts.size()) ++facts.type_counts[nal.type];
      if (is_slice_type(nal.type, codec)) facts.has_slice = true;
      if (desk_protocol::is_random_access_type(nal.type, codec)) facts.has_keyframe = true;
    }
  }
  return facts;
}

void close_access_unit(AccessUnit& unit, desk_protocol::VideoCodec codec) {
  if (codec != desk_protocol::VideoCodec::h264) return;
  unit.emplace_back(desk_protocol::kH264ClosingDelimiter.begin(), desk_protocol::kH264ClosingDelimiter.end());
}

}  // namespace quenlo::session
