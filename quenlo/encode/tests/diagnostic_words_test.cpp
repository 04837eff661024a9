// The conversion and encoder diagnostics as real runs of quenlo.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "entry/tests/program_run.h"
#include "tests/support/build_path.h"
#include "tests/support/temp_folder.h"

namespace quenlo::testing {
namespace {

// A loaded two-core machine encodes the larger pictures slowly.
constexpr std::chrono::seconds kDiagnosticLimit{120};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DiagnosticWords, PrintTheirReports) {
  struct Case {
    std::string word;
    std::vector<std::string> lines;
  };
  const std::vector<Case> cases = {
      {"conv",
       {"\n=== P0-4 色彩转换：GPU vs CPU（1920x1080）===\n", "  GPU（含回读）", "  CPU          ",
        "  与 CPU 版逐像素差：Y 平均 0.00  U 0.00  V 0.00（/255）\n"}},
      {"selftest",
       {"=== H.264 编码器自检（合成数据）===\n", "\n--- 1280x720 ---\n", "\n--- 1920x1080 ---\n", "\n--- 2560x1440 ---\n",
        "\n--- 3840x1080 ---\n", "  成功：20 帧共 "}},
      {"enc-why", {"[qsv] Intel QSV ", "[enum] 1 个候选（NV12 -> H264，1280x720）\n", " → 压出 "}},
      {"probe", {"=== 编码器可用性矩阵（1280x720）===\n", "解锁时机 × D3D manager × 类型顺序 × 第几个 QSV 实例（共 0 个）\n"}},
      {"info",
       {"=== 编码器普查 1920x1080（1 个候选，不预设厂商）===\n", "  ✓ [软件] ", "第 1 次 push 就出",
        "=== 结论：有编码器能真压出帧 ===\n"}},
      {"var", {"没找到 H264 Encoder MFT\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    const ProgramRun run = run_quenlo({c.word}, kDiagnosticLimit);
    EXPECT_EQ(run.exit_code, 0) << run.err;
    for (const std::string& line : c.lines) EXPECT_TRUE(contains(run.out, line)) << line << "\n--- in ---\n" << run.out;
    EXPECT_FALSE(contains(run.out, "not available yet"));
  }
}

TEST(DiagnosticWords, SinkWritesAReferenceFileThatFfprobeReads) {
  zembrik::testing::TempFolder folder;
  const ProgramRun run =
      run_program({"/usr/bin/env", "-C", folder.path().string(), zembrik::testing::build_path(QUENLO_BINARY), "sink"},
                  kDiagnosticLimit);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "=== 对照实验：SinkWriter 写 mp4（1280x720）===\n  AddStream OK，stream index=0\n"
                                "  SetInputMediaType(ARGB32) OK\n  成功：30 帧写入 _proto_ref.mp4，用时 "))
      << run.out;
  const auto file = folder.path() / "_proto_ref.mp4";
  ASSERT_TRUE(std::filesystem::exists(file));
  const ProgramRun probe = run_program({"/usr/bin/ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                        "-show_entries", "stream=codec_name,width,height,nb_read_frames", "-of",
                                        "csv=p=0", file.string()},
                                       kDiagnosticLimit);
  EXPECT_EQ(probe.out, "h264,1280,720,30\n");
}

}  // namespace
}  // namespace quenlo::testing
