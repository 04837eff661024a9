#include "clip/geometry.h"

#include <cmath>

#include "base/unicode_text.h"

namespace corvix::viewer::clip {

namespace {

std::uint32_t geometry_u32_at(std::string_view bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[offset + i]);
  return value;
}

std::int32_t i32_at(std::string_view bytes, std::size_t offset) { return static_cast<std::int32_t>(geometry_u32_at(bytes, offset)); }

}  // namespace

std::optional<GeometryReport> parse_geometry_report(std::string_view p) {
  if (p.size() < 50) return std::nullopt;
  GeometryReport r;
  r.picture_width = geometry_u32_at(p, 0);
  r.picture_height = geometry_u32_at(p, 4);
  r.output_left = i32_at(p, 8);
  r.output_top = i32_at(p, 12);
  r.output_right = i32_at(p, 16);
  r.output_bottom = i32_at(p, 20);
  r.desktop_x = i32_at(p, 24);
  r.desktop_y = i32_at(p, 28);
  r.desktop_width = i32_at(p, 32);
  r.desktop_height = i32_at(p, 36);
  r.encode_width = geometry_u32_at(p, 40);
  r.encode_height = geometry_u32_at(p, 44);
  r.space = static_cast<std::uint8_t>(p[48]);
  const std::size_t length = static_cast<unsigned char>(p[49]);
  r.mapping_text = zembrik::decode_utf8_lossy(p.substr(50, length));
  return r;
}

std::string geometry_line(const GeometryReport& r) {
  using std::to_string;
  const bool all = r.picture_width && r.picture_height && r.encode_width && r.encode_height;
  const double picture = all ? double(r.picture_width) / r.picture_height : 0;
  const double encoded = all ? double(r.encode_width) / r.encode_height : 1;
  const std::string ratio = all && std::fabs(picture - encoded) / encoded > 0.01
                                ? "**比例不一致**：降档矩形不满除、画面与坐标两个比例尺"
                                : "同比例";
  const std::string space = r.space == 1   ? "物理像素"
                            : r.space == 2 ? "**逻辑像素（进程没声明 DPI 感知，125%/150% 下会整体飘）**"
                                           : "未知";
  return "被控端画面几何：画面 " + to_string(r.picture_width) + "x" + to_string(r.picture_height) + " ←→ 桌面 (" +
         to_string(r.output_left) + "," + to_string(r.output_top) + ")-(" + to_string(r.output_right) + "," +
         to_string(r.output_bottom) + ")；虚拟桌面原点 (" + to_string(r.desktop_x) + "," + to_string(r.desktop_y) +
         ") 尺寸 " + to_string(r.desktop_width) + "x" + to_string(r.desktop_height) + "；采集 " +
         to_string(r.picture_width) + "x" + to_string(r.picture_height) + " → 编码 " + to_string(r.encode_width) + "x" +
         to_string(r.encode_height) + "（" + ratio + "）；坐标空间 " + space;
}

AgentGeometry agent_geometry(const GeometryReport& r) {
  return AgentGeometry{r.picture_width, r.picture_height, r.output_left,  r.output_top,    r.output_right,
                       r.output_bottom, r.desktop_x,      r.desktop_y,    r.desktop_width, r.desktop_height,
                       r.encode_width,  r.encode_height,  r.space,        r.mapping_text};
}

}  // namespace corvix::viewer::clip
