#include "window/window_facts.h"

namespace corvix::viewer {

OverlayFacts overlay_facts(const WindowParts& parts, const Presentation& presentation, Clock::time_point now) {
  const ViewerStats& stats = *parts.links.stats;
  const DecodeStats& decode = *parts.links.decode_stats;
  const RemoteCursor& cursor = parts.cursor.cursor();
  OverlayFacts f;
  if (parts.remote_size.first) f.remote_size = parts.remote_size;
  f.frames = decode.frames.load();
  f.presented = stats.presented.load();
  f.aus = stats.aus.load();
  f.idrs = stats.idrs.load();
  f.outs = decode.outs.load();
  f.noTex = decode.noTex.load();
  f.bytes = stats.bytes.load();
  f.btnDown = stats.btnDown.load();
  f.btnUp = stats.btnUp.load();
  f.keyreqs = stats.keyreqs.load();
  f.caps = stats.caps.load();
  f.cmds = stats.cmds.load();
  f.curPoses = stats.curPoses.load();
  f.curShape = stats.curShapes.load();
  f.last_press = parts.input.last_press();
  f.hot_reading = hot_point_reading(cursor);
  f.remote_reading = cursor.remote_reading();
  f.own_arrow = cursor.hide_system_cursor_wanted(now);
  f.arrow_reason = cursor.arrow_reason();
  f.shape = shape_text(cursor);
  f.position_events = parts.cursor.position_events();
  f.visible_position_events = parts.cursor.visible_position_events();
  f.loopback_ms = parts.input.loopback_average_ms();
  f.redraw_presents = presentation.redraw_presents();
  f.composed = cursor.composed();
  f.mapping = mapping_text(cursor);
  f.video_size = cursor.video_size();
  f.space_size = cursor.space_size();
  f.geometry = stats.geometry();
  f.agent_build = stats.agent_build.load();
  f.agent_capabilities = stats.agent_capabilities.load();
  f.own_build = own_build_number();
  f.notices = parts.notices.lines();
  return f;
}

TitleFacts title_facts(const WindowParts& parts, const Presentation& presentation, const std::string& base_title) {
  TitleFacts facts;
  facts.base_title = base_title;
  if (parts.remote_size.first != 0) facts.remote_size = parts.remote_size;
  facts.presented = parts.links.stats->presented.load();
  facts.frames = parts.links.decode_stats->frames.load();
  const auto now = Clock::now();
  facts.remote_arrow = parts.cursor.cursor().hide_system_cursor_wanted(now);
  facts.arrow_reason = parts.cursor.cursor().arrow_reason();
  facts.loopback_ms = parts.input.loopback_average_ms();
  facts.jitter = presentation.jitter(now);
  facts.preset = parts.links.preset->load();
  facts.paused_ticks = presentation.paused_ticks();
  return facts;
}

ReadingFacts reading_facts(const WindowParts& parts, Presentation& presentation, const TickCounters& ticks,
                           std::uint64_t slow_ticks, bool paint_wanted, Clock::time_point now) {
  const ViewerStats& stats = *parts.links.stats;
  const DecodeStats& decode = *parts.links.decode_stats;
  const RemoteCursor& cursor = parts.cursor.cursor();
  ReadingFacts f;
  presentation.take_period(f);
  f.ticks = ticks;
  f.update_region = paint_wanted;
  f.aus = stats.aus.load();
  f.frames = decode.frames.load();
  f.presented = stats.presented.load();
  f.jitter = presentation.jitter(now);
  f.own_arrow = cursor.hide_system_cursor_wanted(now);
  f.arrow_reason = cursor.arrow_reason();
  f.shape = shape_text(cursor);
  f.position_events = parts.cursor.position_events();
  f.visible_position_events = parts.cursor.visible_position_events();
  f.hot_reading = hot_point_reading(cursor);
  f.redraw_presents = presentation.redraw_presents();
  f.slow_ticks = slow_ticks;
  f.loopback_sum_ms = parts.input.loopback_sum_ms();
  f.loopback_count = parts.input.loopback_count();
  f.loopback_last_ms = parts.input.loopback_last_ms();
  f.paused_ticks = presentation.paused_ticks();
  f.chain_breaks = decode.chain_breaks.load();
  f.chain_broken_total_ms = decode.chain_broken_total_ms.load();
  f.chain_broken_longest_ms = decode.chain_broken_longest_ms.load();
  f.chain_broken = decode.chain_broken.load() != 0;
  f.give_ups = stats.feed_give_ups.load();
  f.queue_waits = stats.feed_full_waits.load();
  f.drop = decode.drop.load();
  f.keyreqs = stats.keyreqs.load();
  f.output_type_resets = decode.output_type_resets.load();
  f.deepDupe = stats.deepDupes.load();
  f.dupe = stats.dupes.load();
  return f;
}

}  // namespace corvix::viewer
