// Owner of one reply (or other malloc-ed block) that xcb hands back.
#pragma once

#include <cstdlib>

namespace platform {

template <class T>
struct XcbReply {
  T* p;
  explicit XcbReply(T* pointer) : p(pointer) {}
  ~XcbReply() { std::free(p); }
  XcbReply(const XcbReply&) = delete;
  XcbReply& operator=(const XcbReply&) = delete;
  T* operator->() const { return p; }
  explicit operator bool() const { return p != nullptr; }
};

}  // namespace platform
