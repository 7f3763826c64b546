// Self-update: the image check, the hash of a file, and installation on real
// files in a temporary folder, including over an executable that is running.
#include "base/testing/file_text.h"
#include "app/update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/testing/installed_exe.h"
#include "base/process.h"
#include "config/exe_path.h"
#include "config/settings.h"

namespace quillmoor::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using base::testing::ReadFileText;
using base::testing::WriteFileText;

// Only its presence as text inside an image matters to VerifyUpdate; the table below also uses it
// with its last character dropped.
constexpr char kKey[] = "11qYAYKxCrfVS/7TyWQHOg7hcvPapiMlrwIaaPcHURo=";
constexpr char kEndpoint[] = "suporte.example.com:21900";
// The server a build of the tests trusts (the test build itself carries no key).
const UpdateOrigin kOrigin{kKey, kEndpoint};

// An image built for kOrigin.
std::string GoodImage(std::string_view body = "corpo do programa novo") {
  // The "|" separators show the texts need not be adjacent or at a fixed place; with the default
  // body the image is 99 bytes: 2 + 22 + 1 + 44 + 1 + 25 + 4.
  return "MZ" + std::string(body) + "|" + kKey + "|" + kEndpoint + "|fim";
}

// ---------------------------------------------------------------------------
// VerifyUpdate

struct VerifyCase {
  const char* name;
  std::string image;
  std::string_view key;
  const base::Error* want;  // nullptr: accepted
};

TEST(VerifyUpdateTest, Table) {
  const std::string key = kKey, endpoint = kEndpoint;
  // The cases follow VerifyUpdate's order of checks: "one byte, no key" expects
  // ErrUpdateNotWindows, not ErrUpdateNoKey, because the MZ check runs first, and "MZ with neither
  // text" reports the key before the endpoint.
  const VerifyCase cases[] = {
      {"empty", "", kKey, &ErrUpdateNotWindows},
      {"one byte", "M", kKey, &ErrUpdateNotWindows},
      {"one byte, no key", "M", "", &ErrUpdateNotWindows},
      {"no MZ though both texts are there", "ZM" + key + endpoint, kKey, &ErrUpdateNotWindows},
      {"lower-case mz", "mz" + key + endpoint, kKey, &ErrUpdateNotWindows},
      {"MZ with neither text", "MZ....", kKey, &ErrUpdateOtherServer},
      {"MZ without the key text", "MZ...." + endpoint, kKey, &ErrUpdateOtherServer},
      {"MZ with a truncated key text", "MZ" + key.substr(0, 43) + endpoint, kKey, &ErrUpdateOtherServer},
      {"MZ with the key, without the endpoint", "MZ" + key + "suporte.example.com:21901", kKey,
       &ErrUpdateOtherAddress},
      {"good image", "MZ\x90" + std::string(1000, '\0') + endpoint + "\x01" + key + "\xff", kKey, nullptr},
      {"exactly the texts", "MZ" + key + endpoint, kKey, nullptr},
      {"no built-in key: MZ alone", "MZ", "", &ErrUpdateNoKey},
      {"no built-in key: foreign texts", "MZ other-key other.host:1", "", &ErrUpdateNoKey},
      {"no built-in key: the endpoint alone", "MZ" + endpoint, "", &ErrUpdateNoKey},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case trusts kEndpoint; only the key text varies, and an empty key stands for a build
    // without a built-in key.
    auto st = VerifyUpdate(base::AsBytes(c.image), UpdateOrigin{std::string(c.key), kEndpoint});
    if (!c.want) {
      EXPECT_TRUE(st) << st.error().Text();
      continue;
    }
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(*c.want)) << st.error().Text();
    // Both identity and text are compared, so another error carrying the same message would not
    // pass.
    EXPECT_EQ(st.error().Text(), c.want->Text());
  }
}

TEST(VerifyUpdateTest, ErrorTexts) {
  EXPECT_EQ(ErrUpdateNotWindows.Text(), "atualização não é um executável do Windows");
  EXPECT_EQ(ErrUpdateOtherServer.Text(), "atualização gerada para outro servidor; ignorada");
  EXPECT_EQ(ErrUpdateOtherAddress.Text(), "atualização aponta para outro endereço; ignorada");
  EXPECT_EQ(ErrUpdateNoKey.Text(),
            "atualização ignorada: este programa não tem a chave do servidor embutida");
}

// The expected result depends on how this binary was built: with no built-in key every image is
// refused with ErrUpdateNoKey, otherwise an image holding both built-in texts passes.
TEST(VerifyUpdateTest, UsesTheBuiltInTexts) {
  const UpdateOrigin builtin = BuiltinOrigin();
  EXPECT_EQ(builtin.key, config::BuiltinServerKey());
  EXPECT_EQ(builtin.endpoint, config::BuiltinServer());
  const std::string own = "MZ" + builtin.key + builtin.endpoint;
  auto st = VerifyUpdate(base::AsBytes(own));
  if (builtin.key.empty()) {
    ASSERT_FALSE(st);
    EXPECT_TRUE(st.error().Is(ErrUpdateNoKey)) << st.error().Text();
  } else {
    EXPECT_TRUE(st) << st.error().Text();
  }
  EXPECT_FALSE(VerifyUpdate(base::AsBytes(std::string_view("MZ"))));
  // One byte fails the MZ check before the origin is looked at.
  EXPECT_FALSE(VerifyUpdate(base::AsBytes(std::string_view("M"))));
}

// ---------------------------------------------------------------------------
// Files: hash, clean-up, installation

class UpdateFilesTest : public testing::InstalledExeTest {
 protected:
  UpdateFilesTest() : InstalledExeTest("qm-update-") {}

  // A download that hands over `served` in chunks of 7 bytes, then returns `result`.
  UpdateDownload Serve(std::string served, base::Status result = {}) {
    // served is moved into the lambda, so each call replays the same bytes; 7-byte chunks make
    // DownloadImage check the size on many small writes and let the last chunk straddle the limit.
    return [this, served = std::move(served), result](const base::ContextPtr& ctx, const std::string& hash,
                                                      int64_t, const UpdateWriter& write) -> base::Status {
      ++downloads_;
      seen_hash_ = hash;
      // Records the deadline of the context ApplyUpdate passes down, so a test can check the
      // download limit was applied.
      seen_deadline_ = ctx->Deadline();
      for (size_t at = 0; at < served.size(); at += 7) {
        auto chunk = base::AsBytes(std::string_view(served).substr(at, 7));
        // Stops at the first refused chunk and returns that status, which ApplyUpdate reports with
        // the same text.
        if (auto st = write(chunk); !st) return st;
      }
      return result;
    };
  }

  // Counts calls across a whole test, including every case of a table test.
  int downloads_ = 0;
  std::string seen_hash_;
  base::TimePoint seen_deadline_{};
};

TEST_F(UpdateFilesTest, SelfHashOfFiles) {
  WriteFileText(dir_ / "abc", "abc");
  // The expected SHA-256 of the three bytes "abc", in the lower-case hex form SelfHashOf returns.
  EXPECT_EQ(SelfHashOf(dir_ / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(SelfHashOf(dir_ / "missing"), "");
  EXPECT_EQ(SelfHashOf(dir_), "");

  auto running = config::ExecutablePath();
  ASSERT_TRUE(running);
  const std::string self = SelfHash();
  EXPECT_EQ(self.size(), 64u);
  EXPECT_EQ(self.find_first_not_of("0123456789abcdef"), std::string::npos);
  // SelfHash is SelfHashOf applied to the path config::ExecutablePath reports.
  EXPECT_EQ(self, SelfHashOf(*running));
}

TEST_F(UpdateFilesTest, CleanupRemovesLeftoversOnly) {
  WriteFileText(New(), "novo");
  WriteFileText(Old(), "velho");
  // A neighbour with another suffix must survive, since only ".old" and ".new" are removed.
  WriteFileText(Suffixed(".bak"), "outro");
  CleanupOldExeAt(exe_);
  EXPECT_FALSE(fs::exists(New()));
  EXPECT_FALSE(fs::exists(Old()));
  EXPECT_TRUE(fs::exists(Suffixed(".bak")));
  EXPECT_EQ(ReadFileText(exe_), kOld);

  // Errors go into an error_code, so a call with both files already gone must not throw.
  CleanupOldExeAt(exe_);  // nothing left: no error
  fs::create_directories(Old() / "dentro");
  // fs::remove cannot delete a non-empty folder named E".old"; the error is swallowed and the
  // folder stays.
  CleanupOldExeAt(exe_);  // a folder it cannot delete: ignored
  EXPECT_TRUE(fs::exists(Old()));
}

TEST_F(UpdateFilesTest, InstallsAndKeepsTheOldFile) {
  // A leftover E".old" must not block the swap: InstallUpdate deletes it first, so afterwards it
  // holds kOld.
  WriteFileText(Old(), "resto de uma instalação anterior");
  const std::string image = GoodImage(std::string(5000, 'x'));
  const auto before = base::Now();
  auto st = ApplyUpdate(Serve(image), base::Context::New(), "abc123", static_cast<int64_t>(image.size()), exe_, kOrigin);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(downloads_, 1);
  EXPECT_EQ(seen_hash_, "abc123");
  // Between before + limit and now + limit: the deadline was set from the moment of the call.
  EXPECT_GE(seen_deadline_, before + kUpdateDownloadLimit);
  EXPECT_LE(seen_deadline_, base::Now() + kUpdateDownloadLimit);
  EXPECT_EQ(ReadFileText(exe_), image);
  EXPECT_EQ(ReadFileText(Old()), kOld);
  EXPECT_FALSE(fs::exists(New()));
#ifndef _WIN32
  EXPECT_EQ(fs::status(exe_).permissions() & fs::perms::all, static_cast<fs::perms>(0755));
#endif
  CleanupOldExeAt(exe_);
  EXPECT_FALSE(fs::exists(Old()));
  EXPECT_EQ(ReadFileText(exe_), image);
}

TEST_F(UpdateFilesTest, RefusedDownloadsLeaveTheExecutableAlone) {
  const std::string image = GoodImage();
  const int64_t size = static_cast<int64_t>(image.size());
  struct Case {
    const char* name;
    std::string served;
    base::Status result;
    int64_t size;
    std::string want;
  };
  // With the 99-byte image, "longer than announced" serves 100, so after 14 chunks (98 bytes) the
  // 15th chunk of 2 bytes meets room for 1 and is refused; "short download" serves 98 and fails
  // the final size check.
  const Case cases[] = {
      {"download error after some bytes", image.substr(0, 10), base::Fail("atualização corrompida"), size,
       "atualização corrompida"},
      {"short download", image.substr(0, image.size() - 1), {}, size, "atualização incompleta"},
      {"longer than announced", image + "x", {}, size, "atualização maior que o tamanho anunciado"},
      {"not a Windows executable", "ZM" + image.substr(2), {}, size, ErrUpdateNotWindows.Text()},
      {"announced size too large", image, {}, kMaxUpdateSize + 1,
       "tamanho de atualização inaceitável: " + std::to_string(kMaxUpdateSize + 1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto st = ApplyUpdate(Serve(c.served, c.result), base::Context::New(), "h", c.size, exe_, kOrigin);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().Text(), c.want);
    EXPECT_EQ(ReadFileText(exe_), kOld);
    EXPECT_FALSE(fs::exists(New()));
    // No case gets as far as InstallUpdate, so neither E".new" nor E".old" is ever created.
    EXPECT_FALSE(fs::exists(Old()));
  }
  EXPECT_EQ(downloads_, 4);  // the oversized offer is refused before downloading
}

TEST_F(UpdateFilesTest, WithoutAServerKeyNothingIsInstalled) {
  const std::string image = GoodImage();
  auto st = ApplyUpdate(Serve(image), base::Context::New(), "h", static_cast<int64_t>(image.size()), exe_,
                        UpdateOrigin{"", kEndpoint});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrUpdateNoKey)) << st.error().Text();
  // The key is checked only after the image is in memory, so one download happened, yet nothing
  // was written.
  EXPECT_EQ(downloads_, 1);
  EXPECT_EQ(ReadFileText(exe_), kOld);
  EXPECT_FALSE(fs::exists(New()));
  EXPECT_FALSE(fs::exists(Old()));
}

TEST_F(UpdateFilesTest, CancelledCallerEndsTheDownload) {
  auto ctx = base::Context::New();
  // Cancelled before the call: the download's child context is cancelled too, so Wait returns at
  // once and its Err, ErrCanceled, comes back unchanged.
  ctx->Cancel();
  const UpdateDownload wait_for_end = [](const base::ContextPtr& c, const std::string&, int64_t,
                                         const UpdateWriter&) -> base::Status {
    // A Wait that times out means the child context was never cancelled, reported as a failure of
    // its own.
    if (!c->Wait(base::After(10s))) return base::Fail("the download context did not end");
    return c->Err();
  };
  auto st = ApplyUpdate(wait_for_end, ctx, "h", 10, exe_, kOrigin);
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(base::ErrCanceled)) << st.error().Text();
  EXPECT_EQ(ReadFileText(exe_), kOld);
}

TEST_F(UpdateFilesTest, UnwritableNewFileLeavesTheExecutableAlone) {
  // With a folder at E".new", opening the output stream fails, so WriteImage fails before any
  // rename and E is untouched.
  fs::create_directories(New() / "dentro");  // a folder where E".new" must go
  const std::string image = GoodImage();
  auto st = ApplyUpdate(Serve(image), base::Context::New(), "h", static_cast<int64_t>(image.size()), exe_, kOrigin);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text().rfind("não foi possível gravar ", 0), 0u) << st.error().Text();
  EXPECT_EQ(ReadFileText(exe_), kOld);
  EXPECT_FALSE(fs::exists(Old()));
}

TEST_F(UpdateFilesTest, FirstRenameFailureRemovesTheNewFile) {
  // fs::remove cannot delete this non-empty folder, so the rename of E onto it fails and the
  // written E".new" is removed.
  fs::create_directories(Old() / "dentro");  // E".old" cannot be deleted nor replaced by a file
  const std::string image = GoodImage();
  auto st = ApplyUpdate(Serve(image), base::Context::New(), "h", static_cast<int64_t>(image.size()), exe_, kOrigin);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text().rfind("não foi possível renomear ", 0), 0u) << st.error().Text();
  EXPECT_EQ(ReadFileText(exe_), kOld);
  EXPECT_FALSE(fs::exists(New()));
  EXPECT_TRUE(fs::is_directory(Old()));
}

TEST_F(UpdateFilesTest, SecondRenameFailureRestoresTheExecutable) {
  // The file system gives no reliable way to make this one rename fail right
  // after the first succeeded, so the rename is refused on cue.
  std::vector<std::pair<std::string, std::string>> renames;
  // Records every rename in order and refuses only moves from E".new"; the others use the real
  // RenameFile, so the restore from E".old" really happens.
  const RenameFn refuse_new = [&](const fs::path& from, const fs::path& to) -> base::Status {
    renames.emplace_back(from.string(), to.string());
    if (from == New()) return base::Fail("recusado");
    return RenameFile(from, to);
  };
  auto st = InstallUpdate(exe_, base::AsBytes(GoodImage()), refuse_new);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), "recusado");
  const std::vector<std::pair<std::string, std::string>> want = {
      {exe_.string(), Old().string()}, {New().string(), exe_.string()}, {Old().string(), exe_.string()}};
  EXPECT_EQ(renames, want);
  EXPECT_EQ(ReadFileText(exe_), kOld);
  // E".old" is gone because it was renamed back; E".new" is gone because InstallUpdate deletes it
  // once E was restored.
  EXPECT_FALSE(fs::exists(Old()));
  EXPECT_FALSE(fs::exists(New()));
}

// ---------------------------------------------------------------------------
// Replacing an executable while it runs (Windows refuses to overwrite or delete
// it, but lets it be renamed).

fs::path HelperProgram() {
  auto self = config::ExecutablePath();
  // A helper program expected beside the test executable, named by QM_UPDATE_HELPER; an empty path
  // makes the exists check below fail.
  return self ? self->parent_path() / QM_UPDATE_HELPER : fs::path();
}

TEST_F(UpdateFilesTest, ReplacesARunningExecutable) {
  const fs::path helper = HelperProgram();
  ASSERT_TRUE(fs::exists(helper)) << helper;
  // The copy runs from the test folder, so the update renames a file that is in use.
  exe_ = dir_ / helper.filename();
  fs::copy_file(helper, exe_, fs::copy_options::overwrite_existing);
  const std::string running_bytes = ReadFileText(exe_);

  auto child = base::Process::Start({.program = exe_.string()});
  ASSERT_TRUE(child) << child.error().Text();
  std::string said;
  uint8_t buf[16];
  // Reads until a newline or 64 bytes, up to 16 bytes at a time, each read waiting at most 20 s;
  // "ready" shows the child is running from exe_.
  while (said.find('\n') == std::string::npos && said.size() < 64) {
    auto n = (*child)->ReadOutput(base::Process::Output::kStdout, buf, base::After(20s));
    ASSERT_TRUE(n) << n.error().Text();
    said.append(base::AsChars(base::ByteSpan(buf, *n)));
  }
  ASSERT_EQ(said.substr(0, 5), "ready");

  const std::string image = GoodImage();
  auto st = ApplyUpdate(Serve(image), base::Context::New(), "h", static_cast<int64_t>(image.size()), exe_, kOrigin);
  ASSERT_TRUE(st) << st.error().Text();
  EXPECT_EQ(ReadFileText(exe_), image);
  // E".old" holds exactly the bytes the child was started from.
  EXPECT_EQ(ReadFileText(Old()), running_bytes);

  (*child)->CloseStdin();
  ASSERT_TRUE((*child)->Wait(base::After(20s)));
  child->reset();
  // Cleanup runs only after the child has exited and its process object is released.
  CleanupOldExeAt(exe_);
  EXPECT_FALSE(fs::exists(Old()));
  EXPECT_EQ(ReadFileText(exe_), image);
}

}  // namespace
}  // namespace quillmoor::app
