#include "transfer/ftp/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/unistr.h>

#include <memory>

#include "base/unicode_text.h"
#include "transfer/common/gbk_text.h"

namespace corvix::transfer::ftp {

namespace {

// ICU's names for the WHATWG encodings behind the labels; empty for UTF-8.
const char* converter_name(std::string_view label) {
  if (label == "gbk") return "GBK";  // encodes GBK alone: no four-byte sequences go out
  if (label == "shift-jis") return "windows-31j";
  if (label == "euc-kr") return "windows-949";
  if (label == "latin1") return "windows-1252";
  return nullptr;
}

struct ConverterClose {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

std::string decode_with(const char* name, std::string_view bytes) {
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return zembrik::decode_utf8_lossy(bytes);
  const icu::UnicodeString text(bytes.data(), static_cast<std::int32_t>(bytes.size()), converter.get(), status);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string ftp_decode_text(std::string_view label, std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return zembrik::decode_utf8_lossy(bytes.substr(3));
  if (bytes.starts_with("\xFF\xFE")) return decode_with("UTF-16LE", bytes.substr(2));
  if (bytes.starts_with("\xFE\xFF")) return decode_with("UTF-16BE", bytes.substr(2));
  if (label == "gbk") return transfer::decode_gbk(bytes);
  const char* name = converter_name(label);
  if (!name) return zembrik::decode_utf8_lossy(bytes);
  return decode_with(name, bytes);
}

std::string ftp_encode_text(std::string_view label, std::string_view text) {
  const char* name = converter_name(label);
  if (!name) return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return std::string(text);
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_ESCAPE, UCNV_ESCAPE_XML_DEC, nullptr, nullptr, &status);
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  std::string out(static_cast<std::size_t>(unicode.length()) * 4 + 16, '\0');
  status = U_ZERO_ERROR;
  const std::int32_t written = ucnv_fromUChars(converter.get(), out.data(), static_cast<std::int32_t>(out.size()),
                                               unicode.getBuffer(), unicode.length(), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    out.resize(static_cast<std::size_t>(written));
    status = U_ZERO_ERROR;
    ucnv_fromUChars(converter.get(), out.data(), written, unicode.getBuffer(), unicode.length(), &status);
  }
  if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::string(text);
  out.resize(static_cast<std::size_t>(written));
  return out;
}

}  // namespace corvix::transfer::ftp
