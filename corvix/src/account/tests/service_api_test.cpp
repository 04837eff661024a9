// The service API request builder, the update check and verified installer
// download, the announcements and the usage report, against a loopback HTTPS
// stand-in of the service.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "account/announcements.h"
#include "account/service_api.h"
#include "service_fixture.h"
#include "account/update.h"
#include "tests/support/temp_folder.h"

namespace corvix {
namespace {

namespace fs = std::filesystem;
using testing::ServiceFixture;

std::string sha256_hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (unsigned i = 0; i < length; ++i) (out += kDigits[digest[i] >> 4]) += kDigits[digest[i] & 15];
  return out;
}

std::string escape(std::string_view text) {
  std::string out;
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      ((out += '%') += kDigits[c >> 4]) += kDigits[c & 15];
    }
  }
  return out;
}

std::vector<std::pair<std::string, std::string>> echoed_headers(const Json& echo) {
  std::vector<std::pair<std::string, std::string>> headers;
  for (const auto& pair : echo.at("headers")) headers.emplace_back(pair.at(0), pair.at(1));
  return headers;
}

class ServiceApi : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(service.ready()) << "the loopback service did not start"; }
  std::string url(const std::string& path) const { return service.origin() + path; }
  ServiceFixture service;
};

TEST_F(ServiceApi, FixedHeadersThenTokenThenNonEmptyExtras) {
  auto answer = http::http_get_json(url("/echo"), std::string(), {{"X-Zembrik-Sid", ""}, {"X-Other", "v"}}, std::chrono::seconds(10));
  ASSERT_TRUE(answer) << answer.error();
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Host", "localhost:" + url("").substr(url("").rfind(':') + 1)},
      {"User-Agent", "ZembrikShell/1.0"},
      {"Accept", "application/json"},
      {"Authorization", "Bearer "},
      {"X-Other", "v"},
  };
  EXPECT_EQ(echoed_headers(answer.value()), expected);
  EXPECT_EQ(answer.value().at("method"), "GET");

  auto json = http::http_post_json(url("/echo"), std::nullopt, {}, Json{{"b", 1}, {"a", "x"}});
  ASSERT_TRUE(json) << json.error();
  EXPECT_EQ(json.value().at("body"), R"({"a":"x","b":1})");
  const auto json_headers = echoed_headers(json.value());
  EXPECT_NE(std::find(json_headers.begin(), json_headers.end(), std::pair<std::string, std::string>{"Content-Type", "application/json"}),
            json_headers.end());
  for (const auto& header : json_headers) EXPECT_NE(header.first, "Authorization");

  auto form = http::http_post_form(url("/echo"), "t", {}, {{"empty", ""}, {"name", "a b&c"}});
  ASSERT_TRUE(form) << form.error();
  EXPECT_EQ(form.value().at("body"), "empty=&name=a+b%26c");
  const auto form_headers = echoed_headers(form.value());
  EXPECT_NE(std::find(form_headers.begin(), form_headers.end(),
                      std::pair<std::string, std::string>{"Content-Type", "application/x-www-form-urlencoded"}),
            form_headers.end());
}

TEST_F(ServiceApi, AnswerRules) {
  std::string page = "<html>";
  for (int i = 0; i < 100; ++i) page += "页";
  const std::string page_excerpt = page.substr(0, 6 + 174 * 3);  // 180 characters
  struct Case {
    int status;
    std::string body;
    std::variant<Json, std::string> expected;  // the answer, or the error text
  };
  const std::vector<Case> cases = {
      {200, "  ok \n", Json("ok")},
      {200, "\n\n{\"a\": [1]}\n\n", Json{{"a", {1}}}},
      {200, "  " + page + " ", std::string("Server returned non-JSON content: ") + page_excerpt},
      {204, "", std::string("Server returned an empty response")},
      {200, "   ", std::string("Server returned an empty response")},
      {502, "Bad gateway", std::string("HTTP 502 Bad Gateway: Bad gateway")},
      {404, "", std::string("HTTP 404 Not Found: ")},
      {404, " no such device ", std::string("HTTP 404 Not Found:  no such device ")},
      {599, "x", std::string("HTTP 599 <unknown status code>: x")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    auto answer = http::http_get_json(url("/status/" + std::to_string(c.status) + "?body=" + escape(c.body)), std::nullopt, {},
                                      std::chrono::seconds(10));
    if (const auto* value = std::get_if<Json>(&c.expected)) {
      ASSERT_TRUE(answer) << answer.error();
      EXPECT_EQ(answer.value(), *value);
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error(), std::get<std::string>(c.expected));
    }
  }
}

TEST_F(ServiceApi, AnswerSizeIsCapped) {
  auto at_cap = http::http_get_json(url("/big?bytes=" + std::to_string(http::kAnswerLimit)), std::nullopt, {}, std::chrono::seconds(20));
  ASSERT_TRUE(at_cap) << at_cap.error();
  EXPECT_EQ(at_cap.value(), Json::object());
  auto over = http::http_get_json(url("/big?bytes=" + std::to_string(http::kAnswerLimit + 1)), std::nullopt, {}, std::chrono::seconds(20));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error(), "Failed to read response: body too large");
}

TEST_F(ServiceApi, TimeOutsAndRefusals) {
  const auto start = std::chrono::steady_clock::now();
  auto slow = http::http_get_json(url("/slow?seconds=6"), std::nullopt, {}, std::chrono::seconds(1));
  ASSERT_FALSE(slow);
  EXPECT_EQ(slow.error().rfind("HTTP GET request failed: ", 0), 0u) << slow.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));

  auto injected = http::http_get_json(url("/echo"), std::nullopt, {{"X-Zembrik-Sid", "a\r\nX-Evil: 1"}}, std::chrono::seconds(5));
  ASSERT_FALSE(injected);
  EXPECT_EQ(injected.error().rfind("HTTP GET request failed: invalid header", 0), 0u) << injected.error();

  // Without the test hook the fixture's certificate authority is not trusted.
  testing::set_test_trust_anchor({});
  auto untrusted = http::http_post_json(url("/echo"), std::nullopt, {}, Json::object());
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().rfind("HTTP POST request failed: ", 0), 0u) << untrusted.error();
}

TEST(ReadJson, Cases) {
  EXPECT_EQ(http::http_read_json("\u3000 [1] \n").value(), Json::array({1}));
  EXPECT_EQ(http::http_read_json("done.").value(), Json("done."));
  EXPECT_EQ(http::http_read_json("\t\n").error(), "Server returned an empty response");
  EXPECT_EQ(http::http_read_json("<x").error(), "Server returned non-JSON content: <x");
}

TEST(CompareVersions, Order) {
  using std::strong_ordering;
  const std::vector<std::tuple<std::string, std::string, strong_ordering>> cases = {
      {"1.0.416", "1.0.415", strong_ordering::greater}, {"1.1", "1.0.415", strong_ordering::greater},
      {"1.0.415.9", "1.0.415", strong_ordering::equal},  {"v1.2.0", "0.2.0", strong_ordering::equal},
      {"1.0.416-beta", "1.0.0", strong_ordering::equal}, {"+1.+0.+415", "1.0.415", strong_ordering::equal},
      {"1.0.99999999999999999999", "1.0.0", strong_ordering::equal}, {"", "0.0.0", strong_ordering::equal},
      {"1. 0.415", "1.0.415", strong_ordering::equal},   {"2", "10", strong_ordering::less},
  };
  for (const auto& [a, b, order] : cases) EXPECT_TRUE(update::compare_versions(a, b) == order) << a << " vs " << b;
}

TEST(Manifest, FieldsByFirstPresentKey) {
  auto only_version = update::read_manifest(Json{{"version", "1.0.415"}});
  EXPECT_FALSE(only_version.hasUpdate);
  EXPECT_EQ(only_version.localVersion, "1.0.415");
  EXPECT_EQ(only_version.installerUrl, "");
  auto latest = update::read_manifest(Json{{"latest_version", "1.0.416"}, {"release_notes", "x"}});
  EXPECT_TRUE(latest.hasUpdate);
  EXPECT_EQ(latest.changelogZh, "x");
  EXPECT_EQ(latest.changelogEn, "x");
  auto number = update::read_manifest(Json{{"version", 2}, {"latest_version", "9.0.0"}, {"installerSha256", " AB "}});
  EXPECT_EQ(number.latestVersion, "0.0.0");
  EXPECT_FALSE(number.hasUpdate);
  EXPECT_EQ(number.installerSha256, " AB ");
  EXPECT_EQ(update::read_manifest(Json::array()).latestVersion, "0.0.0");
  EXPECT_EQ(record::to_text(latest, record::Style::compact),
            R"({"hasUpdate":true,"localVersion":"1.0.415","latestVersion":"1.0.416","releaseDate":"","changelogZh":"x",)"
            R"("changelogEn":"x","downloadUrl":"","installerUrl":"","installerSha256":""})");
}

TEST(InstallerUrl, OriginKindAndDigestRules) {
  const std::vector<std::pair<std::string, bool>> origins = {
      {"https://zembrik.com/a.exe", true},        {"https://dl.zembrik.com/a.exe", true},
      {"https://ZEMBRIK.COM./a.EXE?x=1", true},   {"http://zembrik.com/a.exe", false},
      {"https://evilzembrik.com/a.exe", false},   {"https://zembrik.com.evil.net/a.exe", false},
      {"not a url", false},                       {"https:///a.exe", false},
  };
  for (const auto& [url, trusted] : origins) EXPECT_EQ(update::is_trusted_installer_url(url, "zembrik.com"), trusted) << url;
  EXPECT_EQ(update::installer_kind("https://ZEMBRIK.COM./a.EXE?x=1.msi#y"), update::InstallerKind::exe);
  EXPECT_EQ(update::installer_kind("https://zembrik.com/setup.Msi"), update::InstallerKind::msi);
  EXPECT_EQ(update::installer_kind("https://zembrik.com/setup.zip?f=a.exe"), std::nullopt);

  const std::string digest(64, 'a');
  EXPECT_EQ(update::expected_installer_digest("  " + std::string(64, 'A') + "\n").value(), digest);
  EXPECT_EQ(update::expected_installer_digest(" ").error(),
            "发布清单里没有安装包摘要（installer_sha256）—— 无法确认下载到的东西没被换过，已中止。请到官网手动下载。");
  EXPECT_EQ(update::expected_installer_digest(" " + std::string(63, 'A')).error(),
            "发布清单里的安装包摘要不是有效的 SHA-256（ " + std::string(63, 'A') + "）—— 已中止");
  EXPECT_EQ(update::verify_installer_sha256(std::string(64, 'b'), digest).error(),
            "下载到的安装包与清单不符：摘要 " + std::string(64, 'b') + " ≠ 期望 " + digest + "。已中止，文件不会被执行 —— 请到官网手动下载。");
}

// Update check and installer download, with a private temporary folder.
class Update : public ServiceApi {
 protected:
  void SetUp() override {
    ServiceApi::SetUp();
    if (const char* previous = std::getenv("TMPDIR")) previous_tmpdir_ = previous;
    ::setenv("TMPDIR", temporary_.path().c_str(), 1);
  }
  void TearDown() override {
    if (previous_tmpdir_) {
      ::setenv("TMPDIR", previous_tmpdir_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

  void publish(const std::string& installer_url, const std::string& digest) {
    service.serve("api/version.json", Json{{"version", "1.0.500"}, {"installer_url", installer_url}, {"installer_sha256", digest}}.dump());
  }
  std::vector<fs::path> temporary_entries() const {
    std::vector<fs::path> entries;
    for (const auto& entry : fs::recursive_directory_iterator(temporary_.path())) entries.push_back(entry.path());
    return entries;
  }

  zembrik::testing::TempFolder temporary_;
  std::optional<std::string> previous_tmpdir_;
  const std::string installer_ = std::string(100000, 'i') + "end";
};

TEST_F(Update, CheckReadsTheManifest) {
  service.serve("api/version.json", R"( {"version": "1.0.416", "release_date": "2026-12-01", "changelog_en": "fixes"} )");
  auto result = update::update_check();
  ASSERT_TRUE(result) << result.error();
  EXPECT_TRUE(result.value().hasUpdate);
  EXPECT_EQ(result.value().releaseDate, "2026-12-01");
  EXPECT_EQ(result.value().changelogEn, "fixes");

  service.serve("api/version.json", "ok");
  EXPECT_EQ(update::update_check().error().rfind("Failed to parse update response: ", 0), 0u);
  service.serve("api/version.json", "{}", 500);
  EXPECT_EQ(update::update_check().error(), "Update endpoint returned an error status: HTTP 500 Internal Server Error");
}

TEST_F(Update, KeepsTheInstallerOnlyWhenItsDigestMatches) {
  service.serve("files/ZembrikShell.exe", installer_);
  const std::string installer_url = url("/files/ZembrikShell.exe");
  std::string upper = sha256_hex(installer_);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  publish(installer_url, " " + upper + " ");
  auto installed = update::update_install(" " + installer_url + " ");
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "Failed to start installer: not supported on this platform");
  const auto entries = temporary_entries();
  ASSERT_EQ(entries.size(), 2u);
  const fs::path folder = entries[0].filename() == "ZembrikShell-installer.exe" ? entries[1] : entries[0];
  EXPECT_EQ(folder.filename().string().rfind("zembrik-shell-update-" + std::to_string(::getpid()) + "-", 0), 0u);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  std::ifstream kept(folder / "ZembrikShell-installer.exe", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), installer_);
}

TEST_F(Update, RefusesAndWritesNothing) {
  service.serve("files/ZembrikShell.exe", installer_);
  service.serve("files/Other.msi", installer_);
  const std::string good = sha256_hex(installer_);
  const std::string wrong(64, '0');
  const std::string trickle = url("/trickle/ZembrikShell.exe?bytes=200000&seconds=6");
  struct Case {
    std::string name;
    std::string argument;
    std::string manifest_url;
    std::string digest;
    std::string error;  // exact, or a prefix when it ends in "*"
    update::Limits limits;
  };
  update::Limits tight;
  tight.installer_limit = 1000;
  update::Limits short_time;
  short_time.download_timeout = std::chrono::seconds(1);
  const std::string foreign_target = service.foreign_origin() + "/files/ZembrikShell.exe";
  const std::string foreign = url("/redirect/ZembrikShell.exe?to=" + escape(foreign_target));
  const std::string same_host = url("/redirect/Other.msi?to=" + escape(url("/files/ZembrikShell.exe")));
  const std::vector<Case> cases = {
      {"wrong digest", url("/files/ZembrikShell.exe"), url("/files/ZembrikShell.exe"), wrong,
       "下载到的安装包与清单不符：摘要 " + good + " ≠ 期望 " + wrong + "。已中止，文件不会被执行 —— 请到官网手动下载。", {}},
      {"no digest", url("/files/ZembrikShell.exe"), url("/files/ZembrikShell.exe"), "",
       "发布清单里没有安装包摘要（installer_sha256）—— 无法确认下载到的东西没被换过，已中止。请到官网手动下载。", {}},
      {"redirect to a foreign host", foreign, foreign, good, update::untrusted_url_message(foreign_target), {}},
      {"not the manifest's URL", url("/files/Other.msi"), url("/files/ZembrikShell.exe"), good,
       "安装包地址与发布清单不符（" + url("/files/Other.msi") + "）—— 已中止。请到官网手动下载。", {}},
      {"foreign host", foreign_target, foreign_target, good, update::untrusted_url_message(foreign_target), {}},
      {"plain http", "http://localhost/a.exe", "http://localhost/a.exe", good, update::untrusted_url_message("http://localhost/a.exe"), {}},
      {"not an installer", url("/files/a.zip"), url("/files/a.zip"), good, "Installer URL must point to a .exe or .msi file.", {}},
      {"empty", "  ", "", good, "Installer URL is empty.", {}},
      {"too large", url("/files/ZembrikShell.exe"), url("/files/ZembrikShell.exe"), good,
       "Failed to read installer bytes: the installer is larger than 1000 bytes", tight},
      {"too slow", trickle, trickle, good, "Failed to read installer bytes: *", short_time},
      {"missing", url("/files/Gone.exe"), url("/files/Gone.exe"), good, "Installer download failed: HTTP 404 Not Found", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    publish(c.manifest_url, c.digest);
    const auto start = std::chrono::steady_clock::now();
    auto installed = update::update_install(c.argument, c.limits);
    ASSERT_FALSE(installed);
    if (c.error.ends_with("*")) {
      EXPECT_EQ(installed.error().rfind(c.error.substr(0, c.error.size() - 1), 0), 0u) << installed.error();
    } else {
      EXPECT_EQ(installed.error(), c.error);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(temporary_entries().empty());
  }

  // A redirect within the service host is followed.
  publish(same_host, good);
  EXPECT_EQ(update::update_install(same_host).error(), "Failed to start installer: not supported on this platform");
}

TEST(Announcement, WhatIsShown) {
  const Json base = {{"ok", true}, {"enabled", true}, {"title", " T "}, {"content", "C"}, {"updated_at", "2026-01-01 "}};
  auto shown = read_announcement(base);
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, (AnnouncementResult{true, "T", "C", "2026-01-01 "}));
  auto with = [&](const char* key, Json value) {
    Json document = base;
    document[key] = std::move(value);
    return document;
  };
  EXPECT_FALSE(read_announcement(with("enabled", 1)));
  EXPECT_FALSE(read_announcement(with("ok", "true")));
  Json blank = with("title", "   ");
  blank["content"] = "";
  EXPECT_FALSE(read_announcement(blank));
  auto untitled = read_announcement(with("title", ""));
  ASSERT_TRUE(untitled);
  EXPECT_EQ(untitled->title, "");
  EXPECT_EQ(read_announcement(with("updated_at", 5))->updatedAt, "");
}

TEST_F(ServiceApi, AnnouncementFetch) {
  service.serve("api/announcement.php", R"({"ok": true, "enabled": true, "title": "Hi", "content": "", "updated_at": "u "})");
  auto shown = announcement_get();
  ASSERT_TRUE(shown) << shown.error();
  ASSERT_TRUE(shown.value());
  EXPECT_EQ(record::to_text(*shown.value(), record::Style::compact), R"({"enabled":true,"title":"Hi","content":"","updatedAt":"u "})");
  service.serve("api/announcement.php", "{}", 500);
  EXPECT_EQ(announcement_get().error(), "Announcement endpoint returned an error status: HTTP 500 Internal Server Error");
  service.serve("api/announcement.php", "<html>");
  EXPECT_EQ(announcement_get().error().rfind("Failed to parse announcement response: ", 0), 0u);
  // An answer that comes after the limit: the wait ends at the limit, however fast the machine.
  service.serve("api/announcement.php", "{}", 200, 5);
  auto timed_out = announcement_get(std::chrono::milliseconds(200));
  EXPECT_EQ(timed_out.error().rfind("Failed to request announcement endpoint: ", 0), 0u) << timed_out.error();
}

TEST_F(ServiceApi, UsageReportSendsTheTokenTwice) {
  UsageReportPayload payload{"dev-1", "Linux x86_64", "en-US", 3, 9, 0, 0, 0, 2, 1, 0, 0};
  service.serve("api/account/usage_report.php", " ok\n");
  auto answer = usage_report("tok", payload);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(answer.value(), Json("ok"));
  std::ifstream recorded(service.folder() / "api/account/usage_report.php.request.json");
  const Json request = Json::parse(recorded);
  const auto headers = echoed_headers(request);
  for (const std::pair<std::string, std::string>& expected :
       {std::pair<std::string, std::string>{"Authorization", "Bearer tok"}, {"X-Zembrik-Sid", "tok"}, {"Content-Type", "application/json"}})
    EXPECT_NE(std::find(headers.begin(), headers.end(), expected), headers.end()) << expected.first;
  const Json body = Json::parse(request.at("body").get<std::string>());
  EXPECT_EQ(body.size(), 13u);
  EXPECT_EQ(body.at("appVersion"), "1.0.415");
  EXPECT_EQ(body.at("sshTabCount"), 2);
  EXPECT_EQ(body.at("platform"), "Linux x86_64");

  service.serve("api/account/usage_report.php", "denied", 401);
  EXPECT_EQ(usage_report("tok", payload).error(), "HTTP 401 Unauthorized: denied");
}

}  // namespace
}  // namespace corvix
