// A two-file page for host tests: an index that loads one script.
#pragma once

#include <array>
#include <string_view>

#include "bridge/assets.h"

namespace corvix::testing {

class TestPageAssets : public bridge::Assets {
 public:
  TestPageAssets(std::string_view index_html, std::string_view page_js)
      : files_{bridge::Asset{"/index.html", "text/html; charset=utf-8", index_html},
               bridge::Asset{"/page.js", "text/javascript; charset=utf-8", page_js}} {}

  const bridge::Asset* find(std::string_view path) const override {
    if (path == "/") path = "/index.html";
    for (const bridge::Asset& asset : files_)
      if (asset.path == path) return &asset;
    return nullptr;
  }

 private:
  std::array<bridge::Asset, 2> files_;
};

}  // namespace corvix::testing
