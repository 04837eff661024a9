// The files this agent offered the viewer (written by the clipboard channel).
#pragma once

#include "desk_clip/offered_files.h"

namespace quenlo::files {

using desk_clip::OfferedFiles;

// The process's offers, written by the clipboard channel.
OfferedFiles& offered_files();

}  // namespace quenlo::files
