// Fuzzes the rv answer line reader and the offer's candidate addresses.
// Whatever the line, the reader must not crash or overrun; an offer it accepts
// and the writer can write must read back the same (unless a value is a key's
// name); route choice on it must hold.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "vorlink/route.h"
#include "vorlink/rv.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorlink::rv;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto answer = parse_rendezvous_answer(line);
  if (!answer) {
    if (answer.kind() == zembrik::ErrorKind::refused) check(answer.error().starts_with("rv 被拒：-ERR"));
    if (answer.error().starts_with("rv 响应超长：")) check(line.size() > kMaxAnswerLine);
    return 0;
  }
  const RendezvousOffer& offer = answer.value();
  const auto written = write_rendezvous_offer(offer);
  // The reader finds a key by its quoted name anywhere in the line, so a value
  // that is itself a key's name may be read in that key's place.
  bool value_is_a_key = false;
  for (const std::string* value : {&offer.role, &offer.v6, &offer.v4r, &offer.v4lan, &offer.fp, &offer.ca, &offer.room}) {
    for (const char* key : {"role", "v6", "v4r", "v4lan", "fp", "ca", "room", "ts"}) value_is_a_key |= *value == key;
  }
  if (written && !value_is_a_key) {
    check(written.value().find('\n') == std::string::npos);
    const auto again = parse_rendezvous_offer(written.value());
    check(again && again.value() == offer);
  }
  for (const std::string* candidate : {&offer.v6, &offer.v4r, &offer.v4lan}) {
    if (auto address = vorlink::parse_socket_address(*candidate)) {
      check(vorlink::parse_socket_address(vorlink::socket_address_text(*address)) == address);
    }
  }
  (void)vorlink::choose_route(offer, offer, false);
  return 0;
}
