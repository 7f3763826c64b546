/*
 * Tests the name and path helpers: table-driven cases for SafeName and ArchiveNameElements, and
 * UniquePath against a temporary folder.
 */
#include "session/file_names.h"

#include <gtest/gtest.h>

#include "session/testing/file_tree.h"

namespace quillmoor::session {
namespace {

namespace fs = std::filesystem;

TEST(FileNamesTest, SafeName) {
  struct {
    const char* in;
    const char* want;
  } cases[] = {
      {"a/b/c.txt", "c.txt"}, {"a\\b\\c.txt", "c.txt"}, {"report.", "report"},
      {"con?x", "con_x"},     {"..", "arquivo"},         {"", "arquivo"},
      {" . ", "arquivo"},     {"dir/", "dir"},           {"a<b>c:d\"e|f*g", "a_b_c_d_e_f_g"},
      {"tab\there", "tab_here"},
  };
  for (const auto& c : cases) EXPECT_EQ(SafeName(c.in), c.want) << c.in;
  // The explicit length keeps the NUL inside the string, and IsForbidden maps it to '_'.
  EXPECT_EQ(SafeName(std::string("nul\0byte", 8)), "nul_byte");
}

TEST(FileNamesTest, UniquePathCountsUp) {
  testing::TempDir d;
  testing::WriteText(d.path() / "notes.txt", "x");
  // Only notes.txt exists, so n = 1 is free; after notes (1).txt is written, the search moves on
  // to 2.
  EXPECT_EQ(UniquePath(d.path(), "notes.txt"), d.path() / "notes (1).txt");
  testing::WriteText(d.path() / "notes (1).txt", "x");
  EXPECT_EQ(UniquePath(d.path(), "notes.txt"), d.path() / "notes (2).txt");
  fs::create_directories(d.path() / "archive");
  // Folders count as taken too, and a name without a dot gets the counter at its end.
  EXPECT_EQ(UniquePath(d.path(), "archive"), d.path() / "archive (1)");
  testing::WriteText(d.path() / ".profile", "x");
  // The leading dot is read as the extension, leaving an empty stem.
  EXPECT_EQ(UniquePath(d.path(), ".profile"), d.path() / " (1).profile");
  EXPECT_EQ(UniquePath(d.path(), "free.txt"), d.path() / "free.txt");
  // A dangling link counts as taken. (Windows gives symbolic links only to
  // privileged accounts, and Wine has none.)
  std::error_code ec;
  // The error_code overload keeps a refused link from throwing; a refusal is accepted only on
  // Windows.
  fs::create_symlink(d.path() / "missing", d.path() / "link", ec);
  if (ec) {
    EXPECT_TRUE(testing::kWindows) << ec.message();
  } else {
    EXPECT_EQ(UniquePath(d.path(), "link"), d.path() / "link (1)");
  }
}

TEST(FileNamesTest, RemoteBase) {
  // The doubled trailing backslashes are removed before the last element is taken.
  EXPECT_EQ(RemoteBase("C:\\Users\\ana\\Docs\\\\"), "Docs");
  EXPECT_EQ(RemoteBase("/home/ana/a.txt"), "a.txt");
  EXPECT_EQ(RemoteBase("plain"), "plain");
}

TEST(FileNamesTest, ArchiveNames) {
  struct {
    const char* in;
    std::vector<std::string> want;  // empty: rejected
  } cases[] = {
      {"Docs/a.txt", {"Docs", "a.txt"}},
      {"/Docs/a.txt", {"Docs", "a.txt"}},
      {"Docs\\sub\\x", {"Docs", "sub", "x"}},
      {"Docs/./x/../y", {"Docs", "y"}},
      {"Docs/", {"Docs"}},
      {"../x", {}},
      {"a/../../x", {}},
      {"//abs", {}},
      {"\\abs", {}},
      {"C:x", {}},
      {"z:/x", {}},
      {"\\\\server\\share\\x", {}},
      {".", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    auto r = ArchiveNameElements(c.in);
    if (c.want.empty()) {
      // ASSERT ends the case before error() is read on a successful result.
      ASSERT_FALSE(r) << c.in;
      EXPECT_TRUE(r.error().Is(ErrBadArchivePath));
    } else {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, c.want) << c.in;
    }
  }
}

TEST(FileNamesTest, CleanHostPath) {
  // The doubled separator, the "." and the trailing slash are removed; the root alone keeps its
  // slash.
  EXPECT_EQ(*CleanHostPath("/a//b/./c/"), fs::path("/a/b/c"));
  EXPECT_EQ(*CleanHostPath("/"), fs::path("/"));
  auto bad = CleanHostPath(std::string("/tmp/a\0b", 8));
  ASSERT_FALSE(bad);
  EXPECT_TRUE(bad.error().Is(ErrBadPath));
  EXPECT_TRUE(HasVolumeName("C:\\"));
  EXPECT_FALSE(HasVolumeName("/home"));
}

}  // namespace
}  // namespace quillmoor::session
