// A file of ours (mode 0600) written through an 8192-byte buffer: data reaches
// the file when the buffer fills, on flush() and when it is closed.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "core/base.h"

namespace corvix {

class BufferedFile {
 public:
  static constexpr std::size_t kBufferSize = 8192;
  enum class Open { append, create_new };

  // create_new never opens an existing file (nor follows a link).
  static Result<std::unique_ptr<BufferedFile>> open(const std::filesystem::path& path, Open how);
  ~BufferedFile();  // flushes, errors ignored
  BufferedFile(const BufferedFile&) = delete;
  BufferedFile& operator=(const BufferedFile&) = delete;

  Status write(std::string_view bytes);
  Status flush();

 private:
  explicit BufferedFile(int fd) : fd_(fd) {}
  Status write_through(std::string_view bytes);
  int fd_;
  std::string buffer_;
};

}  // namespace corvix
