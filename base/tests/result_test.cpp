// Errors keep their kind on every way up; context reads "step: message".
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>

namespace zembrik {

void PrintTo(ErrorKind kind, std::ostream* out) { *out << error_kind_name(kind); }

namespace {

Result<int> fail(ErrorKind kind) { return Error{"connect: 127.0.0.1:1", kind}; }

// Passes a failure up through a function of another value type.
Result<std::string> step_up(ErrorKind kind) {
  const auto inner = fail(kind);
  if (!inner) return inner.failure().with_context("dial relay");
  return std::string("unreachable");
}

TEST(Error, WithoutAKindIsOtherAndKeepsItsText) {
  const Error error{"Failed to open SSH channel"};
  EXPECT_EQ(error.kind, ErrorKind::other);
  EXPECT_EQ(error.message, "Failed to open SSH channel");
  const Status status = Error{"x"};
  EXPECT_EQ(status.kind(), ErrorKind::other);
  EXPECT_EQ(Status().error(), "");
}

TEST(Error, ContextPrefixesTheStepAndKeepsTheKind) {
  const struct {
    Error error;
    std::string step;
    std::string expected;
  } cases[] = {
      {{"timed out", ErrorKind::timed_out}, "Failed to read SCP response", "Failed to read SCP response: timed out"},
      {{"", ErrorKind::refused}, "open_bi", "open_bi: "},
      {{"a: b", ErrorKind::own_side}, "Failed to write local file", "Failed to write local file: a: b"},
      {{"读超时", ErrorKind::aborted}, "直连读", "直连读: 读超时"},
  };
  for (const auto& c : cases) {
    const Error copied = c.error.with_context(c.step);
    EXPECT_EQ(copied.message, c.expected);
    EXPECT_EQ(copied.kind, c.error.kind) << c.expected;
    Error moved = c.error;
    EXPECT_EQ(std::move(moved).with_context(c.step).message, c.expected);
  }
  const Error named = Error{"Input/output error"}.with_context("Failed to read local file", ErrorKind::own_side);
  EXPECT_EQ(named.message, "Failed to read local file: Input/output error");
  EXPECT_EQ(named.kind, ErrorKind::own_side);
  const Error twice = Error{"ENOENT", ErrorKind::not_found}.with_context("open").with_context("load");
  EXPECT_EQ(twice.message, "load: open: ENOENT");
  EXPECT_EQ(twice.kind, ErrorKind::not_found);
}

TEST(Result, PassesItsFailureUpWithKindAndContext) {
  for (const ErrorKind kind : {ErrorKind::other, ErrorKind::timed_out, ErrorKind::invalid_data, ErrorKind::unavailable}) {
    const auto up = step_up(kind);
    ASSERT_FALSE(up.ok());
    EXPECT_EQ(up.kind(), kind);
    EXPECT_EQ(up.error(), "dial relay: connect: 127.0.0.1:1");
    EXPECT_EQ(up.failure().message, up.error());
  }
  const Status ok;
  EXPECT_TRUE(ok.ok());
}

TEST(Result, MovesAFailureOutWithoutCopyingAValue) {
  Result<std::unique_ptr<int>> failed = Error{"closed", ErrorKind::aborted};
  const Status status = std::move(failed).failure();
  EXPECT_EQ(status.error(), "closed");
  EXPECT_EQ(status.kind(), ErrorKind::aborted);

  Result<std::unique_ptr<int>> held = std::make_unique<int>(7);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(*std::move(held).value(), 7);
}

TEST(ErrorKind, NamesTheConnectionKindsAsTheyAreWritten) {
  EXPECT_EQ(error_kind_name(ErrorKind::timed_out), "timed out");
  EXPECT_EQ(error_kind_name(ErrorKind::refused), "connection refused");
  EXPECT_EQ(error_kind_name(ErrorKind::aborted), "connection aborted");
  EXPECT_EQ(error_kind_name(ErrorKind::invalid_data), "invalid data");
  EXPECT_EQ(error_kind_name(ErrorKind::other), "other");
}

}  // namespace
}  // namespace zembrik
