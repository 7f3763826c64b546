// Autostart against the real registry of the running user, with the task tool
// replaced by autostart_fake_schtasks (a real child process that records its
// arguments), and once with the system's own tool.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "app/autostart.h"
#include "base/testing/under_wine.h"
#include "base/win/handle.h"
#include "base/win/wide.h"
#include "config/env.h"
#include "config/exe_path.h"

namespace quillmoor::app::autostart {
namespace {

namespace fs = std::filesystem;
using base::win::Narrow;
using base::win::Wide;

constexpr const wchar_t* kRun = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kRunOnce = L"Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce";
constexpr const char* kExe = R"(C:\Program Files\Quillmoor Ação\quillmoor.exe)";

struct RegValue {
  DWORD type = 0;
  std::wstring raw;  // every stored byte, as UTF-16 units (the terminating zero included)
};

using Calls = std::vector<std::vector<std::string>>;

class AutostartWin : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string run = std::to_string(GetCurrentProcessId()) + "-" + test;
    name_ = "QuillmoorTeste-" + run;
    dir_ = fs::temp_directory_path() / ("qm-autostart-" + run);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    config::SetEnv("QM_FAKE_SCHTASKS_DIR", Narrow(dir_.wstring()));
    auto self = config::ExecutablePath();
    ASSERT_TRUE(self) << self.error().Text();
    fake_ = Narrow((self->parent_path() / L"autostart_fake_schtasks.exe").wstring());
    ASSERT_TRUE(fs::exists(Wide(fake_))) << fake_;
  }

  void TearDown() override {
    for (const wchar_t* key : {kRun, kRunOnce}) {
      RegDeleteKeyValueW(HKEY_CURRENT_USER, key, Wide(name_).c_str());
    }
    config::UnsetEnv("QM_FAKE_SCHTASKS_DIR");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  Options Fake(bool admin) const {
    Options o;
    o.admin = admin;
    o.schtasks = fake_;
    return o;
  }

  // The value of this test's entry under `key`, read back independently.
  std::optional<RegValue> Value(const wchar_t* key) const {
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &opened) != ERROR_SUCCESS) return {};
    const base::win::UniqueRegKey k(opened);
    RegValue v;
    DWORD size = 0;
    const std::wstring name = Wide(name_);
    LONG rc = RegQueryValueExW(k.get(), name.c_str(), nullptr, &v.type, nullptr, &size);
    if (rc == ERROR_SUCCESS) {
      v.raw.assign((size + 1) / 2, L'\x7f');
      rc = RegQueryValueExW(k.get(), name.c_str(), nullptr, &v.type,
                            reinterpret_cast<BYTE*>(v.raw.data()), &size);
    }
    if (rc != ERROR_SUCCESS) return {};
    return v;
  }

  // What the registry must hold for `args`: REG_SZ, the command line and its zero.
  void ExpectCommandLine(const wchar_t* key, const char* args) const {
    const auto v = Value(key);
    ASSERT_TRUE(v) << "no value under " << Narrow(key);
    EXPECT_EQ(v->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(v->raw, Wide(CommandLine(kExe, args)) + L'\0');
  }

  // The calls the fake tool recorded, in order.
  Calls Recorded() const {
    std::ifstream in(dir_ / L"calls.txt", std::ios::binary);
    Calls calls;
    std::vector<std::string> call;
    for (std::string line; std::getline(in, line);) {
      if (!line.empty()) {
        call.push_back(line);
        continue;
      }
      calls.push_back(call);
      call.clear();
    }
    return calls;
  }

  bool Created(const Calls& calls) const {
    for (const auto& c : calls) {
      if (!c.empty() && c[0] == "/Create") return true;
    }
    return false;
  }

  bool FakeTask() const { return fs::exists(dir_ / ("task-" + name_)); }
  void Touch(const char* file) const { std::ofstream(dir_ / file) << "x"; }
  void ClearCalls() const { fs::remove(dir_ / L"calls.txt"); }

  std::string name_;
  fs::path dir_;
  std::string fake_;
};

TEST_F(AutostartWin, WithoutAdminSetWritesOnlyTheRunValue) {
  const Options user = Fake(false);
  ASSERT_TRUE(Set(name_, kExe, "--tray", user));
  ExpectCommandLine(kRun, "--tray");
  EXPECT_FALSE(Value(kRunOnce));
  EXPECT_TRUE(Enabled(name_, user));
  EXPECT_FALSE(Created(Recorded()));
  EXPECT_FALSE(FakeTask());

  // Set again with an empty argument text replaces the value.
  ASSERT_TRUE(Set(name_, kExe, "", user));
  ExpectCommandLine(kRun, "");

  Remove(name_, user);
  EXPECT_FALSE(Value(kRun));
  EXPECT_FALSE(Enabled(name_, user));
}

TEST_F(AutostartWin, SetOnceWritesRunOnceAndKeepsTheRunValue) {
  const Options user = Fake(false);
  ASSERT_TRUE(SetOnce(name_, kExe, "--resume", user));
  ExpectCommandLine(kRunOnce, "--resume");
  EXPECT_FALSE(Value(kRun));
  EXPECT_FALSE(Enabled(name_, user));  // a run-once entry is not permanent autostart

  ASSERT_TRUE(Set(name_, kExe, "--tray", user));  // Set removes the RunOnce value first
  EXPECT_FALSE(Value(kRunOnce));
  ASSERT_TRUE(SetOnce(name_, kExe, "--resume", user));  // SetOnce leaves the Run value
  ExpectCommandLine(kRun, "--tray");
  ExpectCommandLine(kRunOnce, "--resume");

  Remove(name_, user);
  EXPECT_FALSE(Value(kRun));
  EXPECT_FALSE(Value(kRunOnce));
}

TEST_F(AutostartWin, RemoveOfAnUnknownNameIsHarmless) {
  Remove(name_, Fake(false));
  EXPECT_FALSE(Value(kRun));
  EXPECT_FALSE(Value(kRunOnce));
  // Only the query ran: without a task there is nothing to delete.
  EXPECT_EQ(Recorded(), Calls{QueryTaskArgs(name_)});
  EXPECT_FALSE(Enabled(name_, Fake(false)));

  Remove(name_);  // the system's own tool
  EXPECT_FALSE(Value(kRun));
}

TEST_F(AutostartWin, WithAdminSetMakesOnlyTheTask) {
  ASSERT_TRUE(Set(name_, kExe, "--tray", Fake(false)));
  ExpectCommandLine(kRun, "--tray");
  ClearCalls();

  const Options admin = Fake(true);
  ASSERT_TRUE(Set(name_, kExe, "--tray", admin));
  EXPECT_FALSE(Value(kRun));  // the old Run value went first
  EXPECT_TRUE(FakeTask());
  // Every argument reached the tool intact, the quoted command line included.
  const Calls want = {QueryTaskArgs(name_),
                      CreateTaskArgs(name_, kExe, "--tray", config::GetEnv("USERDOMAIN"),
                                     config::GetEnv("USERNAME"))};
  EXPECT_EQ(Recorded(), want);
  EXPECT_TRUE(Enabled(name_, admin));  // the task alone counts

  ASSERT_TRUE(SetOnce(name_, kExe, "--resume", admin));
  EXPECT_FALSE(Value(kRunOnce));

  ClearCalls();
  Remove(name_, admin);
  EXPECT_FALSE(FakeTask());
  EXPECT_EQ(Recorded(), (Calls{QueryTaskArgs(name_), DeleteTaskArgs(name_)}));
  EXPECT_FALSE(Enabled(name_, admin));
}

TEST_F(AutostartWin, WithAdminFallsBackToTheRegistryWhenTheTaskFails) {
  struct Case {
    const char* steer;  // file that makes the fake tool misbehave
    std::chrono::milliseconds limit;
  };
  const Case cases[] = {{"fail-create", kToolLimit}, {"hang", std::chrono::milliseconds(500)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.steer);
    Touch(c.steer);
    Options admin = Fake(true);
    admin.tool_limit = c.limit;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(Set(name_, kExe, "--tray", admin));
    ASSERT_TRUE(SetOnce(name_, kExe, "--resume", admin));
    // A hanging tool is ended at the limit, not waited for (it sleeps a minute).
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    ExpectCommandLine(kRun, "--tray");
    ExpectCommandLine(kRunOnce, "--resume");
    EXPECT_FALSE(FakeTask());
    fs::remove(dir_ / c.steer);
    Remove(name_, Fake(false));
  }
}

// The whole path with nothing replaced: the system's administrator check and its
// schtasks. Wine's schtasks creates tasks only from XML and fails on "/TR", so
// whatever IsUserAnAdmin answers, the entry lands in the Run value.
TEST_F(AutostartWin, SystemToolsUnderWine) {
  if (!base::testing::UnderWine()) GTEST_SKIP() << "expectations hold for Wine's schtasks only";
  std::cout << "IsUserAnAdmin: " << (IsUserAnAdmin() ? "true" : "false") << "\n";
  ASSERT_TRUE(Set(name_, kExe, "--tray"));
  ExpectCommandLine(kRun, "--tray");
  EXPECT_TRUE(Enabled(name_));
  ASSERT_TRUE(SetOnce(name_, kExe, "--resume"));
  ExpectCommandLine(kRunOnce, "--resume");
  Remove(name_);
  EXPECT_FALSE(Value(kRun));
  EXPECT_FALSE(Value(kRunOnce));
}

}  // namespace
}  // namespace quillmoor::app::autostart
