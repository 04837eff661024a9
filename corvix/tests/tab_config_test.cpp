#include <gtest/gtest.h>
#include "tab_config.h"
TEST(Smoke, Reads) {
  auto r = corvix::tab_config_from_json_text(R"({"id":"a","name":"b"})");
  ASSERT_TRUE(r.ok()) << r.error();
}
