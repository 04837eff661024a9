// A file of ours (mode 0600) with its own writer thread: write() hands the
// bytes over and returns, the writer puts them into the file in the order
// they came, as soon as it can. A terminal's reader that feeds a log or a
// recording never waits on the disk, unless the disk falls behind by
// Limits::most_pending bytes: then write() waits for room, up to
// Limits::full_wait, and past that fails (the caller stops the capture and
// says so), so a capture that cannot keep up never loses data silently.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/base.h"

namespace corvix {

class BufferedFile {
 public:
  enum class Open { append, create_new };
  struct Limits {
    std::size_t most_pending = std::size_t{4} << 20;  // bytes handed over and not yet written
    std::chrono::milliseconds full_wait{10'000};      // for room, when that many are
    std::chrono::milliseconds close_wait{5'000};      // for the writer to finish, at close
  };

  // create_new never opens an existing file (nor follows a link).
  static Result<std::unique_ptr<BufferedFile>> open(const std::filesystem::path& path, Open how, Limits limits);
  static Result<std::unique_ptr<BufferedFile>> open(const std::filesystem::path& path, Open how) {
    return open(path, how, Limits{});
  }
  // Waits up to close_wait for everything handed over to be written, then
  // closes; a writer stuck longer finishes and closes on its own (logged).
  ~BufferedFile();
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  // Fails when an earlier write failed (nothing more is taken then), or when
  // the writer made no room within full_wait.
  Status write(std::string_view bytes);
  // The same, taking the bytes: handed over while nothing waits, they reach
  // the file without a copy.
  Status write_taking(std::string&& bytes);
  // Waits up to close_wait for everything handed over to be written.
  Status flush();

  struct Shared;

 private:
  explicit BufferedFile(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
  // Waits for room for `size` more bytes, then lets `add` put them behind the
  // pending ones.
  Status hand_over(std::size_t size, const std::function<void(std::string& pending)>& add);
  std::shared_ptr<Shared> shared_;
};

}  // namespace corvix
