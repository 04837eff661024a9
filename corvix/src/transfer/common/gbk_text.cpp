#include "transfer/common/gbk_text.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <memory>

#include "base/unicode_text.h"

namespace corvix::transfer {

namespace {

struct Decoded {
  std::string text;
  bool malformed = false;
};

// ICU's GB18030 table leaves out the single byte 0x80, which the standard reads
// as U+20AC; every other sequence it refuses is malformed.
void on_refused(const void* context, UConverterToUnicodeArgs* args, const char* units, std::int32_t length,
                UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  const bool euro = length == 1 && static_cast<unsigned char>(units[0]) == 0x80;
  if (!euro) static_cast<Decoded*>(const_cast<void*>(context))->malformed = true;
  const UChar shown = euro ? 0x20AC : 0xFFFD;
  *status = U_ZERO_ERROR;
  ucnv_cbToUWriteUChars(args, &shown, 1, 0, status);
}

Decoded decode(std::string_view bytes) {
  Decoded out;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(ucnv_open("gb18030", &status), &ucnv_close);
  if (U_FAILURE(status)) return {zembrik::decode_utf8_lossy(bytes), true};
  ucnv_setToUCallBack(converter.get(), on_refused, &out, nullptr, nullptr, &status);
  const icu::UnicodeString text(bytes.data(), static_cast<std::int32_t>(bytes.size()), converter.get(), status);
  if (U_FAILURE(status)) return {zembrik::decode_utf8_lossy(bytes), true};
  text.toUTF8String(out.text);
  return out;
}

}  // namespace

std::string decode_gbk(std::string_view bytes) { return decode(bytes).text; }

bool is_gbk(std::string_view bytes) { return !decode(bytes).malformed; }

}  // namespace corvix::transfer
