#include "encode/open_encoder.h"

#include <cstdlib>

#include "encode/av_encoder.h"
#include "encode/encoder_candidates.h"
#include "encode/qsv_encoder.h"

namespace quenlo::enc {

namespace {

zembrik::Result<VideoEncoder> open_quick_sync(const EncoderRequest& request, const EncoderPlaces& places) {
  const std::string suffix = request.codec == desk_protocol::VideoCodec::hevc ? "·HEVC" : "";
  const std::string fallback = request.codec == desk_protocol::VideoCodec::hevc ? "QSV·H.264 / MF 候选" : "MF 候选";
  const QsvEncoder::Request qsv{request.codec, request.width, request.height, request.fps, request.bitrate};
  if (auto probed = qsv_probe(qsv, places.vpl_library); !probed) {
    places.out << "  QSV" << suffix << "（" << places.vpl_library << "）不可用：" << probed.error() << "，回落 "
               << fallback << '\n';
    return probed.failure();
  }
  auto opened = QsvEncoder::open(qsv, places.vpl_library);
  if (!opened) {
    places.out << "  QSV" << suffix << "流式会话建不起来：" << opened.error() << "，回落 " << fallback << '\n';
    return opened.failure();
  }
  const std::uint32_t width = opened.value()->aligned_width();
  const std::uint32_t height = opened.value()->aligned_height();
  places.out << "\n=== 选定 Intel Quick Sync Video" << suffix << "（VPL/" << places.vpl_library << "）" << width << 'x'
             << height << "（裁 " << request.width << 'x' << request.height << "）===\n";
  VideoEncoder::Description description{request.codec == desk_protocol::VideoCodec::hevc
                                            ? "Intel Quick Sync Video HEVC (libvpl)"
                                            : "Intel Quick Sync Video (libvpl)",
                                        request.codec, width, height, true};
  return VideoEncoder(std::move(description), qsv_backend(std::move(opened).value(), places.out));
}

zembrik::Result<VideoEncoder> open_software(const EncoderRequest& request, const EncoderPlaces& places) {
  const std::string codec_name = request.codec == desk_protocol::VideoCodec::hevc ? "HEVC" : "H.264";
  const std::vector<EncoderCandidate> candidates = software_candidates(request.codec);
  if (candidates.empty()) {
    places.out << "!! 枚举不到任何接受 NV12 输入的 " << codec_name << " 编码器\n";
    return zembrik::Error{"没有可用的 " + codec_name + " 编码器", zembrik::ErrorKind::unavailable};
  }
  places.out << "\n=== P0 ② " << codec_name << " 编码器候选 ===\n";
  for (const EncoderCandidate& candidate : candidates) {
    places.out << "  " << (candidate.is_hardware ? "[硬件]" : "[软件]") << ' ' << candidate.name << '\n';
  }
  const std::uint32_t aligned = align16(request.height);
  for (const EncoderCandidate& candidate : candidates) {
    if (request.filter && !request.filter->empty() && candidate.name.find(*request.filter) == std::string::npos) continue;
    std::vector<std::uint32_t> heights = {request.height};
    if (aligned != request.height) heights.push_back(aligned);
    for (const std::uint32_t height : heights) {
      AvEncoderSpec spec{candidate.encoder, request.codec, request.width, height,
                         places.tuning(request.fps, request.bitrate)};
      auto opened = open_av_encoder(spec, places.tune_log);
      if (!opened) {
        places.out << "  " << candidate.name << " 配置失败（manager=false out_first=true h=" << height
                   << "）：" << opened.error() << '\n';
        continue;
      }
      places.out << "\n=== 选定 " << candidate.name << "（" << (candidate.is_hardware ? "硬件" : "软件") << "）"
                 << request.width << 'x' << height << " ===\n";
      return VideoEncoder({candidate.name, request.codec, request.width, height, candidate.is_hardware},
                          std::move(opened).value());
    }
  }
  return zembrik::Error{"没有一个 " + codec_name + " 候选配得通", zembrik::ErrorKind::unavailable};
}

}  // namespace

bool quick_sync_disabled() { return std::getenv("PROTO_NO_QSV") != nullptr; }

zembrik::Result<VideoEncoder> open_encoder(const EncoderRequest& request, const EncoderPlaces& places) {
  if (!request.filter && !quick_sync_disabled()) {
    if (auto quick_sync = open_quick_sync(request, places)) return quick_sync;
  }
  auto software = open_software(request, places);
  if (software || request.codec != desk_protocol::VideoCodec::hevc) return software;
  {
    EncoderRequest h264 = request;
    h264.codec = desk_protocol::VideoCodec::h264;
    h264.filter.reset();
    return open_encoder(h264, places);
  }
}

}  // namespace quenlo::enc
