#include "base/time_text.h"

#include <gtest/gtest.h>

#include <string>

#include "base/testing/scoped_zone.h"

namespace quillmoor::base {
namespace {

using testing::ScopedZone;

using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

WallTime At(int64_t unix_seconds, int64_t ns = 0) {
  return WallTime(std::chrono::duration_cast<WallTime::duration>(seconds(unix_seconds) +
                                                                   nanoseconds(ns)));
}

TEST(TimeText, FormatsAndParsesBack) {
  const struct {
    int64_t unix, ns, offset_min;
    const char* text;
  } cases[] = {
      {0, 0, 0, "1970-01-01T00:00:00Z"},
      {0, 1, 0, "1970-01-01T00:00:00.000000001Z"},
      {1, 500'000'000, 0, "1970-01-01T00:00:01.5Z"},
      {0, 120'000'000, 0, "1970-01-01T00:00:00.12Z"},
      {-1, 999'999'999, 0, "1969-12-31T23:59:59.999999999Z"},
      {-86400, 0, 0, "1969-12-31T00:00:00Z"},
      {951782400, 250'000'000, 0, "2000-02-29T00:00:00.25Z"},
      {4102444799, 0, 0, "2099-12-31T23:59:59Z"},
      // Offsets move the clock fields, across a day and a leap day.
      {951782400, 250'000'000, -180, "2000-02-28T21:00:00.25-03:00"},
      {951868799, 0, 330, "2000-03-01T05:29:59+05:30"},
      {0, 0, -(23 * 60 + 59), "1969-12-31T00:01:00-23:59"},
      {0, 0, 23 * 60 + 59, "1970-01-01T23:59:00+23:59"},
      {1700000000, 123'456'789, 60, "2023-11-14T23:13:20.123456789+01:00"},
  };
  for (const auto& c : cases) {
    const WallTime t = At(c.unix, c.ns);
    EXPECT_EQ(FormatRFC3339At(t, minutes(c.offset_min)), c.text);
    if (c.offset_min == 0) {
      EXPECT_EQ(FormatRFC3339UTC(t), c.text);
    }
    auto back = ParseRFC3339(c.text);
    ASSERT_TRUE(back) << c.text << ": " << back.error().Text();
    EXPECT_EQ(*back, t) << c.text;
  }
}

TEST(TimeText, OffsetsOfADayOrMoreFallBackToUTC) {
  EXPECT_EQ(FormatRFC3339At(At(0), minutes(24 * 60)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatRFC3339At(At(0), minutes(-24 * 60 - 30)), "1970-01-01T00:00:00Z");
}

TEST(TimeText, ParsesEveryValidSpelling) {
  const struct {
    const char* text;
    int64_t unix, ns;
  } cases[] = {
      {"2000-02-29T01:30:00.25+01:30", 951782400, 250'000'000},
      {"2000-02-29t00:00:00z", 951782400, 0},
      {"2000-02-29T00:00:00-00:00", 951782400, 0},
      {"2000-02-29T00:00:00+00:00", 951782400, 0},
      {"2000-02-29T00:00:00.0Z", 951782400, 0},
      {"2000-02-29T00:00:00.5000Z", 951782400, 500'000'000},
      {"2000-02-29T00:00:00.000000007Z", 951782400, 7},
      {"2000-02-28T00:00:01-23:59", 951782400 - 86400 + 1 + 23 * 3600 + 59 * 60, 0},
      {"1969-12-31T20:59:59.9-03:00", -1, 900'000'000},
  };
  for (const auto& c : cases) {
    auto t = ParseRFC3339(c.text);
    ASSERT_TRUE(t) << c.text << ": " << t.error().Text();
    EXPECT_EQ(*t, At(c.unix, c.ns)) << c.text;
  }
}

TEST(TimeText, RejectsMalformedText) {
  const char* const bad[] = {
      "",
      "2000-02-29",
      "2000-02-29T00:00:00",             // no zone
      "2000-02-29 00:00:00Z",            // space instead of T
      " 2000-02-29T00:00:00Z",           // leading space
      "2000-02-29T00:00:00Z ",           // trailing space
      "2000-02-29T00:00:00Zx",           // trailing garbage
      "2000-2-29T00:00:00Z",             // one-digit month
      "+200-02-29T00:00:00Z",            // sign inside a number
      "2000-02-29T0:00:00Z",             // one-digit hour
      "2000-13-01T00:00:00Z",            // month 13
      "2000-00-01T00:00:00Z",            // month 0
      "2000-02-30T00:00:00Z",            // 30 February
      "2001-02-29T00:00:00Z",            // not a leap year
      "2000-04-31T00:00:00Z",            // 31 April
      "2000-01-00T00:00:00Z",            // day 0
      "2000-01-01T24:00:00Z",            // hour 24
      "2000-01-01T00:60:00Z",            // minute 60
      "2016-12-31T23:59:60Z",            // leap second
      "2000-01-01T00:00:00.Z",           // fraction without digits
      "2000-01-01T00:00:00.1234567891Z", // ten fraction digits
      "2000-01-01T00:00:00.5.5Z",        // two fractions
      "2000-01-01T00:00:00,5Z",          // comma as decimal mark
      "2000-01-01T00:00:00+0100",        // offset without colon
      "2000-01-01T00:00:00+01",          // offset without minutes
      "2000-01-01T00:00:00+24:00",       // offset hour 24
      "2000-01-01T00:00:00+01:60",       // offset minute 60
      "2000-01-01T00:00:00+01:00Z",      // two zones
      "2000-01-01T00:00:00UTC",
      "9999-12-31T23:59:59Z",            // beyond the clock's range
      "0000-01-01T00:00:00Z",            // before it
      "yesterday",
  };
  for (const char* text : bad) {
    auto t = ParseRFC3339(text);
    ASSERT_FALSE(t) << text << " parsed as " << FormatRFC3339UTC(*t);
    EXPECT_EQ(t.error().Text().rfind("data e hora inválida \"", 0), 0u) << t.error().Text();
  }
  // A NUL byte inside the text is not the end of it.
  EXPECT_FALSE(ParseRFC3339(std::string_view("2000-01-01T00:00:00Z\0", 21)));
}

TEST(TimeText, ErrorQuotesAtMostTheStartOfALongText) {
  const std::string junk = "2000-01-01T00:00:00" + std::string(1000, '9');
  auto t = ParseRFC3339(junk);
  ASSERT_FALSE(t);
  EXPECT_LT(t.error().Text().size(), 200u);
}

TEST(TimeText, LocalFormatUsesTheZoneOffset) {
  // POSIX zone strings count hours west of UTC.
  const struct {
    const char* tz;
    int64_t unix;
    const char* text;
  } cases[] = {
      {"QMT+3", 951782400, "2000-02-28T21:00:00-03:00"},
      {"QMT-5:30", 951782400, "2000-02-29T05:30:00+05:30"},
      {"UTC0", 951782400, "2000-02-29T00:00:00Z"},
      // An offset with seconds has no ±hh:mm form: the instant is written in UTC.
      {"QMT-0:19:32", 951782400, "2000-02-29T00:00:00Z"},
      {"EST5EDT", 1579089600, "2020-01-15T07:00:00-05:00"},
#ifndef _WIN32
      // Summer time. The C runtime under Wine reads only the standard part of TZ.
      {"EST5EDT", 1594814400, "2020-07-15T08:00:00-04:00"},
#endif
  };
  for (const auto& c : cases) {
    ScopedZone zone(c.tz);
    const WallTime t = At(c.unix);
    EXPECT_EQ(FormatRFC3339(t), c.text) << c.tz;
    EXPECT_EQ(FormatRFC3339(t + std::chrono::milliseconds(30)),
              std::string(c.text).insert(19, ".03"))
        << c.tz;
  }
}

TEST(TimeText, LocalFormatRoundTripsInTheMachineZone) {
  const WallTime now = std::chrono::system_clock::now();
  for (const WallTime t : {now, At(0), At(951782400, 1), At(-1, 999'999'999)}) {
    const std::string text = FormatRFC3339(t);
    auto back = ParseRFC3339(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(*back, t) << text;
  }
}

}  // namespace
}  // namespace quillmoor::base
