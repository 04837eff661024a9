#include "capture/output_choice.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/x11_connection.h"

namespace quenlo::cap {

namespace {

using namespace std::chrono_literals;

constexpr auto kAnswerLimit = 5s;
// An EDID base block and its first extension, at most.
constexpr std::uint32_t kEdidLongs = 64;

struct Candidate {
  bool attached = false;
  bool virtual_display = false;
  bool primary = false;
};

std::string edid_of(const platform::X11Connection& x11, xcb_randr_output_t output, xcb_atom_t edid_atom) {
  xcb_connection_t* c = x11.get();
  auto property = x11.reply<xcb_randr_get_output_property_reply_t>(
      xcb_randr_get_output_property(c, output, edid_atom, XCB_ATOM_ANY, 0, kEdidLongs, 0, 0).sequence,
      "reading an output's EDID", kAnswerLimit);
  if (!property || property.value()->format != 8) return "";
  const auto* data = xcb_randr_get_output_property_data(property.value().get());
  const int length = xcb_randr_get_output_property_data_length(property.value().get());
  return edid_device_id({data, static_cast<std::size_t>(std::max(length, 0))});
}

}  // namespace

bool is_virtual_display_id(std::string_view device_id) {
  return device_id.starts_with("MONITOR\\MTT1337") || device_id.starts_with("DISPLAY\\MTT1337");
}

std::string edid_device_id(std::span<const std::uint8_t> edid) {
  static constexpr std::uint8_t kHeader[] = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
  if (edid.size() < 12 || !std::equal(std::begin(kHeader), std::end(kHeader), edid.begin())) return "";
  const unsigned maker = (unsigned{edid[8]} << 8) | edid[9];
  const unsigned product = edid[10] | (unsigned{edid[11]} << 8);
  char text[32];
  std::snprintf(text, sizeof text, "MONITOR\\%c%c%c%04X", '@' + ((maker >> 10) & 31), '@' + ((maker >> 5) & 31),
                '@' + (maker & 31), product);
  return text;
}

std::atomic<std::uint8_t>& output_presence() {
  static std::atomic<std::uint8_t> presence{0};
  return presence;
}

OutputChoice choose_capture_output(std::span<const OutputFacts> outputs) {
  std::vector<Candidate> candidates;
  std::string listed;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const OutputFacts& o = outputs[i];
    Candidate c;
    std::string text;
    if (!o.described) {
      text = "输出" + std::to_string(i) + ":<取不到描述>";
    } else {
      c.attached = o.attached;
      c.primary = o.left == 0 && o.top == 0;
      c.virtual_display = o.attached && is_virtual_display_id(o.device_id);
      text = "输出" + std::to_string(i) + ":" + o.device_name + " 挂桌面=" + (o.attached ? "true" : "false") + " @(" +
             std::to_string(o.left) + "," + std::to_string(o.top) + ") " + (c.virtual_display ? "VDD " : "") +
             (c.primary ? "主屏" : "");
    }
    candidates.push_back(c);
    listed += (listed.empty() ? "" : " / ") + text;
  }
  OutputChoice choice;
  for (const Candidate& c : candidates) {
    if (c.attached && !c.virtual_display) choice.presence |= 1;
    if (c.virtual_display) choice.presence |= 2;
  }
  // The first candidate of the first rule that finds one, else output 0.
  const auto rules = {+[](const Candidate& c) { return c.primary && c.attached; },
                      +[](const Candidate& c) { return c.virtual_display; },
                      +[](const Candidate& c) { return c.attached; }};
  bool found = false;
  for (const auto rule : rules) {
    for (std::size_t i = 0; i < candidates.size() && !found; ++i)
      if (rule(candidates[i])) {
        choice.index = static_cast<std::uint32_t>(i);
        found = true;
      }
    if (found) break;
  }
  if (choice.index >= candidates.size())
    choice.label = "无候选";
  else if (candidates[choice.index].virtual_display)
    choice.label = "VDD 虚拟屏";
  else if (candidates[choice.index].primary)
    choice.label = "物理屏·主屏";
  else
    choice.label = "默认输出";
  choice.log_line = "抓屏输出选择：适配0/输出" + std::to_string(choice.index) + "（" + choice.label + "）；候选 [" + listed + "]";
  return choice;
}

zembrik::Result<std::vector<OutputFacts>> x11_output_facts() {
  auto connected = platform::X11Connection::open();
  if (!connected) return zembrik::Error{"cannot reach the X display", zembrik::ErrorKind::unavailable};
  const platform::X11Connection& x11 = connected.value();
  xcb_connection_t* c = x11.get();
  const xcb_screen_t* screen = &x11.screen();
  bool has_monitors = false;
  if (x11.extension(&xcb_randr_id)) {
    auto version = x11.reply<xcb_randr_query_version_reply_t>(xcb_randr_query_version(c, 1, 5).sequence, "RANDR",
                                                              kAnswerLimit);
    if (!version) return std::move(version).failure();
    has_monitors = version.value()->major_version > 1 || version.value()->minor_version >= 5;
  }
  // A screen without monitors is one output, the whole desktop.
  const OutputFacts whole_screen{true, "screen", true, 0, 0, ""};
  if (!has_monitors) return std::vector<OutputFacts>{whole_screen};
  auto edid_atom = x11.reply<xcb_intern_atom_reply_t>(xcb_intern_atom(c, 1, 4, "EDID").sequence, "EDID atom",
                                                      kAnswerLimit);
  const xcb_atom_t edid = edid_atom ? edid_atom.value()->atom : xcb_atom_t{XCB_ATOM_NONE};
  auto monitors = x11.reply<xcb_randr_get_monitors_reply_t>(xcb_randr_get_monitors(c, screen->root, 0).sequence,
                                                            "listing the monitors", kAnswerLimit);
  if (!monitors) return std::move(monitors).failure();
  std::vector<OutputFacts> facts;
  for (auto m = xcb_randr_get_monitors_monitors_iterator(monitors.value().get()); m.rem;
       xcb_randr_monitor_info_next(&m)) {
    OutputFacts o;
    auto name = x11.reply<xcb_get_atom_name_reply_t>(xcb_get_atom_name(c, m.data->name).sequence, "a monitor name",
                                                     kAnswerLimit);
    if (!name) {
      facts.push_back(o);
      continue;
    }
    o.described = true;
    o.device_name.assign(xcb_get_atom_name_name(name.value().get()),
                         static_cast<std::size_t>(xcb_get_atom_name_name_length(name.value().get())));
    o.left = m.data->x;
    o.top = m.data->y;
    const xcb_randr_output_t* outputs = xcb_randr_monitor_info_outputs(m.data);
    const int output_count = xcb_randr_monitor_info_outputs_length(m.data);
    // A monitor lies on the desktop while it has a size; one defined on
    // outputs needs one of them lit.
    o.attached = m.data->width > 0 && m.data->height > 0;
    if (output_count > 0) {
      bool lit = false;
      for (int i = 0; i < output_count && !lit; ++i) {
        auto info = x11.reply<xcb_randr_get_output_info_reply_t>(
            xcb_randr_get_output_info(c, outputs[i], XCB_CURRENT_TIME).sequence, "reading an output", kAnswerLimit);
        lit = info && info.value()->crtc != 0;
      }
      o.attached = o.attached && lit;
      if (edid != XCB_ATOM_NONE) o.device_id = edid_of(x11, outputs[0], edid);
    }
    facts.push_back(std::move(o));
  }
  if (facts.empty()) facts.push_back(whole_screen);
  return facts;
}

std::uint32_t pick_capture_output(const std::function<void(std::string_view)>& log) {
  auto facts = x11_output_facts();
  if (!facts) return 0;
  const OutputChoice choice = choose_capture_output(facts.value());
  output_presence().store(choice.presence);
  if (log) log(choice.log_line);
  return choice.index;
}

}  // namespace quenlo::cap
