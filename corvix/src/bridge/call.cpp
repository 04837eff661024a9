#include "bridge/call.h"

namespace corvix::bridge {

int http_status(Outcome outcome) {
  switch (outcome) {
    case Outcome::ok: return 200;
    case Outcome::not_found: return 404;
    case Outcome::bad_arguments: return 400;
    case Outcome::failed: return 500;
  }
  return 500;
}

}  // namespace corvix::bridge
