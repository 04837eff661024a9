// Running script in a web view's page from a test, pumping the main loop.
#pragma once

#include <webkit2/webkit2.h>

#include <chrono>
#include <memory>
#include <string>

#include "main_loop.h"

namespace corvix::testing {

// Runs `body` as an async function in the page's main frame: the JSON of its
// result, or "error: <message>".
// Takes away the host's two guards that keep a view on our origin (its policy
// handler and its address watch, both without user data), as a foreign page
// that got in anyway would find them; the number taken away.
inline guint drop_origin_guards(WebKitWebView* view) {
  const guint policy = g_signal_handlers_disconnect_matched(
      view, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA), g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW),
      0, nullptr, nullptr, nullptr);
  const guint address = g_signal_handlers_disconnect_matched(
      view, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DETAIL | G_SIGNAL_MATCH_DATA),
      g_signal_lookup("notify", G_TYPE_OBJECT), g_quark_from_static_string("uri"), nullptr, nullptr, nullptr);
  return policy + address;
}

inline std::string run_js(WebKitWebView* view, const std::string& body,
                          std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  struct Completion {
    bool done = false;
    std::string text;
  };
  auto completion = std::make_shared<Completion>();
  webkit_web_view_call_async_javascript_function(
      view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Completion>> finished(static_cast<std::shared_ptr<Completion>*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (error) {
          (*finished)->text = std::string("error: ") + error->message;
          g_error_free(error);
        } else {
          char* json = jsc_value_to_json(value, 0);
          (*finished)->text = json ? json : "undefined";
          g_free(json);
          g_object_unref(value);
        }
        (*finished)->done = true;
      },
      new std::shared_ptr<Completion>(completion));
  if (!pump_until([&] { return completion->done; }, limit)) return "error: timed out";
  return completion->text;
}

// Polls with short calls: a call made while the view swaps its web process may never answer.
inline bool wait_ready(WebKitWebView* view, const std::string& condition = "window.pageReady === true",
                       std::chrono::milliseconds limit = std::chrono::seconds(15)) {
  const std::string probe = "return document.readyState === 'complete' && " + condition;
  return pump_until([&] { return run_js(view, probe, std::chrono::seconds(1)) == "true"; }, limit);
}

}  // namespace corvix::testing
