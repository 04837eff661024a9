// What an SSH shell tells the terminal area: the same state, output and exit
// reports as a local terminal, and the decoder that turns its bytes into text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace corvix::ssh {

class ShellListener {
 public:
  virtual ~ShellListener() = default;
  virtual void on_state(const std::string& id, std::string_view state) = 0;
  virtual void on_output(const std::string& id, const std::string& text) = 0;
  virtual void on_exit(const std::string& id, int exit_code) = 0;
  // A forward of the tab that could not be set up: "warn" or "error", and
  // what the log line says.
  virtual void on_forward_problem(const std::string& id, std::string_view level, const std::string& message) {
    static_cast<void>(id);
    static_cast<void>(level);
    static_cast<void>(message);
  }
  // Whether the page is this far behind that the channel should not be read
  // now (flow control); asked on the connection's thread, so it never blocks.
  virtual bool output_held(const std::string& id) {
    static_cast<void>(id);
    return false;
  }
  // A fresh UTF-8 decoder that carries an incomplete character into the next
  // chunk; called with an empty view and `true` at the end of the stream.
  virtual std::function<std::string(std::string_view bytes, bool end)> text_decoder() = 0;
};

}  // namespace corvix::ssh
