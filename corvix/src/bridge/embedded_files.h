// The front end's files as the build compiled them in: gzip-compressed bytes.
#pragma once

#include <cstddef>
#include <span>

namespace corvix::bridge {

struct EmbeddedFile {
  const char* path;  // "/index.html"
  const char* content_type;
  const unsigned char* gzip;
  std::size_t gzip_size;
  std::size_t size;  // once decompressed
};

// Empty when the program was built without its front end.
extern const std::span<const EmbeddedFile> kEmbeddedFiles;

}  // namespace corvix::bridge
