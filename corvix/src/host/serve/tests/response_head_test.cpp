// The answers' heads, byte for byte what Beast's serializer writes for the
// same response.
#include <gtest/gtest.h>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <sstream>
#include <string>
#include <vector>

#include "host/serve/response_head.h"

namespace corvix::host {
namespace {

namespace http = boost::beast::http;

// Beast's bytes for the response, without its body.
std::string beast_head(const ResponseHead& head, const std::string& body) {
  http::response<http::string_body> response;
  for (const HeaderField& field : head.extra) response.set(field.name, field.value);
  response.result(head.status);
  response.version(head.version);
  response.set(http::field::content_type, head.content_type);
  response.body() = body;
  response.keep_alive(head.keep_alive);
  response.prepare_payload();
  std::ostringstream out;
  out << response;
  const std::string whole = out.str();
  return whole.substr(0, whole.size() - body.size());
}

TEST(ResponseHead, WritesWhatBeastWritesForEveryAnswerTheHostGives) {
  const HeaderField asset_fields[] = {{"Content-Security-Policy", "default-src 'self'"}, {"Cache-Control", "no-cache"}};
  struct Case {
    unsigned status;
    unsigned version;
    bool keep_alive;
    std::string body;
    std::span<const HeaderField> extra;
  };
  const std::vector<Case> cases = {
      {200, 11, true, "\"1.0.415\"", {}},
      {200, 11, false, "{}", {}},
      {200, 10, true, "null", {}},
      {200, 10, false, "null", {}},
      {400, 11, true, "\"request body is not JSON\"", {}},
      {401, 11, true, "\"missing or wrong token\"", {}},
      {404, 11, false, "", {}},
      {413, 11, false, "\"request body too large\"", {}},
      {431, 10, false, "\"request header too large\"", {}},
      {500, 11, true, std::string(70'000, 'x'), {}},
      {200, 11, true, "<!doctype html>", asset_fields},
      {200, 10, false, "body{}", asset_fields},
  };
  std::string out = "left over from the answer before, longer than some heads";
  for (const Case& c : cases) {
    const ResponseHead head{c.status, c.version, "application/json", c.body.size(), c.keep_alive, c.extra};
    write_response_head(head, out);
    EXPECT_EQ(out, beast_head(head, c.body)) << c.status << " HTTP/" << c.version << " keep-alive " << c.keep_alive;
  }
}

}  // namespace
}  // namespace corvix::host
