#include "notice/notice_geometry.h"

#include <gtest/gtest.h>

namespace quenlo::notice {
namespace {

TEST(NoticeGeometry, TopRightOfTheScreen) {
  EXPECT_EQ(notice_place(1920, false), (NoticePlace{1472, 18, 430, 118}));
  EXPECT_EQ(notice_place(1920, true), (NoticePlace{1666, 18, 236, 40}));  // same right edge as the full notice
  EXPECT_EQ(notice_place(400, false), (NoticePlace{0, 18, 430, 118}));
  EXPECT_EQ(notice_place(40, true), (NoticePlace{0, 18, 236, 40}));
}

TEST(NoticeGeometry, PressesOnTheNotice) {
  struct Case {
    std::int32_t x, y;
    bool collapsed;
    NoticeHit hit;
  };
  const Case cases[] = {
      {410, 18, false, NoticeHit::collapse}, {400, 8, false, NoticeHit::collapse}, {420, 28, false, NoticeHit::collapse},
      {304, 66, false, NoticeHit::stop},     {412, 100, false, NoticeHit::stop},   {360, 80, false, NoticeHit::stop},
      {413, 80, false, NoticeHit::drag},     {100, 100, false, NoticeHit::drag},   {303, 66, false, NoticeHit::drag},
      {20, 20, true, NoticeHit::expand},     {0, 0, true, NoticeHit::expand},    {216, 20, true, NoticeHit::expand},
      {128, 6, true, NoticeHit::stop},       {200, 34, true, NoticeHit::stop},   {160, 20, true, NoticeHit::stop},
  };
  for (const Case& c : cases)
    EXPECT_EQ(notice_hit(c.x, c.y, c.collapsed), c.hit) << c.x << "," << c.y << (c.collapsed ? " collapsed" : "");
}

}  // namespace
}  // namespace quenlo::notice
