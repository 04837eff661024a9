// Which output of the desktop a session captures: the one at the desktop's
// origin, else the virtual display's, else any output on the desktop, else
// output 0; and whether physical and virtual outputs are there at all.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace quenlo::cap {

// What the display says about one output, in the capture's numbering.
struct OutputFacts {
  bool described = false;  // the rest holds only when set
  std::string device_name;
  bool attached = false;  // part of the desktop
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::string device_id;  // the monitor's id, "" when unknown
};

struct OutputChoice {
  std::uint32_t index = 0;
  std::string label;
  std::uint8_t presence = 0;  // bit 0: a physical output on the desktop, bit 1: a virtual one
  std::string log_line;
};

// The virtual display driver's monitor: the id begins, letter case as given,
// with "MONITOR\MTT1337" or "DISPLAY\MTT1337".
bool is_virtual_display_id(std::string_view device_id);

// The monitor's id from its EDID block: "MONITOR\" with the maker's three
// letters and the product code as four upper-case hexadecimal digits; "" for
// a block without the EDID header.
std::string edid_device_id(std::span<const std::uint8_t> edid);

OutputChoice choose_capture_output(std::span<const OutputFacts> outputs);

// The last choice's presence bits, for the Caps message; read from any thread.
std::atomic<std::uint8_t>& output_presence();

// The outputs of the display that DISPLAY names, as X11OutputSource numbers
// them (the RandR monitors of the first screen).
zembrik::Result<std::vector<OutputFacts>> x11_output_facts();

// Lists the outputs, chooses one, records the presence and logs the choice.
// Never fails: without a display the answer is 0, nothing logged, the
// presence unchanged.
std::uint32_t pick_capture_output(const std::function<void(std::string_view)>& log);

}  // namespace quenlo::cap
