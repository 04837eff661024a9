#include "vorlink/io_error.h"

namespace vorlink {

const char* io_error_kind_name(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::timed_out: return "timed out";
    case IoErrorKind::connection_refused: return "connection refused";
    case IoErrorKind::connection_aborted: return "connection aborted";
    case IoErrorKind::invalid_data: return "invalid data";
    case IoErrorKind::other: break;
  }
  return "other";
}

}  // namespace vorlink
