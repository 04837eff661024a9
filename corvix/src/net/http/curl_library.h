// libcurl, loaded at the first request: a program that never talks HTTP never
// loads it, nor the TLS, Kerberos and LDAP libraries under it.
#pragma once

#include <curl/curl.h>

#include "core/base.h"

namespace corvix::http {

struct CurlCalls {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
  decltype(&curl_strequal) strequal;
  decltype(&curl_free) free;
  decltype(&curl_url) url;
  decltype(&curl_url_cleanup) url_cleanup;
  decltype(&curl_url_get) url_get;
  decltype(&curl_url_set) url_set;
};

// Loaded once; an error when libcurl cannot be loaded.
const Result<CurlCalls>& curl_library();

// The calls, once curl_library() has succeeded.
inline const CurlCalls& curl() { return curl_library().value(); }

}  // namespace corvix::http
