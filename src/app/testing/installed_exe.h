#pragma once
// Test fixture for self-update: each test gets a fresh folder of its own holding
// an installed "quillmoor-qs.exe" whose bytes are kOld; the folder and all in it
// are removed after the test. A fixture that adds parts of its own (a server)
// overrides TearDown, ends them, then calls InstalledExeTest::TearDown.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/testing/file_text.h"

namespace quillmoor::app::testing {

class InstalledExeTest : public ::testing::Test {
 protected:
  // The folder is named `prefix` followed by the test's name.
  explicit InstalledExeTest(std::string prefix) : prefix_(std::move(prefix)) {}

  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           (prefix_ + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    exe_ = dir_ / "quillmoor-qs.exe";
    base::testing::WriteFileText(exe_, kOld);
  }
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The executable's path with `suffix` appended ("quillmoor-qs.exe.new").
  std::filesystem::path Suffixed(const char* suffix) const {
    std::filesystem::path out = exe_;
    out += suffix;
    return out;
  }
  std::filesystem::path New() const { return Suffixed(".new"); }
  std::filesystem::path Old() const { return Suffixed(".old"); }

  static constexpr std::string_view kOld = "MZ programa antigo";
  std::filesystem::path dir_;
  std::filesystem::path exe_;

 private:
  std::string prefix_;
};

}  // namespace quillmoor::app::testing
