#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "transfer/common/encoding_guess.h"
#include "transfer/ftp/data.h"
#include "transfer/ftp/edit.h"
#include "transfer/ftp/encoding.h"
#include "transfer/ftp/listing.h"
#include "transfer/ftp/reply.h"
#include "transfer/ftp/tree.h"

namespace corvix::transfer::ftp {
namespace {

Result<FtpReply> assemble(const std::vector<std::string>& lines) {
  ReplyAssembler reply;
  for (const auto& line : lines) {
    if (const Status added = reply.add_line(line); !added) return Error{added.error()};
    if (reply.complete()) return reply.take();
  }
  return Error{"incomplete"};
}

TEST(FtpReply, AssemblesSingleMultiLineAndBannerReplies) {
  struct Case {
    std::vector<std::string> lines;
    std::uint16_t code;
    std::string text;
  };
  const Case cases[] = {
      {{"220 ready"}, 220, "220 ready"},
      {{"", "", "331 pw"}, 331, "331 pw"},
      {{"welcome", "to the box", "220 hi"}, 220, "welcome\nto the box\n220 hi"},
      {{"230-first", "", "230-x", "230 done"}, 230, "230-first\n\n230-x\n230 done"},
      {{"230-first", "231 not the end", "230 end"}, 230, "230-first\n231 not the end\n230 end"},
  };
  for (const auto& c : cases) {
    const auto reply = assemble(c.lines);
    ASSERT_TRUE(reply) << c.text;
    EXPECT_EQ(reply.value().code, c.code);
    EXPECT_EQ(reply.value().text, c.text);
  }
}

TEST(FtpReply, AnEndlessReplyIsRefused) {
  ReplyAssembler reply;
  EXPECT_TRUE(reply.add_line("230-start"));
  Status last;
  for (std::size_t i = 0; i < kMaxReplyLines + 1 && last; ++i) last = reply.add_line("230-more");
  ASSERT_FALSE(last);
  EXPECT_EQ(last.error(), "FTP response is too long");
}

TEST(FtpPassive, ParsesEpsvAndPasvPorts) {
  EXPECT_EQ(parse_epsv_port("229 Entering Extended Passive Mode (|||6446|)"), 6446);
  EXPECT_EQ(parse_epsv_port("229 ok (!!!21!)"), 21);
  EXPECT_EQ(parse_epsv_port("229 no parentheses |||6446|"), std::nullopt);
  EXPECT_EQ(parse_epsv_port("229 ()"), std::nullopt);
  EXPECT_EQ(parse_pasv_port("227 Entering Passive Mode (127,0,0,1,4,1)"), 1025);
  EXPECT_EQ(parse_pasv_port("227 ok (10, 1, 2, 3, 0, 21)"), 21);
  EXPECT_EQ(parse_pasv_port("227 ok (10,1,2,3,4)"), std::nullopt);
  EXPECT_EQ(parse_pasv_port("227 ok 10,1,2,3,4,1"), std::nullopt);
}

TEST(FtpListing, ReadsMlsdLines) {
  const auto file = parse_mlsd_line("type=file;size=1234;modify=20240102030405.123;UNIX.mode=0644; my file.txt");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "my file.txt");
  EXPECT_FALSE(file->is_dir);
  EXPECT_EQ(file->size, 1234u);
  EXPECT_EQ(file->modified, "1704164645");
  EXPECT_EQ(file->permissions, "-rw-r--r--");
  const auto dir = parse_mlsd_line("Type=dir;unix.mode=755; sub");
  ASSERT_TRUE(dir);
  EXPECT_TRUE(dir->is_dir);
  EXPECT_EQ(dir->permissions, "drwxr-xr-x");
  EXPECT_FALSE(parse_mlsd_line("type=Dir; x")->is_dir);
  EXPECT_TRUE(parse_mlsd_line("type=cdir; /srv/x")->is_dir);
  for (const char* ignored : {"type=cdir; .", "type=pdir; ..", "type=cdir;  .", "type=pdir; \t.. ", "noblank",
                              "type=file;bad; x", "type=file;    "})
    EXPECT_FALSE(parse_mlsd_line(ignored)) << ignored;
  EXPECT_FALSE(parse_mlsd_line("type=file;modify=2024010203040; x")->modified);
}

TEST(FtpListing, ReadsLsLines) {
  const auto file = parse_ls_line("-rw-r--r--   1 alice staff  42 Jan 02 03:04 two  blanks\xE3\x80\x80here");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->name, "two blanks here");
  EXPECT_EQ(file->size, 42u);
  EXPECT_EQ(file->owner, "alice");
  EXPECT_FALSE(file->modified);
  const auto link = parse_ls_line("lrwxrwxrwx 1 u g 7 Jan 02 2024 latest -> target");
  ASSERT_TRUE(link);
  EXPECT_EQ(link->name, "latest");
  EXPECT_FALSE(link->is_dir);
  const auto unix_time = parse_ls_line("drwxr-xr-x 1 u g 0 1700000000 folder");
  ASSERT_TRUE(unix_time);
  EXPECT_TRUE(unix_time->is_dir);
  EXPECT_EQ(unix_time->modified, "1700000000");
  for (const char* ignored : {"total 12", "crw-r--r-- 1 u g 1, 3 Jan 02 2024 null", "banner line", "",
                              "-rw-r--r-- 1 u g 5 Jan 02 2024 .."})
    EXPECT_FALSE(parse_ls_line(ignored)) << ignored;
}

TEST(FtpListing, TimestampsAndOrder) {
  EXPECT_EQ(ftp_parse_timestamp("19700101000000"), "0");
  EXPECT_EQ(ftp_parse_timestamp("19691231235959"), "-1");
  EXPECT_EQ(ftp_parse_timestamp("20240229120000"), "1709208000");
  EXPECT_EQ(ftp_parse_timestamp("20230231000000"), ftp_parse_timestamp("20230303000000"));
  for (const char* bad : {"2024010203040", "2024130100000", "20240100000000", "2024x101000000"})
    EXPECT_FALSE(ftp_parse_timestamp(bad)) << bad;

  std::vector<RemoteEntry> entries;
  for (const auto& [name, dir] : std::vector<std::pair<std::string, bool>>{{"b", false}, {"Zed", true}, {"a", false}, {"B", false}, {"ab", false}}) {
    RemoteEntry entry;
    entry.name = name;
    entry.is_dir = dir;
    entries.push_back(entry);
  }
  sort_listing(entries);
  std::vector<std::string> names;
  for (const auto& e : entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Zed", "a", "ab", "b", "B"}));
}

TEST(FtpEncoding, LabelsBomsAndCharacterReferences) {
  const std::string chinese = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
  EXPECT_EQ(ftp_encode_text("gbk", "RETR " + chinese), "RETR \xD6\xD0\xCE\xC4");
  EXPECT_EQ(ftp_decode_text("gbk", "\xD6\xD0\xCE\xC4"), chinese);
  EXPECT_EQ(ftp_encode_text("gbk", "\xF0\x9F\x98\x80"), "&#128512;");  // not in GBK
  EXPECT_EQ(ftp_encode_text("GBK", chinese), chinese);                 // labels are exact
  EXPECT_EQ(ftp_decode_text("gbk", "\xEF\xBB\xBF" + chinese), chinese);  // the mark wins
  EXPECT_EQ(ftp_decode_text("utf-8", "a\xD6z"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(ftp_decode_text("latin1", "caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(ftp_decode_text("shift-jis", "\x82\xA0"), "\xE3\x81\x82");
  EXPECT_EQ(ftp_decode_text("euc-kr", "\xB0\xA1"), "\xEA\xB0\x80");
  // GBK as the web reads it: bytes outside it are U+FFFD, not a private-use
  // character; four-byte sequences and the single byte 0x80 decode.
  EXPECT_EQ(ftp_decode_text("gbk", "a\xFFz"), "a\xEF\xBF\xBDz");
  EXPECT_EQ(ftp_decode_text("gbk", "\x81\x30\x81\x30|\x90\x30\x81\x30"), "\xC2\x80|\xF0\x90\x80\x80");
  EXPECT_EQ(ftp_decode_text("gbk", "\x80" "A\xA2\xE3"), "\xE2\x82\xAC" "A\xE2\x82\xAC");
  EXPECT_EQ(ftp_decode_text("gbk", "\x81\x7F"), "\xEF\xBF\xBD\x7F");
  EXPECT_EQ(ftp_encode_text("gbk", "\xC2\x80"), "&#128;");  // the encoder writes GBK alone
}

TEST(FtpEncoding, GuessesFromTheSample) {
  struct Case {
    std::string bytes;
    std::string encoding;
    std::string confidence;
  };
  const Case cases[] = {
      {"", "UTF-8", "high"},
      {"plain text\n", "UTF-8", "high"},
      {std::string("h\0i\0", 4), "UTF-8", "high"},
      // A character cut at the end of a whole file is no UTF-8: the later rules decide.
      {"abc\xE4\xB8", "GBK / Windows-936", "probable"},
      {std::string("ab\0cd\xFF" "e", 7), "Binary / unknown", "high"},
      {"\xEF\xBB\xBF\xFF\xFE", "UTF-8", "certain"},
      {"\xFF\xFE", "UTF-16 LE", "certain"},
      // UTF-16 of ASCII text, and NUL bytes, are valid UTF-8.
      {std::string("h\0e\0l\0l\0o\0", 10), "UTF-8", "high"},
      {std::string("abc\0def", 7), "UTF-8", "high"},
      // Text beyond ASCII is not.
      {std::string("h\0\xE9\0l\0l\0\xF6\0", 10), "UTF-16 LE", "probable"},
      {std::string("\0h\0\xE9\0l\0l\0\xF6", 10), "UTF-16 BE", "probable"},
      {std::string("\x80\x01\0\x02", 4), "Binary / unknown", "high"},
      {"\xD6\xD0\xCE\xC4\xCE\xC4\xBC\xFE", "GBK / Windows-936", "probable"},
      {"caf\xE9 au lait\n", "Unknown non-UTF-8", "low"},
      {"abc\xFF", "Unknown non-UTF-8", "low"},
      {"\xD6\xD0\xCE\xC4 \x90\x30\x81\x30 \x81\x30\x81\x30", "GBK / Windows-936", "probable"},
  };
  for (const auto& c : cases) {
    const auto guess = detect_text_encoding(c.bytes, false);
    EXPECT_EQ(guess.encoding, c.encoding) << c.bytes;
    EXPECT_EQ(guess.confidence, c.confidence) << c.bytes;
  }
  // 8 control bytes in 100 is not binary; a character cut by the sample's end is no fault.
  EXPECT_FALSE(detect_text_encoding(std::string(8, '\x01') + std::string(92, 'a'), false).isBinary);
  EXPECT_EQ(detect_text_encoding("abc\xE4\xB8", true).encoding, "UTF-8");
}

TEST(FtpPaths, TemporaryNamesEditNamesAndTreeNames) {
  EXPECT_TRUE(ftp_temporary_upload_path("/srv/x/file.txt").starts_with("/srv/x/.zembrik-upload-"));
  EXPECT_TRUE(ftp_temporary_upload_path("file.txt").starts_with("/.zembrik-upload-"));
  EXPECT_TRUE(ftp_temporary_upload_path("/srv/x/").starts_with("/srv/.zembrik-upload-"));
  EXPECT_EQ(edit_copy_name("/home/u/notes.txt"), "notes.txt");
  EXPECT_EQ(edit_copy_name("C:\\dir\\a:b?.txt"), "a_b_.txt");
  for (const char* none : {"/", "/a/..", "", "/a/  /"}) EXPECT_EQ(edit_copy_name(none), "remote-file") << none;
  EXPECT_EQ(join_remote("/", "a/b.txt"), "/a/b.txt");
  EXPECT_EQ(join_remote("/srv/x/", "a"), "/srv/x/a");
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "c:d"}) EXPECT_FALSE(is_safe_entry_name(bad)) << bad;
  EXPECT_FALSE(is_safe_entry_name(std::string_view("a\0b", 3)));
  EXPECT_TRUE(is_safe_entry_name("..hidden"));
}

}  // namespace
}  // namespace corvix::transfer::ftp
