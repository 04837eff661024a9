#include "host/serve/output_frame.h"

namespace corvix::host {

std::optional<std::string> encode_output_frame(const bridge::OutputChunk& chunk) {
  if (chunk.id.size() > kMaxFrameIdLength) return std::nullopt;
  std::string frame;
  frame.reserve(3 + chunk.id.size() + chunk.text.size());
  frame += static_cast<char>(kOutputFrameKind);
  frame += static_cast<char>(chunk.id.size() & 0xFF);
  frame += static_cast<char>(chunk.id.size() >> 8);
  frame += chunk.id;
  frame += chunk.text;
  return frame;
}

}  // namespace corvix::host
