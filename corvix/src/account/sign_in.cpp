#include "account/sign_in.h"

#include "base/log.h"
#include "core/base.h"
#include "platform/files.h"
#include "state/credentials.h"
#include "core/data_dir.h"
#include "base/unicode_text.h"

namespace corvix::store {

namespace {

constexpr std::string_view kSessionToken = "session-token";
constexpr std::string_view kLoginRemember = "login-remember";

std::filesystem::path pin_settings_path() { return data_dir() / "sync-pin-settings.json"; }

}  // namespace

std::optional<std::string> auth_get_token() {
  auto token = credential_lookup(kSessionToken);
  if (!token) {
    log::error(kLogTarget, "Failed to read token from keyring: " + token.error());
    return std::nullopt;
  }
  if (!token.value() || token.value()->empty()) return std::nullopt;
  return std::move(token).value();
}

void auth_save_token(std::string_view token) {
  if (const auto written = credential_write(kSessionToken, token); !written)
    log::error(kLogTarget, "Failed to save token to keyring: " + written.error());
}

void auth_clear_token() {
  if (const auto removed = credential_remove(kSessionToken); !removed)
    log::error(kLogTarget, "Failed to clear keyring token: " + removed.error());
}

Status save_remembered_login(std::string_view account, std::optional<std::string> password) {
  SavedLogin login{std::string(account), std::move(password)};
  if (const auto written = credential_write(kLoginRemember, record::to_text(login, record::Style::compact)); !written)
    return written.failure().with_context("保存登录信息到系统凭据库失败");
  return {};
}

Result<std::optional<SavedLogin>> auth_remember_load() {
  const auto stored = credential_lookup(kLoginRemember);
  if (!stored) return stored.failure().with_context("读取记住的登录信息失败");
  if (!stored.value()) return std::optional<SavedLogin>{};
  const std::string_view text = trim_white_space(*stored.value());
  if (text.empty()) return std::optional<SavedLogin>{};
  auto login = record::from_text<SavedLogin>(text);
  if (!login) return login.failure().with_context("解析记住的登录信息失败");
  if (trim_white_space(login.value().account).empty()) return std::optional<SavedLogin>{};
  return std::optional<SavedLogin>(std::move(login).value());
}

Status auth_remember_clear() {
  if (const auto removed = credential_remove(kLoginRemember); !removed)
    return removed.failure().with_context("清除登录信息失败");
  return {};
}

std::optional<PinSettings> load_pin_settings() {
  const auto text = platform::read_file(pin_settings_path());
  if (!text || !text.value()) return std::nullopt;
  auto settings = record::from_text<PinSettings>(*text.value());
  if (!settings) {
    log::error(kLogTarget, "Failed to parse PIN settings: " + settings.error());
    return std::nullopt;
  }
  if (settings.value().pinHash.empty() || settings.value().pinSalt.empty()) return std::nullopt;
  return std::move(settings).value();
}

Status save_pin_settings_file(const PinSettings& settings) {
  const std::filesystem::path path = pin_settings_path();
  ensure_parent_dir(path);
  if (const auto written = platform::write_file_atomic(path, record::to_text(settings, record::Style::pretty)); !written)
    return written.failure().with_context("写入 PIN 设置失败 " + path.string());
  return {};
}

void delete_pin_settings_file() {
  const std::filesystem::path path = pin_settings_path();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return;
  if (!std::filesystem::remove(path, ec) && ec)
    log::error(kLogTarget, "Failed to delete PIN settings file " + path.string() + ": " + ec.message());
}

}  // namespace corvix::store
