// Fuzzes the rv answer line reader and the offer's candidate addresses.
// Whatever the line, the reader must not crash or overrun; an offer it accepts
// and the writer can write must read back the same; route choice on it must
// hold.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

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
  if (const auto* error = std::get_if<RvError>(&answer)) {
    if (error->kind == RvErrorKind::Refused) check(error->detail.starts_with("-ERR"));
    if (error->kind == RvErrorKind::TooLong) check(error->length > kMaxAnswerLine);
    (void)rv_error_text(*error);
    return 0;
  }
  const RendezvousOffer& offer = std::get<RendezvousOffer>(answer);
  const auto written = write_rendezvous_offer(offer);
  if (const auto* text = std::get_if<std::string>(&written)) {
    check(text->find('\n') == std::string::npos);
    const auto again = parse_rendezvous_offer(*text);
    check(std::holds_alternative<RendezvousOffer>(again) && std::get<RendezvousOffer>(again) == offer);
  }
  for (const std::string* candidate : {&offer.v6, &offer.v4r, &offer.v4lan}) {
    if (auto address = vorlink::parse_socket_address(*candidate)) {
      check(vorlink::parse_socket_address(vorlink::socket_address_text(*address)) == address);
    }
  }
  (void)vorlink::choose_route(offer, offer, false);
  return 0;
}
