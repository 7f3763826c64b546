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

}  // namespace
}  // namespace quillmoor::platform
