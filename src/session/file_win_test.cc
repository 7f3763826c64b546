// Windows behaviour of the file and shell services, under Wine in the Windows
// build: drive roots from the Windows platform, folders named the Windows way, and
// a host where PowerShell cannot be found.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "base/testing/loopback_pair.h"
#include "platform/shell.h"
#include "platform/win/sysinfo.h"
#include "session/file_io.h"
#include "session/file_list.h"
#include "session/file_names.h"
#include "session/file_proto.h"
#include "session/shell_service.h"
#include "session/testing/file_tree.h"

namespace quillmoor::session {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> Names(const FileResp& r) {
  std::vector<std::string> out;
  for (const FileEntry& e : r.Entries) out.push_back(e.Name + (e.Dir ? "/" : ""));
  return out;
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

// The root of the drive Windows lives on, as "C:\".
std::string SystemDrive() {
  wchar_t buf[MAX_PATH];
  UINT n = GetWindowsDirectoryW(buf, MAX_PATH);
  return n >= 3 ? base::Utf8OfPath(fs::path(std::wstring(buf, 3))) : "C:\\";
}

TEST(FilesWinTest, DrivesFromThePlatformAndTheirRoots) {
  platform::Host table;
  table.Drives = platform::win::drives;
  auto drives = ListFolder(kDrivesPath, &table);
  ASSERT_TRUE(drives) << drives.error().Text();
  EXPECT_EQ(drives->Path, "::drives");
  EXPECT_TRUE(drives->Parent.empty());
  std::vector<std::string> names;
  for (const FileEntry& e : drives->Entries) {
    names.push_back(e.Name);
    EXPECT_TRUE(e.Dir) << e.Name;
    EXPECT_EQ(e.MTime, kZeroTime) << e.Name;
    EXPECT_EQ(e.Name.size(), 3u) << e.Name;  // "X:\"
  }
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  const std::string sys = SystemDrive();
  ASSERT_NE(std::find(names.begin(), names.end(), sys), names.end()) << sys;

  // A drive's root: its parent is the drive list; Windows' own folder is there.
  auto root = ListFolder(sys, &table);
  ASSERT_TRUE(root) << root.error().Text();
  EXPECT_EQ(root->Path, sys);
  EXPECT_EQ(root->Parent, "::drives");
  bool windows_folder = false;
  for (const FileEntry& e : root->Entries) windows_folder |= e.Dir && Lower(e.Name) == "windows";
  EXPECT_TRUE(windows_folder) << ::testing::PrintToString(Names(*root));
}

TEST(FilesWinTest, WindowsFolderNamedWithSlashesOrBackslashes) {
  testing::TempDir d;
  testing::WriteText(d.path() / "b", "bb");
  testing::WriteText(d.path() / "a.txt", "a");
  fs::create_directories(d.path() / "A");
  const std::string plain = base::Utf8OfPath(d.path());  // "C:\users\...\qm-files-..."
  ASSERT_TRUE(HasVolumeName(plain)) << plain;
  // Slashes, doubled separators and a trailing one all name the same folder.
  std::string slashed = base::Utf8OfPath(d.path().generic_u8string()) + "//";
  for (const std::string& text : {plain, plain + "\\", slashed}) {
    SCOPED_TRACE(text);
    auto r = ListFolder(text, nullptr);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(r->Path, plain);
    EXPECT_EQ(r->Parent, base::Utf8OfPath(d.path().parent_path()));
    EXPECT_EQ(Names(*r), (std::vector<std::string>{"A/", "a.txt", "b"}));
  }
  auto missing = ListFolder(plain + "\\nope", nullptr);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().Is(ErrNotFound)) << missing.error().Text();
}

TEST(FilesWinTest, FoldersBeyondMaxPathAreListedSizedAndRemoved) {
  testing::TempDir d;
  const fs::path top = d.path() / "deep";
  const fs::path deep = top / std::string(120, 'd') / std::string(120, 'e');
  const std::string file = std::string(60, 'f') + ".txt";
  testing::WriteText(deep / file, "deep!");
  testing::WriteText(top / "near.txt", "near");
  ASSERT_GT(base::Utf8OfPath(deep / file).size(), 300u);

  auto r = ListFolder(base::Utf8OfPath(deep), nullptr);
  ASSERT_TRUE(r) << r.error().Text();
  ASSERT_EQ(Names(*r), (std::vector<std::string>{file}));  // not the working folder's
  EXPECT_EQ(r->Entries[0].Size, 5);
  EXPECT_EQ(DirSize(top), 5 + 4);
  RemoveTree(top);
  EXPECT_FALSE(fs::exists(top));
}

// Sets PATH for the lifetime of the object, then puts the old value back.
class PathOverride {
 public:
  explicit PathOverride(const wchar_t* value) {
    DWORD n = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    had_ = n > 0;
    if (had_) {
      old_.resize(n);
      old_.resize(GetEnvironmentVariableW(L"PATH", old_.data(), n));
    }
    SetEnvironmentVariableW(L"PATH", value);
  }
  ~PathOverride() { SetEnvironmentVariableW(L"PATH", had_ ? old_.c_str() : nullptr); }

 private:
  bool had_ = false;
  std::wstring old_;
};

TEST(FilesWinTest, MissingPowerShellIsReportedOnTheStream) {
  // PowerShell lives in a folder of its own that only PATH leads to.
  PathOverride no_powershell(L"C:\\nonexistent-folder");
  auto pair = base::LoopbackPair();
  ASSERT_TRUE(pair);
  platform::Host table;
  table.NewShell = platform::PowerShell;
  std::jthread host([&] {
    ServeShell(*pair->server, ShellServiceContext{&table});
    pair->server->Close();
  });
  std::string got;
  pair->client->SetReadDeadline(base::After(base::seconds(15)));
  uint8_t buf[1024];
  for (int i = 0; i < 100; ++i) {
    auto n = pair->client->Read(buf);
    if (!n) break;
    got.append(reinterpret_cast<char*>(buf), *n);
  }
  EXPECT_TRUE(got.starts_with("Não foi possível abrir o terminal: powershell.exe")) << got;
  EXPECT_TRUE(got.ends_with("\r\n")) << got;
  EXPECT_EQ(got.find("[terminal encerrado]"), std::string::npos) << got;
}

}  // namespace
}  // namespace quillmoor::session
