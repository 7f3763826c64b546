/*
 * Tests the system sheet and its text helpers with fixed inputs. They cover padding by code
 * points, both uptime forms, the whole sheet in order, and which lines an empty or blank SysInfo
 * keeps. They also cover the Windows version boundary, system account names and the console user
 * in query output. The Boot line is checked against the same local-time conversion the code uses,
 * so the test holds in any time zone.
 */
#include "platform/sysinfo_text.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "base/local_time.h"

namespace quillmoor::platform {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::system_clock;
constexpr uint64_t kGiB = uint64_t{1} << 30;

// The lines of a sheet, without their "\r\n".
std::vector<std::string> Lines(const std::string& text) {
  // Splits on CR LF and fails the test when a trailing piece lacks one.
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const auto eol = text.find("\r\n", at);
    EXPECT_NE(eol, std::string::npos) << "every line ends with CR LF";
    if (eol == std::string::npos) break;
    out.push_back(text.substr(at, eol - at));
    at = eol + 2;
  }
  return out;
}

TEST(SheetLineTest, PadsByCharactersNotBytes) {
  // "Usuário:" is 9 bytes but 8 code points, so padding to 17 adds 9 spaces.
  EXPECT_EQ(SheetLine("Usuário:", "ana"), "Usuário:          ana\r\n");  // 8 chars + 9 spaces
  // An 18-character label gets only the single separating space.
  EXPECT_EQ(SheetLine("Fabricante/modelo:", "X"), "Fabricante/modelo: X\r\n");
  EXPECT_EQ(SheetLine("Computador:", "pc"), "Computador:       pc\r\n");
}

TEST(UptimeTest, HourAndDayForms) {
  // 25 h 3 min crosses into the day form, which drops the minutes.
  EXPECT_EQ(FormatUptime(hours(25) + minutes(3)), "1 dia(s) e 1h");
  EXPECT_EQ(FormatUptime(hours(3) + minutes(7)), "3h07min");
  // Under an hour the hour part is still printed, as 0h.
  EXPECT_EQ(FormatUptime(minutes(59)), "0h59min");
  EXPECT_EQ(FormatUptime(hours(24 * 3 + 23) + minutes(59)), "3 dia(s) e 23h");
}

SysInfo FullSheet() {
  SysInfo s;
  s.Computer = "PC-01";
  s.User = "ana";
  s.OS = "Windows 11 (build 22631) 23H2 · Professional";
  s.Manufacturer = "Acme";
  s.Model = "Box 5";
  s.CPU = "Intel Core";
  s.Cores = 8;
  s.RAMTotal = 16 * kGiB;
  s.RAMFree = 4 * kGiB;
  // C: at 5% gets the low-space note, D: at exactly 10% does not, and E: with Total 0 is left out.
  s.Disks = {{"C:", 100 * kGiB, 5 * kGiB}, {"D:", 100 * kGiB, 10 * kGiB}, {"E:", 0, 0}};
  s.IPs = {"192.168.0.10", "127.0.0.1"};
  s.Version = "1.4.2";
  return s;
}

TEST(SheetTextTest, AllLinesInOrder) {
  SysInfo s = FullSheet();
  const auto now = system_clock::now();
  // Boot is 3 h 7 min before `now`, so the uptime part is exactly "3h07min".
  s.Boot = now - hours(3) - minutes(7);
  const std::tm t = base::LocalCalendarTime(system_clock::to_time_t(s.Boot));
  char since[64];
  std::snprintf(since, sizeof since, "3h07min  (desde %02d/%02d %02d:%02d)", t.tm_mday,
                t.tm_mon + 1, t.tm_hour, t.tm_min);
  const std::vector<std::string> want = {
      "Computador:       PC-01",
      "Usuário:          ana",
      "Sistema:          Windows 11 (build 22631) 23H2 · Professional",
      "Fabricante/modelo: Acme Box 5",
      "Processador:      Intel Core (8 núcleos lógicos)",
      "Memória:          16.0 GB (75% em uso)",
      "Disco C:          5.0 GB livres de 100.0 GB (5%)  ⚠ pouco espaço",
      "Disco D:          10.0 GB livres de 100.0 GB (10%)",
      "IP na rede:       192.168.0.10, 127.0.0.1",
      std::string("Ligado há:        ") + since,
      "Quillmoor:        1.4.2 · portátil (aberto pelo usuário)",
  };
  EXPECT_EQ(Lines(TextAt(s, now)), want);
}

TEST(SheetTextTest, EmptySheetKeepsOnlyProcessorAndProgram) {
  SysInfo s;
  s.Installed = true;
  // The processor and Quillmoor lines are always written. With an empty CPU and version, the
  // separating spaces stay in place: two spaces follow the padding, and the value starts with "
  // ·".
  EXPECT_EQ(Lines(Text(s)), (std::vector<std::string>{
                                "Processador:       (0 núcleos lógicos)",
                                "Quillmoor:         · instalado (acesso não assistido)"}));
}

TEST(SheetTextTest, MakerLine) {
  struct Case {
    std::string maker, model;
    std::optional<std::string> line;
  } cases[] = {
      {"", "", std::nullopt},
      {"", "Box 5", "Fabricante/modelo: Box 5"},
      {"Acme ", "", "Fabricante/modelo: Acme"},
      {"  ", " ", std::nullopt},
  };
  for (const Case& c : cases) {
    SysInfo s;
    s.Manufacturer = c.maker;
    s.Model = c.model;
    const auto lines = Lines(Text(s));
    // Without a maker line the sheet has two lines, processor and program; three means the maker
    // line came first.
    const bool found = lines.size() == 3;
    EXPECT_EQ(found, c.line.has_value()) << c.maker << "|" << c.model;
    if (found && c.line) {
      EXPECT_EQ(lines[0], *c.line);
    }
  }
}

TEST(VersionTextTest, Table) {
  EXPECT_EQ(WindowsVersionText(10, 0, 19045), "Windows 10 (build 19045)");
  // 21999 and 22000 sit on either side of the 10/11 boundary.
  EXPECT_EQ(WindowsVersionText(10, 0, 21999), "Windows 10 (build 21999)");
  EXPECT_EQ(WindowsVersionText(10, 0, 22000), "Windows 11 (build 22000)");
  EXPECT_EQ(WindowsVersionText(6, 1, 7601), "Windows 6.1 (build 7601)");
}

TEST(SystemUserTest, Table) {
  EXPECT_TRUE(IsSystemUserName("SYSTEM"));
  EXPECT_TRUE(IsSystemUserName("PC-01$"));
  // The match is case-sensitive.
  EXPECT_FALSE(IsSystemUserName("system"));
  EXPECT_FALSE(IsSystemUserName("ana"));
  EXPECT_FALSE(IsSystemUserName(""));
}

TEST(ConsoleUserTest, FromQueryOutput) {
  const std::string out =
      " USERNAME              SESSIONNAME        ID  STATE   IDLE TIME  LOGON TIME\r\n"
      " bob                   rdp-tcp#3           2  Active          .  1/2/2026 9:00\r\n"
      ">ana                   console             1  Active      none   1/2/2026 8:00\r\n";
  EXPECT_EQ(ConsoleUserFromQuery(out), "ana");
  EXPECT_EQ(ConsoleUserFromQuery(" carl console 1 Active\n"), "carl");
  // No console line gives an empty name.
  EXPECT_EQ(ConsoleUserFromQuery(" bob rdp-tcp#3 2 Active\r\n"), "");
  EXPECT_EQ(ConsoleUserFromQuery(""), "");
}

}  // namespace
}  // namespace quillmoor::platform
