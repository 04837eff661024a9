// Owning handles of GnuTLS objects and the library's error text.
#pragma once

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <memory>
#include <string>

#include "vorlink/hex.h"

namespace vorlink::detail {

struct DatumFree {
  void operator()(unsigned char* data) const { gnutls_free(data); }
};

// Takes a datum filled by GnuTLS and frees its memory.
inline Bytes take_datum(gnutls_datum_t& datum) {
  std::unique_ptr<unsigned char, DatumFree> owned(datum.data);
  return Bytes(datum.data, datum.data + datum.size);
}

inline std::string gnutls_text(int code) { return gnutls_strerror(code); }

struct PrivkeyDelete {
  void operator()(gnutls_x509_privkey_t key) const { gnutls_x509_privkey_deinit(key); }
};
struct CrtDelete {
  void operator()(gnutls_x509_crt_t crt) const { gnutls_x509_crt_deinit(crt); }
};
struct CredentialsDelete {
  void operator()(gnutls_certificate_credentials_t c) const { gnutls_certificate_free_credentials(c); }
};
struct SessionDelete {
  void operator()(gnutls_session_t s) const { gnutls_deinit(s); }
};

using Privkey = std::unique_ptr<std::remove_pointer_t<gnutls_x509_privkey_t>, PrivkeyDelete>;
using Crt = std::unique_ptr<std::remove_pointer_t<gnutls_x509_crt_t>, CrtDelete>;
using Credentials = std::unique_ptr<std::remove_pointer_t<gnutls_certificate_credentials_t>, CredentialsDelete>;
using Session = std::unique_ptr<std::remove_pointer_t<gnutls_session_t>, SessionDelete>;

inline gnutls_datum_t datum_of(const Bytes& bytes) {
  return {const_cast<unsigned char*>(bytes.data()), static_cast<unsigned>(bytes.size())};
}

}  // namespace vorlink::detail
