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
  static constexpr char kLetters[] = "rwx";
  for (int bit = 8; bit >= 0; --bit) out += (mode >> bit) & 1 ? kLetters[(8 - bit) % 3] : '-';
  return out;
}

}  // namespace corvix::transfer
