#include "encode/qsv_encoder.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "convert/picture_size.h"

namespace quenlo::enc {

namespace {

constexpr int kBusyRetries = 200;
constexpr int kDrainRounds = 16;
constexpr int kProbePictures = 8;
// The bitstream buffer doubles when the runtime finds it too small, up to
// four raw pictures (and at least 16 MiB): no encoded picture is larger.
constexpr std::uint64_t kBitstreamFloorCap = 16u << 20;

zembrik::Error qsv_error(std::string text) { return zembrik::Error{std::move(text), zembrik::ErrorKind::other}; }

std::uint16_t h264_profile() {
  const char* value = std::getenv("PROTO_QSV_PROFILE");
  if (value == nullptr) return MFX_PROFILE_AVC_MAIN;
  std::string lowered(value);
  for (char& c : lowered) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (lowered == "baseline" || lowered == "cbf" || lowered == "constrained") return MFX_PROFILE_AVC_BASELINE;
  if (lowered == "high") return MFX_PROFILE_AVC_HIGH;
  return MFX_PROFILE_AVC_MAIN;
}

void fill_frame_info(mfxFrameInfo& info, std::uint32_t aligned_width, std::uint32_t aligned_height,
                     std::uint32_t width, std::uint32_t height, std::uint32_t fps) {
  info.FourCC = MFX_FOURCC_NV12;
  info.Width = static_cast<mfxU16>(aligned_width);
  info.Height = static_cast<mfxU16>(aligned_height);
  info.CropX = 0;
  info.CropY = 0;
  info.CropW = static_cast<mfxU16>(width);
  info.CropH = static_cast<mfxU16>(height);
  info.FrameRateExtN = std::max<std::uint32_t>(fps, 1);
  info.FrameRateExtD = 1;
  info.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
  info.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
}

}  // namespace

std::uint16_t kbps_of(std::uint32_t bitrate) {
  if (bitrate < 1000) return 1;
  return static_cast<std::uint16_t>(std::min<std::uint32_t>(bitrate / 1000, 65535));
}

std::uint32_t align16(std::uint32_t value) { return static_cast<std::uint32_t>((std::uint64_t{value} + 15) & ~std::uint64_t{15}); }

QsvParams build_qsv_params(desk_protocol::VideoCodec codec, std::uint32_t aligned_width, std::uint32_t aligned_height,
                           std::uint32_t width, std::uint32_t height, std::uint32_t fps, std::uint32_t bitrate) {
  QsvParams params;
  mfxVideoParam& p = params.video;
  const std::uint16_t kbps = kbps_of(bitrate);
  params.kbps = kbps;
  p.AsyncDepth = 1;
  fill_frame_info(p.mfx.FrameInfo, aligned_width, aligned_height, width, height, fps);
  p.mfx.CodecId = codec == desk_protocol::VideoCodec::hevc ? MFX_CODEC_HEVC : MFX_CODEC_AVC;
  p.mfx.CodecProfile = codec == desk_protocol::VideoCodec::hevc ? std::uint16_t{MFX_PROFILE_HEVC_MAIN} : h264_profile();
  p.mfx.TargetUsage = 1;
  const std::uint32_t frames = std::max<std::uint32_t>(fps, 1);
  p.mfx.GopPicSize = static_cast<mfxU16>(std::min<std::uint64_t>(std::max<std::uint64_t>(2ull * frames, 16), 65535));
  p.mfx.GopRefDist = 1;
  p.mfx.RateControlMethod = MFX_RATECONTROL_VBR;
  p.mfx.BufferSizeInKB = static_cast<mfxU16>(std::max<std::uint32_t>(1, std::uint32_t{kbps} * 250 / 1024));
  p.mfx.InitialDelayInKB = static_cast<mfxU16>(p.mfx.BufferSizeInKB / 2);
  p.mfx.TargetKbps = kbps;
  p.mfx.MaxKbps = static_cast<mfxU16>(std::min<std::uint32_t>(kbps + kbps / 2u, 65535));
  p.mfx.NumRefFrame = 1;
  p.IOPattern = MFX_IOPATTERN_IN_SYSTEM_MEMORY;
  return params;
}

QsvEncoder::QsvEncoder(const Request& request, std::shared_ptr<const VplApi> api)
    : request_(request), api_(std::move(api)), aligned_width_(align16(request.width)), aligned_height_(align16(request.height)) {}

QsvEncoder::~QsvEncoder() {
  if (session_ != nullptr) api_->MFXClose(session_);
  if (loader_ != nullptr) api_->MFXUnload(loader_);
}

zembrik::Result<std::unique_ptr<QsvEncoder>> QsvEncoder::open(const Request& request, const std::string& library) {
  if (auto length = convert::nv12_length(request.width, request.height); !length) return length.failure();
  auto api = load_libvpl(library);
  if (!api) return api.failure();
  std::unique_ptr<QsvEncoder> encoder(new QsvEncoder(request, std::move(api).value()));
  if (auto started = encoder->init_session(); !started) return started.failure();
  return encoder;
}

zembrik::Status QsvEncoder::init_session() {
  loader_ = api_->MFXLoad();
  if (loader_ == nullptr) return qsv_error("MFXLoad 返回空 loader");
  mfxConfig config = api_->MFXCreateConfig(loader_);
  if (config == nullptr) return qsv_error("MFXCreateConfig 失败");
  mfxVariant hardware{};
  hardware.Version.Version = MFX_VARIANT_VERSION;
  hardware.Type = MFX_VARIANT_TYPE_U32;
  hardware.Data.U32 = MFX_IMPL_TYPE_HARDWARE;
  const auto* property = reinterpret_cast<const mfxU8*>("mfxImplDescription.Impl");
  if (const mfxStatus status = api_->MFXSetConfigFilterProperty(config, property, hardware); status != MFX_ERR_NONE) {
    return qsv_error("过滤硬件实现失败：" + mfx_status_text(status));
  }
  mfxSession session = nullptr;
  if (const mfxStatus status = api_->MFXCreateSession(loader_, 0, &session); status != MFX_ERR_NONE || session == nullptr) {
    return qsv_error("MFXCreateSession 失败（没有可用的硬件实现）：" + mfx_status_text(status));
  }
  session_ = session;
  QsvParams params = build_qsv_params(request_.codec, aligned_width_, aligned_height_, request_.width, request_.height,
                                      request_.fps, request_.bitrate);
  if (const mfxStatus status = api_->MFXVideoENCODE_Init(session_, &params.video); status != MFX_ERR_NONE) {
    return qsv_error("MFXVideoENCODE_Init 失败：" + mfx_status_text(status));
  }
  bitstream_.assign(std::max<std::uint64_t>(std::uint64_t{aligned_width_} * aligned_height_ * 3 / 4, 262144), 0);
  current_kbps_ = params.kbps;
  return {};
}

void QsvEncoder::request_bitrate(std::uint32_t bits_per_second) {
  requested_kbps_ = kbps_of(bits_per_second);
  bitrate_pending_ = true;
}

void QsvEncoder::apply_pending_bitrate() {
  if (!bitrate_pending_.exchange(false)) return;
  const std::uint32_t k = std::clamp<std::uint32_t>(requested_kbps_.load(), 1, 65535);
  QsvParams params = build_qsv_params(request_.codec, aligned_width_, aligned_height_, request_.width, request_.height,
                                      request_.fps, k * 1000);
  if (api_->MFXVideoENCODE_GetVideoParam(session_, &params.video) != MFX_ERR_NONE) return;
  params.video.mfx.TargetKbps = static_cast<mfxU16>(k);
  params.video.mfx.MaxKbps = static_cast<mfxU16>(std::min<std::uint32_t>(k + k / 2, 65535));
  params.video.mfx.InitialDelayInKB = static_cast<mfxU16>(params.video.mfx.BufferSizeInKB / 2);
  const mfxStatus reset = api_->MFXVideoENCODE_Reset(session_, &params.video);
  if (reset == MFX_ERR_NONE || reset == MFX_WRN_INCOMPATIBLE_VIDEO_PARAM) current_kbps_ = static_cast<std::uint16_t>(k);
}

zembrik::Result<std::optional<Packet>> QsvEncoder::encode(std::span<const std::uint8_t> picture, std::size_t stride,
                                                          std::int64_t time) {
  if (finished_) return qsv_error("QSV 编码器已收尾，不再收帧");
  const std::uint64_t required = std::uint64_t{stride} * request_.height * 3 / 2;
  if (picture.size() < required || stride < request_.width) {
    return qsv_error("NV12 给短了：至少 " + std::to_string(required) + " 字节（pitch " + std::to_string(stride) +
                     " × 裁剪高 " + std::to_string(request_.height) + "），给了 " + std::to_string(picture.size()));
  }
  {
    std::lock_guard lock(times_lock_);
    times_.push_back(time);
  }
  apply_pending_bitrate();
  mfxEncodeCtrl control{};
  if (force_idr_.exchange(false)) control.FrameType = MFX_FRAMETYPE_I | MFX_FRAMETYPE_REF | MFX_FRAMETYPE_IDR;
  mfxFrameSurface1 surface{};
  fill_frame_info(surface.Info, aligned_width_, aligned_height_, request_.width, request_.height, request_.fps);

  const std::uint64_t in_place_length = std::uint64_t{stride} * aligned_height_ * 3 / 2;
  std::uint8_t* luma = nullptr;
  std::size_t pitch = stride;
  if (stride < aligned_width_ || picture.size() < in_place_length) {
    staging_.assign(static_cast<std::size_t>(frame_length()), 0);
    const std::size_t row = std::min<std::size_t>({aligned_width_, stride, request_.width});
    for (std::size_t r = 0; r < request_.height; ++r) {
      std::memcpy(staging_.data() + r * aligned_width_, picture.data() + r * stride, row);
    }
    const std::size_t chroma_target = std::size_t{aligned_width_} * aligned_height_;
    const std::size_t chroma_source = stride * request_.height;
    for (std::size_t r = 0; r < request_.height / 2; ++r) {
      std::memcpy(staging_.data() + chroma_target + r * aligned_width_, picture.data() + chroma_source + r * stride, row);
    }
    luma = staging_.data();
    pitch = aligned_width_;
  } else {
    // The runtime only reads an input surface.
    luma = const_cast<std::uint8_t*>(picture.data());
  }
  surface.Data.Y = luma;
  surface.Data.UV = luma + pitch * aligned_height_;
  surface.Data.Pitch = static_cast<mfxU16>(pitch);
  surface.Data.TimeStamp = static_cast<mfxU64>(std::max<std::int64_t>(time, 0) * 9 / 1000);
  return encode_and_sync(&control, &surface);
}

zembrik::Result<std::optional<Packet>> QsvEncoder::encode_and_sync(mfxEncodeCtrl* control, mfxFrameSurface1* surface) {
  const std::uint64_t cap = std::max<std::uint64_t>(4 * frame_length(), kBitstreamFloorCap);
  int busy = 0;
  for (;;) {
    mfxBitstream bitstream{};
    bitstream.Data = bitstream_.data();
    bitstream.MaxLength = static_cast<mfxU32>(bitstream_.size());
    bitstream.TimeStamp = ~mfxU64{0};
    mfxSyncPoint sync = nullptr;
    const mfxStatus status = api_->MFXVideoENCODE_EncodeFrameAsync(session_, control, surface, &bitstream, &sync);
    if (status == MFX_ERR_NOT_ENOUGH_BUFFER) {
      if (2 * std::uint64_t{bitstream_.size()} > cap) {
        return qsv_error("QSV 码流缓冲已到上限 " + std::to_string(bitstream_.size()) + " 字节仍不够");
      }
      bitstream_.resize(2 * bitstream_.size(), 0);
      continue;
    }
    if (status == MFX_ERR_NONE || status == 12) {
      if (sync == nullptr) return std::optional<Packet>{};
      if (const mfxStatus synced = api_->MFXVideoCORE_SyncOperation(session_, sync, 0xFFFFFFFF); synced != MFX_ERR_NONE) {
        return qsv_error("SyncOperation：" + mfx_status_text(synced));
      }
      const std::uint64_t end = std::uint64_t{bitstream.DataOffset} + bitstream.DataLength;
      if (bitstream.DataLength == 0 || end > bitstream_.size()) return std::optional<Packet>{};
      Packet packet(bitstream_.begin() + bitstream.DataOffset, bitstream_.begin() + static_cast<std::ptrdiff_t>(end));
      std::lock_guard lock(times_lock_);
      if (!times_.empty()) {
        last_output_time_ = times_.front();
        times_.pop_front();
      }
      return std::optional<Packet>(std::move(packet));
    }
    if (status == MFX_ERR_MORE_DATA || status == -18) return std::optional<Packet>{};
    if (status == MFX_WRN_DEVICE_BUSY) {
      if (++busy > kBusyRetries) return qsv_error("QSV 设备持续忙（>200 次重试）");
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    return qsv_error("EncodeFrameAsync：" + mfx_status_text(status));
  }
}

zembrik::Result<std::vector<Packet>> QsvEncoder::drain() {
  if (finished_.exchange(true)) return std::vector<Packet>{};
  std::vector<Packet> packets;
  for (int round = 0; round < kDrainRounds; ++round) {
    auto packet = encode_and_sync(nullptr, nullptr);
    if (!packet) return packet.failure();
    if (!packet.value()) break;
    packets.push_back(std::move(*packet.value()));
  }
  return packets;
}

zembrik::Status qsv_probe(const QsvEncoder::Request& request, const std::string& library) {
  auto opened = QsvEncoder::open(request, library);
  if (!opened) return opened.failure();
  QsvEncoder& encoder = *opened.value();
  const std::uint32_t width = encoder.aligned_width();
  const std::uint32_t height = encoder.aligned_height();
  std::vector<std::uint8_t> picture(static_cast<std::size_t>(encoder.frame_length()), 128);
  for (std::uint32_t f = 0; f < kProbePictures; ++f) {
    if (width != 0) {
      for (std::size_t x = 0; x < width; ++x) {
        const auto value = static_cast<std::uint8_t>((9435ull * f + 255ull * x) / width);
        for (std::size_t y = 0; y < height; ++y) picture[y * width + x] = value;
      }
    }
    auto packet = encoder.encode(picture, width, (f + 1) * 100'000);
    if (!packet) return packet.failure();
    if (packet.value() && !packet.value()->empty()) {
      (void)encoder.drain();
      return {};
    }
  }
  (void)encoder.drain();
  return qsv_error("Init 成功但 8 帧合成画面压不出任何码流");
}

namespace {

class QsvBackend final : public EncoderBackend {
 public:
  QsvBackend(std::unique_ptr<QsvEncoder> encoder, std::ostream& messages)
      : encoder_(std::move(encoder)), messages_(messages) {}

  zembrik::Result<std::vector<Packet>> encode_nv12(std::span<const std::uint8_t> picture, std::size_t stride,
                                                   std::int64_t time, std::int64_t) override {
    auto packet = encoder_->encode(picture, stride, time);
    if (!packet) return reported(packet.failure());
    std::vector<Packet> packets;
    if (packet.value()) packets.push_back(std::move(*packet.value()));
    return packets;
  }
  zembrik::Result<std::vector<Packet>> drain() override {
    auto packets = encoder_->drain();
    if (!packets) return reported(packets.failure());
    return packets;
  }
  bool set_bitrate(std::uint32_t bits_per_second) override {
    encoder_->request_bitrate(bits_per_second);
    return true;
  }
  bool force_keyframe() override {
    encoder_->request_idr();
    return true;
  }
  bool set_quality_vs_speed(std::uint32_t) override { return false; }
  std::optional<std::int64_t> last_output_time() const override { return encoder_->last_output_time(); }

 private:
  zembrik::Error reported(const zembrik::Error& error) {
    messages_ << "  [QSV] " << error.message << '\n';
    return error;
  }

  std::unique_ptr<QsvEncoder> encoder_;
  std::ostream& messages_;
};

}  // namespace

std::unique_ptr<EncoderBackend> qsv_backend(std::unique_ptr<QsvEncoder> encoder, std::ostream& messages) {
  return std::make_unique<QsvBackend>(std::move(encoder), messages);
}

}  // namespace quenlo::enc
