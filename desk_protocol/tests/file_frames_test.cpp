// The file channel's payloads and the frame reader where the relay's refusal
// comes as a message of its own.
#include "desk_protocol/file_frames.h"

#include <gtest/gtest.h>

#include "desk_protocol/channel_frame.h"

namespace desk_protocol {
namespace {

TEST(FileFrames, MetaGivesNameSizeAndTheSendersId) {
  const struct {
    const char* payload;
    bool meta;
    const char* name;
    std::uint64_t size;
    std::optional<std::uint32_t> id;
  } cases[] = {
      {"META\t7\ta.txt\t12", true, "a.txt", 12, 7},
      {"META\t4294967295\tb\t+0", true, "b", 0, 4294967295u},
      {"META\t4294967296\tc\t1", true, "c", 1, std::nullopt},  // an id beyond 32 bits names nothing
      {"META\tx\td\t18446744073709551615", true, "d", UINT64_MAX, std::nullopt},
      {"META\t1\te\t18446744073709551616", false, "", 0, std::nullopt},
      {"META\t1\tf", false, "", 0, std::nullopt},
      {"meta\t1\tg\t1", false, "", 0, std::nullopt},
  };
  for (const auto& c : cases) {
    const MetaResult got = parse_meta(c.payload);
    ASSERT_EQ(got.fields.has_value(), c.meta) << c.payload;
    if (!c.meta) continue;
    EXPECT_EQ(got.fields->name, c.name);
    EXPECT_EQ(got.fields->size, c.size);
    EXPECT_EQ(got.fields->id, c.id) << c.payload;
  }
  EXPECT_EQ(split_tabs("GET"), (std::vector<std::string_view>{"GET"}));
  EXPECT_EQ(split_tabs("PUT\t\tn\t"), (std::vector<std::string_view>{"PUT", "", "n", ""}));
}

TEST(FileFrames, WithoutARefusalLineADashIsOnlyGarbage) {
  ChannelReceiveBuffer buffer(ChannelReceiveBuffer::RefusalLine::not_looked_for);
  const auto frame = encode_channel_frame(5, std::vector<std::uint8_t>{1, 2}).value();
  const std::string dash = "-ERR no\n";
  buffer.append({reinterpret_cast<const std::uint8_t*>(dash.data()), dash.size()});
  buffer.append(frame);
  const auto taken = buffer.take();
  ASSERT_TRUE(std::holds_alternative<ChannelFrame>(taken));
  EXPECT_EQ(std::get<ChannelFrame>(taken).type, 5);
}

}  // namespace
}  // namespace desk_protocol
