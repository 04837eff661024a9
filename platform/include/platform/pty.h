// Pseudo terminals: a program started on a new terminal of a given size, its
// input and output streams, size changes and the end of its process group.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/result.h"

namespace platform {

struct PtySize {
  std::uint16_t cols = 80;
  std::uint16_t rows = 24;
};

struct PtyCommand {
  std::string program;
  std::vector<std::string> arguments;
  std::optional<std::filesystem::path> cwd;  // none: the program's own current folder
  // Set on top of the inherited environment, in order; later pairs win.
  std::vector<std::pair<std::string, std::string>> environment;
};

// The started program. Shared by the session (which may kill it) and the
// output reader (which waits for its end).
class PtyChild {
 public:
  virtual ~PtyChild() = default;
  // Kills the program's whole process group; nothing once it has been reaped.
  virtual void kill() = 0;
  // Waits at most `limit` for the program to end and reaps it: its exit
  // status, or 128 + the signal's number when a signal ended it; none while it
  // still runs.
  virtual std::optional<int> wait(std::chrono::milliseconds limit) = 0;
};

// The terminal's output stream. read() and stop() may be called from different threads.
class PtyReader {
 public:
  virtual ~PtyReader() = default;
  // Up to `size` bytes; 0 once the terminal has closed (every holder of its
  // other side has ended) or after stop().
  virtual Result<std::size_t> read(char* buffer, std::size_t size) = 0;
  // As read(), but only what the terminal holds now: none, without waiting,
  // when its program has written nothing more.
  virtual Result<std::optional<std::size_t>> read_ready(char* buffer, std::size_t size) = 0;
  // Ends a pending and every later read with 0.
  virtual void stop() = 0;
};

// The terminal's input side: writes reach the program as typed input. Each
// member may be called from any thread.
class PtyMaster {
 public:
  virtual ~PtyMaster() = default;
  // Waits while the terminal takes no more input, until every byte is written
  // or cancel() is called.
  virtual Status write_all(std::string_view bytes) = 0;
  // Ends a pending and every later write_all with an error.
  virtual void cancel() = 0;
  virtual Status resize(PtySize size) = 0;
  // Whether the terminal's line discipline reads whole lines with echo turned
  // off, as it does while a program reads a password (full-screen programs
  // turn echo off too, but read raw keys).
  virtual Result<bool> reads_hidden_lines() = 0;
};

struct PtyProcess {
  std::unique_ptr<PtyMaster> master;
  std::unique_ptr<PtyReader> reader;
  std::shared_ptr<PtyChild> child;
};

// Opens a terminal of the size and starts the command in it as the leader of
// a new session. Both sides of the terminal are close-on-exec, so no other
// child inherits them. The failure names its step: "openpty failed: ",
// "take_writer failed: ", "try_clone_reader failed: " or "spawn failed: ",
// followed by the system's message; nothing is left running after a failure.
Result<PtyProcess> pty_start(const PtyCommand& command, PtySize size);

}  // namespace platform
