#include "vorlink/stream_conn.h"

namespace vorlink {

zembrik::Status read_exact(StreamConn& stream, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    auto n = stream.read(buffer);
    if (!n) return std::move(n).failure();
    if (n.value() == 0) return zembrik::Error{"stream ended early", zembrik::ErrorKind::aborted};
    buffer = buffer.subspan(n.value());
  }
  return {};
}

}  // namespace vorlink
