#include "vorlink/stream_conn.h"

namespace vorlink {

IoResult<bool> read_exact(StreamConn& stream, std::span<std::uint8_t> buffer) {
  while (!buffer.empty()) {
    auto n = stream.read(buffer);
    if (!n) return n.error();
    if (n.value() == 0) return IoError{IoErrorKind::connection_aborted, "stream ended early"};
    buffer = buffer.subspan(n.value());
  }
  return true;
}

}  // namespace vorlink
