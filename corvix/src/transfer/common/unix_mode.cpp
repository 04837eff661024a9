#include "transfer/common/unix_mode.h"

namespace corvix::transfer {

std::string format_unix_mode(std::uint32_t mode) {
  char type = '-';
  switch (mode & 0170000) {
    case 0040000: type = 'd'; break;
    case 0120000: type = 'l'; break;
    case 0020000: type = 'c'; break;
    case 0060000: type = 'b'; break;
    case 0010000: type = 'p'; break;
    case 0140000: type = 's'; break;
    default: break;
  }
  std::string out(1, type);
  const auto triplet = [&](std::uint32_t shift, std::uint32_t special, char set, char unset) {
    out += (mode >> shift) & 4 ? 'r' : '-';
    out += (mode >> shift) & 2 ? 'w' : '-';
    const bool exec = (mode >> shift) & 1;
    if (mode & special) out += exec ? set : unset;
    else out += exec ? 'x' : '-';
  };
  triplet(6, 04000, 's', 'S');
  triplet(3, 02000, 's', 'S');
  triplet(0, 01000, 't', 'T');
  return out;
}

}  // namespace corvix::transfer
