#include "window/overlay.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "log_targets.h"

namespace corvix::viewer {
namespace {

std::string decimal(std::uint64_t value) { return std::to_string(value); }
std::string i(std::int64_t value) { return std::to_string(value); }
std::string size_text(std::uint32_t w, std::uint32_t h) { return decimal(w) + "×" + decimal(h); }

std::uint16_t overlay_scale_16(double value, double extent) {
  const double scaled = std::round(value / extent * 65535.0);
  if (std::isnan(scaled)) return 0;
  return static_cast<std::uint16_t>(std::clamp(scaled, 0.0, 65535.0));
}

void append_diagnosis(std::string& text, const OverlayFacts& f) {
  if (f.aus > 0 && f.idrs == 0) {
    text += "\n⚠ 一直在收数据，但没拿到过关键帧（IDR）—— 画面出不来是正常的，查被控端为什么没发 IDR\n";
  } else if (f.aus > 0 && f.idrs > 0 && f.outs == 0) {
    text += "\n⚠ AU 一直在到，但解码器一次样本都没吐 —— 查输入/输出类型与流变更（看日志里的 ProcessOutput）\n";
  } else if (f.outs > 0 && f.frames == 0) {
    text += "\n⚠ 解码器吐了 " + decimal(f.outs) + " 个样本，但一帧都没转成 D3D11 纹理（取不到纹理 " + decimal(f.noTex) +
            " 次）—— 查 IMFDXGIBuffer / GetResource（日志里有失败在哪一步）\n";
  } else if (f.frames > 0 && f.presented == 0) {
    text += "\n⚠ 解码好了，但一帧都没上屏 —— 坏在渲染/呈现那一侧。看日志里的「VP Blt 失败」：\n"
            "   要么渲染器没复用解码器那个 D3D11 设备，要么 VideoProcessor 的输入/输出尺寸与纹理不符\n";
  }
}

void append_pointer(std::string& text, const OverlayFacts& f) {
  const bool pressed = f.last_press.valid && f.last_press.inside;
  if (pressed)
    text += "上次按键：发出 (" + decimal(f.last_press.x) + "," + decimal(f.last_press.y) + ")\n";
  else
    text += "上次按键：在画面外，**没补发 move**（菜单会开在上一次的坐标）\n";
  if (f.hot_reading) {
    const auto [rx, ry] = *f.hot_reading;
    if (!pressed) {
      text += "远端光标回传 (" + decimal(rx) + "," + decimal(ry) + ")\n";
    } else {
      const std::int64_t d = std::max(std::abs(static_cast<std::int64_t>(rx) - f.last_press.x),
                                      std::abs(static_cast<std::int64_t>(ry) - f.last_press.y));
      text += "远端光标回传 (" + decimal(rx) + "," + decimal(ry) + ") —— 与发出的差 " + i(d) + "\n" +
              (d <= 300 ? "（一致：光标到位了，菜单错位在按钮那一刻）"
                        : "（**不一致**：移动没落到对方 —— 查被控端映射/多屏/ClipCursor）") +
              "\n";
    }
  } else if (f.remote_reading) {
    text += "远端光标：此刻不可见（上次读数 (" + decimal(f.remote_reading->first) + "," + decimal(f.remote_reading->second) +
            ")）\n";
  } else {
    text += "远端光标：**无回传**（带外光标没开/被控端太老）\n";
  }
  if (f.own_arrow)
    text += "指针：本层画远端箭头（系统箭头已收起）\n";
  else
    text += "指针：系统箭头兜底 —— " +
            f.arrow_reason.value_or("这一笔还没追上去（已把系统箭头还给你，不至于没指针）") + "\n";
  text += "形状 " + f.shape + " ｜ 位置消息 " + decimal(f.position_events) + " 条（可见 " + decimal(f.visible_position_events) +
          "）｜ 输入环回 " + (f.loopback_ms ? decimal(*f.loopback_ms) + "ms" : std::string("还没配上对")) + "\n";
  text += "光标图层：重画 " + decimal(f.redraw_presents) + " 次（视频帧 " + decimal(f.presented) + " 次）" +
          (f.redraw_presents < f.presented ? "（⚠ 箭头只在换画面时动 —— 慢半拍就是这个）" : "（箭头自己会走，正常）") +
          "\n";
  if (f.composed)
    text += "⚠ 被控端仍在把光标压进画面里 —— 控制端这边画不出箭头（画了就两个），而画面里那个是烤进视频的、跟着帧走，"
            "必然慢半拍。\n　多半是被控端还是旧包，或能力声明没送到；控制端每秒重发一次直到它改口。\n";
  text += f.mapping + "\n";
  if (f.video_size.first && f.video_size.second && f.space_size.first && f.space_size.second) {
    const double a = static_cast<double>(f.video_size.first) / f.video_size.second;
    const double b = static_cast<double>(f.space_size.first) / f.space_size.second;
    const double deviation = std::abs(a - b) / b;
    if (deviation > 0.005)
      text += "⚠ 画面宽高比偏差 " + fixed(deviation * 100, 2) +
              "% —— 被控端降档后矩形不满除，箭头与画面正在用两个比例尺（194 起已按视频为准，此行仅作见证）\n";
  }
}

void append_geometry(std::string& text, const std::optional<AgentGeometry>& geometry) {
  if (!geometry) {
    text += "被控端画面几何：未知（旧包不发，或还没到）\n";
    return;
  }
  const AgentGeometry& g = *geometry;
  const std::int64_t width = static_cast<std::int64_t>(g.right) - g.left;
  const std::int64_t height = static_cast<std::int64_t>(g.bottom) - g.top;
  const char* space = g.space == 1   ? "物理像素"
                      : g.space == 2 ? "**逻辑像素**：被控端进程没声明 DPI 感知，125%/150% 缩放下坐标会整体按比例飘"
                                     : "未知";
  text += "被控端画面几何：桌面 (" + i(g.left) + "," + i(g.top) + ")-(" + i(g.right) + "," + i(g.bottom) + ") " +
          i(width) + "×" + i(height) + "\n  虚拟桌面原点 (" + i(g.desktop_x) + "," + i(g.desktop_y) + ") 尺寸 " +
          i(g.desktop_width) + "×" + i(g.desktop_height) + "\n  采集 " + size_text(g.capture_width, g.capture_height) +
          " → 编码 " + size_text(g.encode_width, g.encode_height) + "｜坐标空间：" + space + "\n";
  if (g.desktop_width > 0 && g.desktop_height > 0 && (width != g.desktop_width || height != g.desktop_height))
    text += "⚠ 画面只占虚拟桌面 " + i(g.desktop_width) + "×" + i(g.desktop_height) +
            " 中的一块 ⇒ 多屏：偏整一块屏宽时先查被控端抓的是哪块输出\n";
  if (g.capture_width && g.capture_height && g.encode_width && g.encode_height) {
    const double e = static_cast<double>(g.encode_width) / g.encode_height;
    const double c = static_cast<double>(g.capture_width) / g.capture_height;
    if (std::abs(c - e) / e > 0.01) text += "⚠ 采集与编码**不同比例**（降档矩形不满除）⇒ 画面与坐标两个比例尺\n";
  }
  if (!g.source.empty()) text += "  矩形来源：" + g.source + "\n";
}

void append_build(std::string& text, const OverlayFacts& f) {
  const std::string own = decimal(f.own_build);
  if (f.agent_build == 0) {
    text += "被控端采集器：未知（没回传版本 —— v1.0." + own + " 之前的旧包）\n⚠ 右键修复写在**被控端**那个包里 —— "
            "只换控制端不生效，\n   被控端那台机器也要装 v1.0." + own + "\n";
    return;
  }
  if (f.own_build <= f.agent_build)
    text += "被控端采集器 v1.0." + decimal(f.agent_build) + "（不早于本版）\n";
  else
    text += "被控端采集器 v1.0." + decimal(f.agent_build) + " < 本版 v1.0." + own +
            " \n⚠ 右键修复在被控端那个包里 —— 被控端那台机器也要换包\n";
  if ((f.agent_capabilities & 1) == 0)
    text += "分辨率跟随：**不支持**（被控端 v1.0." + decimal(f.agent_build) +
            " 没声明能力位 → 控制端不发 T_RESIZE，黑边保留属预期；换 1.0." + own + "+ 的被控端可消除）\n";
  else
    text += "分辨率跟随：已支持（黑边应为 0 或接近 0）\n";
}

}  // namespace

std::uint32_t own_build_number() { return build_number_of(ZEMBRIK_VIEWER_VERSION); }

std::string shape_text(const RemoteCursor& cursor) {
  const auto& shape = cursor.shape();
  if (!shape) return "无形状";
  std::string text = size_text(shape->width, shape->height);
  if (const auto opacity = cursor.opacity()) text += " 不透明 " + fixed(*opacity * 100, 0) + "%";
  return text;
}

std::string mapping_text(const RemoteCursor& cursor) {
  const PictureRect& r = cursor.picture_rect();
  const auto video = cursor.video_size();
  const auto space = cursor.space_size();
  return "画图矩形 (" + i(r.left) + "," + i(r.top) + ") " + i(r.width) + "×" + i(r.height) + " ← " +
         (video.first ? "视频 " + size_text(video.first, video.second) : std::string("视频：等 SPS")) + "；" +
         (space.first ? "被控端坐标 " + size_text(space.first, space.second) : std::string("被控端坐标：无回传"));
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> hot_point_reading(const RemoteCursor& cursor) {
  const auto& position = cursor.position();
  if (!position || !position->visible || !position->space_width || !position->space_height) return std::nullopt;
  const auto [hx, hy] = cursor.hotspot();
  return std::pair{overlay_scale_16(static_cast<double>(position->x) + hx, position->space_width),
                   overlay_scale_16(static_cast<double>(position->y) + hy, position->space_height)};
}

std::string overlay_text(const OverlayFacts& f) {
  std::string text = "正在等待首帧画面…\n\n";
  text += f.remote_size ? "分辨率：" + size_text(f.remote_size->first, f.remote_size->second) + "\n"
                        : std::string("分辨率：等待 SPS…\n");
  text += "已解出帧：" + decimal(f.frames) + "    已上屏帧：" + decimal(f.presented) + "\nAU：" + decimal(f.aus) + "    IDR：" + decimal(f.idrs) +
          "\n解码器吐样本：" + decimal(f.outs) + "    取不到纹理：" + decimal(f.noTex) + "\n字节：" + decimal(f.bytes) +
          "\n鼠标键：按下 " + decimal(f.btnDown) + " · 抬起 " + decimal(f.btnUp) + "\nkeyreq：" + decimal(f.keyreqs) +
          "    caps：" + decimal(f.caps) + "    cmds：" + decimal(f.cmds) + "\nclip：位置 " + decimal(f.curPoses) + " · 形状 " +
          decimal(f.curShape) + "\n";
  append_diagnosis(text, f);
  append_pointer(text, f);
  append_geometry(text, f.geometry);
  append_build(text, f);
  if (f.btnDown > f.btnUp)
    text += "\n⚠ 鼠标键 按下 " + decimal(f.btnDown) + " / 抬起 " + decimal(f.btnUp) + " —— 少了 " + decimal(f.btnDown - f.btnUp) +
            " 次抬起，桌面菜单是抬键才弹的，\n   所以最近一次点击不会出菜单，要等下一次抬起才补上（位置用上一次的坐标）\n";
  if (!f.notices.empty()) {
    text += "\n—— 通道状态 ——\n";
    for (std::size_t k = 0; k < f.notices.size(); ++k) text += (k ? "\n" : "") + f.notices[k];
  }
  return text;
}

}  // namespace corvix::viewer
