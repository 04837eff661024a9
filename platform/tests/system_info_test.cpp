#include "platform/system_info.h"

#include <gtest/gtest.h>

namespace {

TEST(SystemInfo, DistributionNameFromOsRelease) {
  const struct {
    const char* text;
    const char* name;
  } cases[] = {
      {"NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nVERSION=\"12 (bookworm)\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"# comment\nNAME=Fedora\nVERSION='39 (Workstation)'\n", "Fedora 39 (Workstation)"},
      {"NAME=\"A \\\"quoted\\\" name\"", "A \"quoted\" name"},
      {"PRETTY_NAME=\"\"\nNAME=Arch\n", "Arch"},
      {"ID=debian\n", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::distribution_name(c.text), c.name) << c.text;
}

TEST(SystemInfo, DescriptionNamesTheKernel) {
  EXPECT_NE(platform::os_description().find("Linux "), std::string::npos) << platform::os_description();
}

}  // namespace
