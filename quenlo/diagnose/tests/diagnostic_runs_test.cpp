// The capture and pipeline diagnostics as real runs of quenlo on the test's
// X server: a static black desktop, and one that a client of the test keeps
// repainting.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "capture/tests/x11_desktop.h"
#include "entry/tests/program_run.h"
#include "tests/support/build_path.h"

namespace quenlo::testing {
namespace {

namespace fs = std::filesystem;

// Encoding 60 pictures of 1280 × 900 on a loaded two-core machine.
constexpr std::chrono::seconds kRunLimit{180};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void expect_lines(const std::string& out, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) EXPECT_TRUE(contains(out, line)) << line << "\n--- in ---\n" << out;
}

// Where the diagnostics put their files: beside the program.
fs::path output_file(const std::string& name) {
  return fs::path(zembrik::testing::build_path(QUENLO_BINARY)).parent_path() / name;
}

void remove_outputs() {
  for (const char* name : {"_proto_frame0.bmp", "_proto_out.h264", "_proto_src.bmp", "_proto_roundtrip.bmp",
                           "_proto_out_hw.h264", "_proto_out_gpu.h264"})
    fs::remove(output_file(name));
}

void expect_private_file(const fs::path& path) {
  struct stat status {};
  ASSERT_EQ(::lstat(path.c_str(), &status), 0) << path;
  EXPECT_TRUE(S_ISREG(status.st_mode)) << path;
  EXPECT_EQ(status.st_mode & 0777, 0600u) << path;
}

// ffprobe's codec and size of the stream's video.
std::string probed_stream(const fs::path& path) {
  const ProgramRun probe = run_program({"/usr/bin/ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=codec_name,width,height", "-of", "csv=p=0", path.string()},
                                       std::chrono::seconds(30));
  EXPECT_EQ(probe.exit_code, 0) << probe.err;
  return probe.out;
}

std::vector<std::uint8_t> file_bytes(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A window of the test over the whole screen, showing a pattern (or, plain,
// large blocks of colour) with a rectangle that moves across it for as long
// as the object lives.
class MovingPicture {
 public:
  enum class Background { pattern, plain };
  // The rows the moving square paints.
  static constexpr std::int16_t kTop = 300, kSide = 120;
  explicit MovingPicture(Background background = Background::pattern) {
    desktop_.show_pattern();
    if (background == Background::plain)
      for (std::int16_t block = 0; block < 4; ++block)
        desktop_.fill(static_cast<std::int16_t>(block * 320), 0, 320, 900, 0x204080u + 0x302010u * block);
    desktop_.sync();
    painter_ = std::thread([this] {
      for (std::int16_t step = 0; !stop_; ++step) {
        desktop_.fill(static_cast<std::int16_t>((step * 16) % 1000), kTop, kSide, kSide,
                      static_cast<std::uint32_t>(step * 0x050A0F) | 0x404040);
        desktop_.sync();
        // The pace of the animation, about 60 pictures a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
      }
    });
  }
  ~MovingPicture() {
    stop_ = true;
    painter_.join();
  }
  bool connected() const { return desktop_.connected(); }

 private:
  cap::testing::X11Desktop desktop_;
  std::atomic<bool> stop_{false};
  std::thread painter_;
};

class DiagnosticRuns : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under tests/peers/with-xvfb.sh";
    remove_outputs();
  }
};

// The static desktop first: the other tests leave paint behind on the root.
TEST_F(DiagnosticRuns, AStaticBlackDesktop) {
  {
    const ProgramRun run = run_quenlo({}, kRunLimit);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_lines(run.out, {
                              "=== P0 ① DXGI Desktop Duplication 抓屏验证 ===\nGDI 对照：采样 576 点，非黑 0 点（0.00%）\n"
                              "→ GDI 也全黑：**屏幕本身就是黑的**（锁屏 / 显示器关闭），与 DDA 无关\n",
                              "；活动 console 会话=",
                              "  output 0：1280x900 fmt=87 非黑占比 0.00%\n",
                              "\n=== 结论：选用 adapter 0 的 output 0，1280x900，非黑占比 0.00% ===\n",
                          });
    EXPECT_FALSE(contains(run.out, "→ 后续帧有内容")) << run.out;
  }
  {
    const ProgramRun run = run_quenlo({"zc", "secs", "0"}, kRunLimit);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_lines(run.out, {"\n=== 喂编码器：同一个字节搬一遍还是两遍（桌面 1280x900）===\n",
                           "  编码器：x264 H.264 Encoder (libavcodec libx264)（软件）\n!! 没取到帧\n"});
  }
  {
    // rb paints its own motion, so the delayed reads have something to differ in.
    const ProgramRun run = run_quenlo({"rb", "secs", "0"}, kRunLimit);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_lines(run.out, {
                              "\n=== P1 异步多缓冲回读：桌面 1280x900 ===\n",
                              "\n[正确性] 同一帧：同步读 vs 异步读（缓冲 4 份，延迟 3 帧），对照 ",
                              "种不同内容 → 画面在变，这份对照能证伪\n  逐字节比：0 帧有差异，累计 0 字节，单帧最多 0 字节（整帧 4608000 字节）\n",
                              "  → 逐字节一致：本机上「ReleaseFrame 之后仍在飞的拷贝」是安全的，可以放心用多缓冲\n",
                              "\n[性能] 各配置独立跑 0s（同一桌面、同一路代码，只有回读方式不同）\n",
                              "\n  ── A 同步 + memcpy（现状）\n",
                              "\n  ── F 异步2缓冲 + 零拷贝（色块每帧都画 —— 对照组污染演示）\n",
                              "      acquire 平均 0.00 ms/次（共 0 次）→ 桌面给的节奏，不随回读方式变\n",
                              "  ① 异步 2 缓冲把「CPU 等 GPU」从 0.00 降到 0.00 ms/帧（降 0%），stall 0%；加到 3 缓冲没有额外收益 → 2 份就够\n",
                          });
    EXPECT_FALSE(contains(run.out, "造运动的色块 ")) << run.out;
  }
}

TEST_F(DiagnosticRuns, CaptureProbeChoosesTheOutputAndWritesAFrameAndAStream) {
  MovingPicture picture;
  ASSERT_TRUE(picture.connected());
  const ProgramRun run = run_quenlo({}, kRunLimit);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  expect_lines(run.out, {
                            "→ GDI 能看到画面 例：(",
                            "\n--- adapter 0：X11 display ",
                            "    → 后续帧有内容，确认「头几帧是空帧」\n",
                            "\n=== 结论：选用 adapter 0 的 output 0，1280x900，非黑占比 ",
                            "首帧已导出：" + output_file("_proto_frame0.bmp").string() + "\n",
                            "/帧（含 CPU 回读）\n\n=== P0 ③ 端到端：抓帧 → NV12 → H.264（1280x900 @30fps）===\n",
                            "\n--- 端到端结果（",
                            "fps（实际还受网络与解码端限制）\n压缩输出：",
                            "NAL 分布：",
                            "=IDR(type 5)",
                            "码流已写出：_proto_out.h264\n",
                        });
  const fs::path frame = output_file("_proto_frame0.bmp");
  expect_private_file(frame);
  EXPECT_EQ(fs::file_size(frame), 54u + 1280u * 900u * 4u);
  expect_private_file(output_file("_proto_out.h264"));
  EXPECT_EQ(probed_stream(output_file("_proto_out.h264")), "h264,1280,900\n");
}

TEST_F(DiagnosticRuns, PipelineWordsReportTheirStagesAndWriteStreams) {
  MovingPicture picture;
  ASSERT_TRUE(picture.connected());
  const struct {
    std::vector<std::string> arguments;
    std::vector<std::string> lines;
    std::string stream;
  } cases[] = {
      {{"zc", "secs", "1"},
       {" 帧成对测量 ---\n  A 现状：staging → 紧凑 Vec → MF buffer（两次 memcpy）  ",
        "  B 新  ：staging → MF buffer（一次 memcpy）            ",
        // x264's sliced threads under a VBV need not give the same bytes twice.
        "  输出字节数 A "},
       ""},
      {{"ab"},
       {"\n=== P0-4 A/B：CPU 样本 vs GPU 纹理（1280x900）===\n  转换器：CPU 实现（本平台没有 GPU 转换路径）\n",
        " 帧成对测量 ---\n回读喂 CPU 样本 ", "GPU 纹理零拷贝   "},
       ""},
      {{"hw"},
       {"\n=== P0-4 硬件编码器：挂 D3D device manager（1280x900）===\ndevice manager：not supported on this platform\n",
        "最终选定：x264 H.264 Encoder (libavcodec libx264)（软件）\n",
        "输入路径：GPU 纹理零拷贝（编码器 d3d_aware=false）\n",
        "  零拷贝被拒（not supported on this platform）—— 这个编码器只吃 CPU 样本，改回落方案\n",
        " 帧，回落 CPU 样本）---\n抓帧 ", " fps\n压缩输出 ", "码流已写出：_proto_out_hw.h264\n"},
       "_proto_out_hw.h264"},
      {{"gpu"},
       {"\n=== P0-4 端到端（GPU 转换）：抓帧 → GPU BGRA→NV12 → H.264（1280x900 @30fps）===\n",
        "\n--- GPU 转换版端到端（", " | GPU转换+NV12回读 ", "对比基线（CPU 转换）：20.1ms/帧 → 提速 ",
        "码流已写出：_proto_out_gpu.h264\n"},
       "_proto_out_gpu.h264"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    const ProgramRun run = run_quenlo(c.arguments, kRunLimit);
    ASSERT_EQ(run.exit_code, 0) << run.err;
    expect_lines(run.out, c.lines);
    EXPECT_FALSE(contains(run.out, "!! 没抓到有效帧") || contains(run.out, "!! 没取到帧")) << run.out;
    EXPECT_FALSE(contains(run.out, "!! 有失败：")) << run.out;
    if (c.stream.empty()) continue;
    expect_private_file(output_file(c.stream));
    EXPECT_EQ(probed_stream(output_file(c.stream)), "h264,1280,900\n");
  }
}

TEST_F(DiagnosticRuns, RoundTripWritesTwoBitmapsThatLookAlike) {
  MovingPicture picture(MovingPicture::Background::plain);
  ASSERT_TRUE(picture.connected());
  const ProgramRun run = run_quenlo({"roundtrip"}, kRunLimit);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  expect_lines(run.out, {"=== P0 ③ 闭环：抓屏 → NV12 → H.264 → 解码 → BMP ===\n桌面 1280x900\n",
                         "解出一帧：1728000 字节，NV12 平面行数 900（图像高度 900）\n",
                         "闭环结果已导出：" + output_file("_proto_roundtrip.bmp").string() + "\n"});
  const auto source = file_bytes(output_file("_proto_src.bmp"));
  const auto decoded = file_bytes(output_file("_proto_roundtrip.bmp"));
  ASSERT_EQ(source.size(), 54u + 1280u * 900u * 4u);
  ASSERT_EQ(decoded.size(), source.size());
  expect_private_file(output_file("_proto_roundtrip.bmp"));
  // The first picture captured and the last one decoded are taken apart in
  // time (further apart on a loaded machine), so the square's rows, widened to
  // whole 16-row blocks of the encoder, differ by the motion: only the still
  // rows are compared.
  const std::size_t moving_from = MovingPicture::kTop / 16 * 16;
  const std::size_t moving_to = (MovingPicture::kTop + MovingPicture::kSide + 15) / 16 * 16;
  double difference = 0;
  std::size_t channels = 0;
  for (std::size_t i = 54; i < source.size(); ++i) {
    if ((i - 54) % 4 == 3) continue;  // alpha
    const std::size_t row = (i - 54) / (1280u * 4u);  // rows run from the top
    if (row >= moving_from && row < moving_to) continue;
    difference += std::abs(int(source[i]) - int(decoded[i]));
    ++channels;
  }
  EXPECT_LT(difference / static_cast<double>(channels), 6.0);
}

TEST_F(DiagnosticRuns, MachineProfilePrintsEverySection) {
  MovingPicture picture;
  ASSERT_TRUE(picture.connected());
  const ProgramRun run = run_quenlo({"info"}, kRunLimit);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  expect_lines(run.out, {
                            "════ 远程测机画像 ════\n\n【系统】\n  Windows: not supported on this platform\n  系统: ",
                            "  CPU: ",
                            "  内存: 总 ",
                            "  会话: 本进程在会话 ",
                            "\n\n【显卡】\n  [#0] X11 display ",
                            "  X 扩展:  MIT-SHM ✓  DAMAGE ✓  RANDR ✓  XFIXES ✓",
                            "\n【显示器】\n  [适配0 输出0] ",
                            "  1280x900 @ (0,0)  已接入桌面\n",
                            "\n【抓屏可行性】（逐个 adapter×output 试，判定标准是帧里有非黑像素）\n  适配0/输出0  1280x900  → 抓到 ",
                            "  ✓ 可用\n\n【编码器】\n=== 编码器普查 1280x900（",
                            "\n════ 画像结束：抓屏 可用（适配0/输出0），编码见上 ════\n",
                        });
}

// A dark desktop with one window is a working capture: the trial judges by
// what the pictures show, not by a share of sample points.
TEST_F(DiagnosticRuns, MachineProfileCallsADarkDesktopWithAWindowUsable) {
  cap::testing::X11Desktop desktop;
  ASSERT_TRUE(desktop.connected());
  desktop.show_pattern();
  desktop.fill(0, 0, 1280, 900, 0x000000);
  desktop.fill(0, 0, 400, 900, 0xc0c0c0);
  const ProgramRun run = run_quenlo({"info"}, kRunLimit);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  expect_lines(run.out, {"  适配0/输出0  1280x900  → 抓到 ", "  ✓ 可用\n\n【编码器】\n"});
  EXPECT_FALSE(contains(run.out, "能抓但画面是黑的")) << run.out;
}

TEST_F(DiagnosticRuns, CaptureChainHealsInjectedLosses) {
  MovingPicture picture;
  ASSERT_TRUE(picture.connected());
  const ProgramRun run = run_quenlo({"selfheal", "secs", "2", "fault", "5"}, kRunLimit);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  expect_lines(run.out, {"\n=== P1a 采集自愈：2s，桌面 1280x900，每 5 次 acquire 注入一次 ACCESS_LOST ===\n",
                         "  → 首帧：开始后 ", "s] 第 1 次重建完成（累计空帧 ", "──── 采集自愈统计（",
                         "  回读采样 "});
  EXPECT_FALSE(contains(run.out, "!! 采集链路判定为不可用")) << run.out;
}

TEST_F(DiagnosticRuns, EncoderScanMarksTheSoftwareEncoderAndTheMissingHardware) {
  const ProgramRun run = run_quenlo({"hwscan"}, kRunLimit);
  ASSERT_EQ(run.exit_code, 0) << run.err;
  expect_lines(run.out, {
                            "device manager：not supported on this platform\n\n===== 1280x720（高度 %16 = 0）=====\n",
                            "===== 1920x1080（高度 %16 = 8）=====\n",
                            "===== 1920x1088（高度 %16 = 0）=====\n",
                            "===== 3840x2160（高度 %16 = 0）=====\n",
                            "  ✗ Intel 不可用：",
                            "  ✗ NVIDIA 不可用：",
                            "  ✓ x264 H.264 Encoder (libavcodec libx264) [软件] ",
                        });
}

}  // namespace
}  // namespace quenlo::testing
