#include "net/ws/tls.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <boost/asio/ip/address.hpp>

#include "net/trust_anchor.h"

namespace corvix::ws {

// The public web-PKI roots, compiled in from the build machine's bundle.
extern const char kCompiledRoots[];
extern const std::size_t kCompiledRootsSize;

namespace {

struct StoreFree {
  void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using Store = std::shared_ptr<X509_STORE>;

std::string openssl_error() {
  const unsigned long code = ERR_get_error();
  ERR_clear_error();
  if (!code) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Adds every certificate of a PEM text; false when none was there.
bool add_pem(X509_STORE* store, BIO* bio) {
  STACK_OF(X509_INFO)* infos = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
  int added = 0;
  for (int i = 0; infos && i < sk_X509_INFO_num(infos); ++i) {
    X509_INFO* info = sk_X509_INFO_value(infos, i);
    if (info->x509 && X509_STORE_add_cert(store, info->x509) == 1) ++added;
  }
  sk_X509_INFO_pop_free(infos, X509_INFO_free);
  ERR_clear_error();  // a certificate already present is no failure
  return added > 0;
}

Store build_default_store() {
  Store store(X509_STORE_new(), StoreFree{});
  if (!store) return nullptr;
  BIO* bio = BIO_new_mem_buf(kCompiledRoots, static_cast<int>(kCompiledRootsSize));
  add_pem(store.get(), bio);
  BIO_free(bio);
  X509_STORE_set_default_paths(store.get());
  ERR_clear_error();
  return store;
}

// The certificates of one PEM file only.
Store build_store_of(const std::string& pem_file) {
  Store store(X509_STORE_new(), StoreFree{});
  if (!store) return nullptr;
  if (BIO* bio = BIO_new_file(pem_file.c_str(), "r")) {
    add_pem(store.get(), bio);
    BIO_free(bio);
  }
  ERR_clear_error();
  return store;
}

Store anchors() {
  if (const std::string replaced = net::trust_anchor_override(); !replaced.empty()) return build_store_of(replaced);
  static const Store store = build_default_store();
  return store;
}

bool is_ip_literal(std::string_view host) {
  boost::system::error_code ec;
  boost::asio::ip::make_address(std::string(host), ec);
  return !ec;
}

}  // namespace

Result<std::unique_ptr<boost::asio::ssl::context>> make_tls_context() {
  std::unique_ptr<boost::asio::ssl::context> context;
  try {
    context = std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client);
  } catch (const std::exception& e) {
    return Error{std::string("构建 TLS 配置失败: ") + e.what()};
  }
  SSL_CTX* ctx = context->native_handle();
  if (SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION) != 1 || SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION) != 1)
    return Error{"构建 TLS 配置失败: " + openssl_error()};
  const Store store = anchors();
  if (!store) return Error{"构建 TLS 配置失败: " + openssl_error()};
  SSL_CTX_set1_cert_store(ctx, store.get());
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  return context;
}

Status prepare_tls_session(SSL* session, std::string_view host) {
  const std::string name(host);
  X509_VERIFY_PARAM* param = SSL_get0_param(session);
  if (is_ip_literal(host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) != 1) return Error{openssl_error()};
    return {};
  }
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size()) != 1) return Error{openssl_error()};
  if (SSL_set_tlsext_host_name(session, name.c_str()) != 1) return Error{openssl_error()};
  return {};
}

std::string verify_failure(SSL* session) {
  const long result = SSL_get_verify_result(session);
  if (result == X509_V_OK) return {};
  return X509_verify_cert_error_string(result);
}

}  // namespace corvix::ws
