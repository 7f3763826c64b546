#include "platform/records_json.h"

#include <gtest/gtest.h>

namespace quillmoor::platform {
namespace {

using namespace std::chrono;

TEST(RecordsJson, ScreenOmitsEmptyOptionalKeys) {
  EXPECT_EQ(ToJson(Screen{1, -1280, 0, 1280, 1024, false, ""}).dump(),
            R"({"i":1,"x":-1280,"y":0,"w":1280,"h":1024})");
  EXPECT_EQ(ToJson(Screen{0, 0, 0, 1920, 1080, true, "\\\\.\\DISPLAY1"}).dump(),
            R"({"i":0,"x":0,"y":0,"w":1920,"h":1080,"primary":true,"name":"\\\\.\\DISPLAY1"})");
}

TEST(RecordsJson, SysInfoRoundTripsAndOmitsEmpty) {
  SysInfo s;
  s.Computer = "PC";
  s.CPU = "cpu";
  s.Cores = 8;
  s.RAMTotal = 1ull << 34;
  s.Boot = system_clock::time_point(seconds(1'700'000'000));
  const auto j = ToJson(s);
  EXPECT_FALSE(j.contains("manufacturer"));
  EXPECT_FALSE(j.contains("disks"));
  EXPECT_FALSE(j.contains("ips"));
  EXPECT_EQ(j["boot"], "2023-11-14T22:13:20Z");
  s.Disks = {{"C:", 100, 50}};
  s.IPs = {"10.0.0.2"};
  s.Model = "X1";
  auto back = SysInfoFromJson(nlohmann::json::parse(ToJson(s).dump()));
  ASSERT_TRUE(back) << back.error().Text();
  EXPECT_EQ(*back, s);
}

TEST(RecordsJson, WrongTypesAreErrors) {
  EXPECT_FALSE(ScreenFromJson(nlohmann::json::parse(R"({"i":"zero"})")));
  EXPECT_FALSE(SysInfoFromJson(nlohmann::json::parse(R"({"disks":{}})")));
  EXPECT_FALSE(SysInfoFromJson(nlohmann::json::parse(R"({"boot":"yesterday"})")));
  EXPECT_FALSE(InfoFromJson(nlohmann::json::parse("[]")));
  auto partial = InfoFromJson(nlohmann::json::parse(R"({"host":"A","extra":1})"));
  ASSERT_TRUE(partial);
  EXPECT_EQ(partial->Host, "A");
}

TEST(RecordsJson, Rfc3339FormatsAndParses) {
  const struct {
    int64_t unix;
    const char* text;
  } cases[] = {{0, "1970-01-01T00:00:00Z"},
               {951782400, "2000-02-29T00:00:00Z"},
               {4102444799, "2099-12-31T23:59:59Z"},
               {-86400, "1969-12-31T00:00:00Z"}};
  for (const auto& c : cases) {
    const system_clock::time_point t{seconds(c.unix)};
    EXPECT_EQ(FormatRFC3339(t), c.text);
    auto back = ParseRFC3339(c.text);
    ASSERT_TRUE(back) << c.text;
    EXPECT_EQ(*back, t);
  }
  auto offset = ParseRFC3339("2000-02-29T01:30:00.25+01:30");
  ASSERT_TRUE(offset);
  EXPECT_EQ(*offset, system_clock::time_point(seconds(951782400)));
  for (const char* bad : {"", "2000-02-29", "2000-13-01T00:00:00Z", "2000-01-01T00:00:00",
                          "2000-01-01T00:00:00+0100"}) {
    EXPECT_FALSE(ParseRFC3339(bad)) << bad;
  }
}

}  // namespace
}  // namespace quillmoor::platform
