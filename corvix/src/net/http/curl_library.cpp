#include "net/http/curl_library.h"

#include <initializer_list>

#include "platform/library.h"

namespace corvix::http {

namespace {

constexpr const char* kLibcurl = "libcurl.so.4";

template <class F>
Status find(F& call, const char* name) {
  auto address = platform::load_module_symbol(kLibcurl, name);
  if (!address) return address.failure();
  call = reinterpret_cast<F>(address.value());
  return {};
}

Result<CurlCalls> load() {
  CurlCalls calls{};
  for (const Status& found :
       {find(calls.global_init, "curl_global_init"), find(calls.easy_init, "curl_easy_init"),
        find(calls.easy_cleanup, "curl_easy_cleanup"), find(calls.easy_setopt, "curl_easy_setopt"),
        find(calls.easy_getinfo, "curl_easy_getinfo"), find(calls.easy_perform, "curl_easy_perform"),
        find(calls.easy_strerror, "curl_easy_strerror"), find(calls.slist_append, "curl_slist_append"),
        find(calls.slist_free_all, "curl_slist_free_all"), find(calls.strequal, "curl_strequal"),
        find(calls.free, "curl_free"), find(calls.url, "curl_url"), find(calls.url_cleanup, "curl_url_cleanup"),
        find(calls.url_get, "curl_url_get"), find(calls.url_set, "curl_url_set")})
    if (!found) return found.failure();
  return calls;
}

}  // namespace

const Result<CurlCalls>& curl_library() {
  static const Result<CurlCalls> calls = load();
  return calls;
}

}  // namespace corvix::http
