/*
 * Checks on POSIX that EnsureDir makes every folder it creates owner-only (0700), and that
 * WriteFileAtomic leaves a 0600 file and no .tmp sibling.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/config_dir.h"

namespace quillmoor::app {
namespace {

namespace fs = std::filesystem;

TEST(ConfigDirPosix, FoldersAndFilesAreOwnerOnly) {
  const fs::path root = fs::temp_directory_path() / "qm-configdir-perms";
  fs::remove_all(root);
  const std::string dir = (root / "a" / "Quillmoor").string();
  ASSERT_TRUE(EnsureDir(dir));
  for (const fs::path& p : {root / "a", fs::path(dir)}) {
    // Masking with perms::all drops the set-id and sticky bits, so only the mode bits are
    // compared.
    EXPECT_EQ(fs::status(p).permissions() & fs::perms::all, fs::perms::owner_all) << p;
  }
  ASSERT_TRUE(WriteFileAtomic(dir + "/x", base::AsBytes("secret")));
  EXPECT_EQ(fs::status(dir + "/x").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(dir + "/x.tmp"));
  fs::remove_all(root);
}

}  // namespace
}  // namespace quillmoor::app
