// Report mode ("--report URL"): the session's counters posted as one JSON
// object every second, and a fixed probe of eight input commands four seconds
// after the start. Only behind that switch, and the report goes only to the
// configured service host, over https (or plain http to loopback).
#pragma once

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <string>

#include "core/base.h"
#include "decode/decode_stats.h"
#include "session/stop_signal.h"
#include "viewer_stats.h"
#include "window/input_queue.h"

namespace corvix::viewer::session {

struct ReportLinks {
  std::string url;
  std::string allowed_host;
  std::shared_ptr<ViewerStats> stats;
  std::shared_ptr<DecodeStats> decode;
  std::shared_ptr<StopSignal> stop;
};

// Whether `url` may receive the report.
Status check_report_url(const std::string& url, const std::string& allowed_host);
// The report's JSON object, keys in byte order.
std::string stats_report_json(const ViewerStats& stats, const DecodeStats& decode);

boost::asio::awaitable<void> run_stats_report(ReportLinks links);
boost::asio::awaitable<void> run_input_probe(std::shared_ptr<InputQueue> commands, std::shared_ptr<StopSignal> stop);

}  // namespace corvix::viewer::session
