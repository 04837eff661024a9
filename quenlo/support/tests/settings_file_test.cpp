#include "support/settings_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "support/decimal.h"
#include "tests/support/temp_folder.h"

namespace quenlo::support {
namespace {

using Lines = std::vector<std::pair<std::string, std::string>>;

Lines pairs(const std::vector<SettingLine>& lines) {
  Lines out;
  for (const auto& line : lines) out.emplace_back(line.key, line.value);
  return out;
}

TEST(SettingsGrammar, CutsTrimsAndSkipsLines) {
  const struct {
    const char* text;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"qp=30", {{"qp", "30"}}},
      {"  qp  =  30  \r\n", {{"qp", "30"}}},
      {"\tgop_sec\t=\t5\t", {{"gop_sec", "5"}}},
      {"# qp=30\n  #qp=31\nqp=32", {{"qp", "32"}}},
      {"qp: 30\nQP=31\n", {{"QP", "31"}}},
      {"no equals sign\n\n\r\nqvs=1", {{"qvs", "1"}}},
      {"key = a = b\n", {{"key", "a = b"}}},
      {"=orphan\nempty=\n", {{"", "orphan"}, {"empty", ""}}},
      {"a=1\r\nb=2\r\n", {{"a", "1"}, {"b", "2"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(pairs(parse_settings(c.text)), c.lines) << c.text;
}

TEST(SettingsGrammar, NumbersAreUnsigned32BitDecimals) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> number;
  } cases[] = {
      {"0", 0u},          {"+7", 7u},        {"007", 7u},      {"4294967295", 4294967295u},
      {"4294967296", {}}, {"", {}},          {"+", {}},        {"-", {}},
      {"-1", {}},         {"1 2", {}},       {"12a", {}},      {"++1", {}},
      {"0x10", {}},       {"99999999999999999999", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_u32(c.text), c.number) << c.text;
}

class EncoderSettingsTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kSaved = 1'700'000'000;

  void write(const std::string& text, std::int64_t modified = kSaved) {
    std::ofstream(file_, std::ios::binary | std::ios::trunc) << text;
    const timespec times[2] = {{modified, 0}, {modified, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_.c_str(), times, 0), 0);
  }

  zembrik::testing::TempFolder folder_;
  std::filesystem::path file_ = folder_.path() / kEncoderSettingsName;
  std::vector<std::string> logged_;
  std::int64_t now_ = kSaved + 60;
  EncoderSettings settings_{file_, [this](std::string_view m) { logged_.emplace_back(m); }, [this] { return now_; }};
};

TEST_F(EncoderSettingsTest, RateIsClampedAndTheLastLineDecides) {
  const struct {
    const char* text;
    RateConfig rate;
  } cases[] = {
      {"bitrate_kbps=0", {400'000, 20}},
      {"bitrate_kbps=5000", {5'000'000, 20}},
      {"bitrate_kbps=12001", {12'000'000, 20}},
      {"bitrate_kbps=4294968", {12'000'000, 20}},
      {"bitrate_kbps=-5", {3'000'000, 20}},
      {"bitrate_kbps=+800", {800'000, 20}},
      {"gop_sec=0", {3'000'000, 2}},
      {"gop_sec=1", {3'000'000, 2}},
      {"gop_sec=2", {3'000'000, 2}},
      {"gop_sec=500", {3'000'000, 120}},
      {"bitrate_kbps=1000\nbitrate_kbps=2000", {2'000'000, 20}},
      {"bitrate_kbps=1000\nbitrate_kbps=lots", {3'000'000, 20}},
      {"gop_sec=10\ngop_sec=30\n# gop_sec=40", {3'000'000, 30}},
      {"BITRATE_KBPS=1000\nbitrate_kbps: 1000", {3'000'000, 20}},
  };
  for (const auto& c : cases) {
    write(c.text);
    EXPECT_EQ(settings_.rate(), c.rate) << c.text;
  }
}

TEST_F(EncoderSettingsTest, TheFirstRateAndQpCallsReportAndNoLaterOne) {
  const std::filesystem::path missing = folder_.path() / "absent" / std::string(kEncoderSettingsName);
  EncoderSettings absent(missing, [this](std::string_view m) { logged_.emplace_back(m); }, [this] { return now_; });
  absent.rate();
  absent.rate();
  absent.qp();
  absent.qp();
  ASSERT_EQ(logged_.size(), 2u);
  EXPECT_EQ(logged_[0], "编码器参数：没有 _proto_enc.txt → GOP 20 秒 / 目标码率 3000 kbps（写这个文件可现场调，不用重编）");
  EXPECT_EQ(logged_[1], "编码器 QP：不设（_proto_enc.txt 里没有合法的 qp=1..51 ⇒ 沿用编码器默认）");

  logged_.clear();
  write("nonsense\nqp=20");
  settings_.rate();
  settings_.qp();
  write("gop_sec=8\nbitrate_kbps=1500");
  settings_.rate();
  ASSERT_EQ(logged_.size(), 2u);
  EXPECT_EQ(logged_[0],
            "编码器参数：!! _proto_enc.txt 里的内容认不出来（要写 bitrate_kbps=<整数> 与/或 gop_sec=<整数>）→ 退回默认 GOP 20 秒 / "
            "3000 kbps");
  EXPECT_EQ(logged_[1], "编码器 QP：按 _proto_enc.txt 设 qp=20");

  EncoderSettings fresh(file_, [this](std::string_view m) { logged_.emplace_back(m); }, [this] { return now_; });
  fresh.rate();
  EXPECT_EQ(logged_.back(), "编码器参数：按 _proto_enc.txt：GOP 8 秒 / 目标码率 1500 kbps");
}

TEST_F(EncoderSettingsTest, FirstLineKeysStopAtTheFirstLineAndCheckTheirRange) {
  const struct {
    const char* text;
    std::optional<std::uint32_t> qvs_max, qvs, qp;
  } cases[] = {
      {"qvsmax=100\nqvs=0\nqp=51", 100u, 0u, 51u},
      {"qvsmax=101\nqvs=101\nqp=52", {}, {}, {}},
      {"qp=0", {}, {}, {}},
      {"qp=1", {}, {}, 1u},
      {"qp=bad\nqp=30", {}, {}, {}},
      {"qp=30\nqp=31", {}, {}, 30u},
      {"qvs = 40 \nqvsmax=+60", 60u, 40u, {}},
  };
  for (const auto& c : cases) {
    write(c.text);
    EXPECT_EQ(settings_.qvs_max(), c.qvs_max) << c.text;
    EXPECT_EQ(settings_.qvs(), c.qvs) << c.text;
    EXPECT_EQ(settings_.qp(), c.qp) << c.text;
  }
}

TEST_F(EncoderSettingsTest, ScaleCountsOnlyInAFreshFile) {
  write("enc_scale=49");
  EXPECT_EQ(settings_.scale(), std::nullopt);
  write("enc_scale=100");
  EXPECT_EQ(settings_.scale(), 100u);
  write("enc_scale=50\nenc_scale=70");
  EXPECT_EQ(settings_.scale(), 50u);
  EXPECT_TRUE(logged_.empty());

  write("enc_scale=80", now_ - 25 * 3600);
  EXPECT_EQ(settings_.scale(), std::nullopt);
  EXPECT_EQ(settings_.scale(), std::nullopt);
  const std::string warning =
      "⚠️ _proto_enc.txt 里的 enc_scale 已超过 24 小时，本次忽略（它是临时诊断开关，长期生效会让画面糊到没人知道原因）";
  EXPECT_EQ(logged_, (std::vector<std::string>{warning, warning}));

  write("enc_scale=80", now_ + 3600);  // saved in the future
  EXPECT_EQ(settings_.scale(), std::nullopt);
  write("enc_scale=80", now_ - 86400);
  EXPECT_EQ(settings_.scale(), 80u);
}

TEST_F(EncoderSettingsTest, PlainFallbackIsForbiddenByFourWordsOnly) {
  const struct {
    const char* text;
    bool allowed;
  } cases[] = {
      {"", true},
      {"plain_fallback=0", false},
      {"plain_fallback=no", false},
      {"plain_fallback = OFF", false},
      {"plain_fallback=False", false},
      {"plain_fallback=", true},
      {"plain_fallback=never", true},
      {"plain_fallback=1\nplain_fallback=off", true},
  };
  for (const auto& c : cases) {
    write(c.text);
    EXPECT_EQ(settings_.plain_fallback_allowed(), c.allowed) << c.text;
  }
}

TEST_F(EncoderSettingsTest, AFileThatIsNotUtf8CountsAsAbsent) {
  write("qp=30\n\xff\xfe");
  EXPECT_EQ(settings_.qp(), std::nullopt);
  EXPECT_EQ(settings_.rate(), (RateConfig{3'000'000, 20}));
  EXPECT_NE(logged_.back().find("没有 _proto_enc.txt"), std::string::npos);
}

}  // namespace
}  // namespace quenlo::support
