// Host file service and viewer file operations against each other over real TCP.

#include "session/file_service.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include "base/net.h"
#include "proto/line_conn.h"
#include "session/file_client.h"
#include "session/file_io.h"
#include "session/file_list.h"
#include "session/testing/file_tree.h"

namespace quillmoor::session {
namespace {

namespace fs = std::filesystem;
using testing::HasPartFile;
using testing::ReadText;
using testing::TempDir;
using testing::WriteText;

// Accepts connections on 127.0.0.1 and serves each like the host session serves an
// 'F' stream: one kind byte, then ServeFile.
class FileHost {
 public:
  explicit FileHost(FileServiceContext ctx) : ctx_(std::move(ctx)) {
    listener_ = std::move(*base::TcpListener::Listen("127.0.0.1:0"));
    addr_ = listener_->Addr().ToString();
    loop_ = std::jthread([this](std::stop_token st) { Loop(st); });
  }
  ~FileHost() {
    loop_.request_stop();
    loop_.join();
    std::lock_guard lock(mu_);
    workers_.clear();
  }

  StreamOpener Opener() {
    return [addr = addr_]() -> base::Result<std::unique_ptr<base::Stream>> {
      auto c = base::DialTcp(addr, base::After(base::seconds(5)));
      if (!c) return base::Fail(c.error());
      return std::unique_ptr<base::Stream>(std::move(*c));
    };
  }
  // Waits (bounded) until `n` streams have been served to the end.
  bool WaitServed(int n) {
    for (int i = 0; i < 500 && served_ < n; ++i) std::this_thread::sleep_for(base::milliseconds(10));
    return served_ >= n;
  }

 private:
  void Loop(std::stop_token st) {
    while (!st.stop_requested()) {
      auto c = listener_->Accept(base::After(base::milliseconds(100)));
      if (!c) continue;
      std::lock_guard lock(mu_);
      workers_.emplace_back([this, conn = std::shared_ptr<base::TcpConn>(std::move(*c))] {
        uint8_t kind = 0;
        if (base::ReadFull(*conn, {&kind, 1}) && kind == 'F') ServeFile(*conn, ctx_);
        conn->Close();
        ++served_;
      });
    }
  }

  FileServiceContext ctx_;
  std::unique_ptr<base::TcpListener> listener_;
  std::string addr_;
  std::mutex mu_;
  std::vector<std::jthread> workers_;
  std::atomic<int> served_{0};
  std::jthread loop_;
};

struct Fixture {
  TempDir host_dir, local_dir;
  platform::Host table;
  std::vector<std::vector<std::string>> clip_calls;
  std::unique_ptr<FileHost> host;
  std::unique_ptr<FileClient> client;

  Fixture() {
    table.HomeDir = [d = host_dir.path()] { return d.string(); };
    host = std::make_unique<FileHost>(FileServiceContext{&table, {}});
    client = std::make_unique<FileClient>(host->Opener(), [this](const auto& paths) {
      clip_calls.push_back(paths);
      return base::Status();
    });
  }
};

std::vector<std::string> Names(const FileResp& r) {
  std::vector<std::string> out;
  for (const FileEntry& e : r.Entries) out.push_back(e.Name + (e.Dir ? "/" : ""));
  return out;
}

TEST(FileServiceTest, ListingOrderParentAndDrives) {
  Fixture f;
  WriteText(f.host_dir.path() / "b", "bb");
  WriteText(f.host_dir.path() / "a.txt", "a");
  fs::create_directories(f.host_dir.path() / "A");
  auto r = f.client->ListDir(f.host_dir.path().string());
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(Names(*r), (std::vector<std::string>{"A/", "a.txt", "b"}));
  EXPECT_EQ(r->Parent, f.host_dir.path().parent_path().string());
  EXPECT_EQ(r->Entries[2].Size, 2);
  EXPECT_TRUE(r->Entries[1].MTime.ends_with("Z"));

  auto home = f.client->ListDir("");  // the platform's home folder
  ASSERT_TRUE(home);
  EXPECT_EQ(home->Path, f.host_dir.path().string());

  auto root = f.client->ListDir("/");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->Parent, "::drives");

  auto drives = f.client->ListDir("::drives");
  ASSERT_TRUE(drives);
  ASSERT_EQ(drives->Entries.size(), 1u);
  EXPECT_EQ(drives->Entries[0].Name, "/");
  EXPECT_EQ(drives->Entries[0].MTime, "0001-01-01T00:00:00Z");
  f.table.Drives = [] { return std::vector<std::string>{"C:\\", "D:\\"}; };
  EXPECT_EQ(Names(*f.client->ListDir("::drives")), (std::vector<std::string>{"C:\\/", "D:\\/"}));
}

TEST(FileServiceTest, RefusalsCarryFriendlyTexts) {
  Fixture f;
  auto missing = f.client->ListDir((f.host_dir.path() / "nope").string());
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "não encontrado");
  auto nul = f.client->ListDir(std::string("/tmp\0x", 6));
  ASSERT_FALSE(nul);
  EXPECT_EQ(nul.error().Text(), "caminho inválido");

  auto ctx = base::Context::New();
  auto get = f.client->DownloadCtx(ctx, (f.host_dir.path() / "nope").string(),
                                   f.local_dir.path(), nullptr);
  ASSERT_FALSE(get);
  EXPECT_EQ(get.error().Text(), "não encontrado");

#ifndef _WIN32
  // Permission bits only deny access on POSIX, and not to root.
  fs::create_directories(f.host_dir.path() / "locked");
  fs::permissions(f.host_dir.path() / "locked", fs::perms::none);
  if (::geteuid() != 0) {
    auto denied = f.client->ListDir((f.host_dir.path() / "locked").string());
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().Text(), "acesso negado");
  }
  fs::permissions(f.host_dir.path() / "locked", fs::perms::owner_all);
#endif
}

// Raw requests, as a confused or hostile viewer might send them.
TEST(FileServiceTest, BadRequests) {
  Fixture f;
  struct {
    const char* line;
    const char* want_error;
  } cases[] = {
      {R"({"op":"format"})", "operação desconhecida"},
      {R"({})", "operação desconhecida"},
      {R"({"op":7})", "pedido de arquivo inválido"},
      {R"({"op":"put","dir":"/definitely/not/here","name":"x","size":3})",
       "pasta de destino inexistente"},
      {R"({"op":"put","name":"x","size":-5})", "tamanho inválido"},
      {R"({"op":"mkdir","dir":"/definitely/not/here","name":"x"})", "não encontrado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto s = f.host->Opener()();
    ASSERT_TRUE(s);
    std::string wire = std::string("F") + c.line + "\n";
    ASSERT_TRUE(base::WriteAll(**s, base::AsBytes(wire)));
    auto lc = proto::NewLineConn(**s);
    nlohmann::json j;
    ASSERT_TRUE(lc.Recv(j));
    EXPECT_EQ(j.value("ok", true), false);
    EXPECT_EQ(j.value("error", ""), c.want_error);
  }
}

TEST(FileServiceTest, DownloadFileAndFolderByteIdentical) {
  Fixture f;
  testing::MakeSampleTree(f.host_dir.path());
  auto ctx = base::Context::New();
  int64_t last_done = -1, last_total = -1;
  auto progress = [&](int64_t d, int64_t t) { last_done = d, last_total = t; };

  auto file = f.client->DownloadCtx(ctx, (f.host_dir.path() / "Docs" / "big.dat").string(),
                                    f.local_dir.path() / "in", progress);
  ASSERT_TRUE(file) << file.error().Text();
  EXPECT_EQ(*file, f.local_dir.path() / "in" / "big.dat");
  EXPECT_EQ(ReadText(*file), ReadText(f.host_dir.path() / "Docs" / "big.dat"));
  EXPECT_EQ(last_done, 300 * 1024);
  EXPECT_EQ(last_total, 300 * 1024);

  auto folder = f.client->DownloadCtx(ctx, (f.host_dir.path() / "Docs").string(),
                                      f.local_dir.path() / "tree", progress);
  ASSERT_TRUE(folder) << folder.error().Text();
  EXPECT_EQ(*folder, f.local_dir.path() / "tree" / "Docs");
  // The announced size counts every file, the deep one too.
  EXPECT_EQ(last_total, 6 + 4 + 7 + 300 * 1024);
  EXPECT_TRUE(testing::SameTree(f.host_dir.path(), f.local_dir.path() / "tree"));
}

TEST(FileServiceTest, UploadFileAndFolderWithCollisions) {
  Fixture f;
  testing::MakeSampleTree(f.local_dir.path());
  WriteText(f.local_dir.path() / "notes.txt", "notes");
  fs::path dest = f.host_dir.path() / "dest";
  fs::create_directories(dest);
  auto ctx = base::Context::New();

  for (const char* want : {"notes.txt", "notes (1).txt"}) {
    auto r = f.client->UploadCtx(ctx, f.local_dir.path() / "notes.txt", dest.string(), nullptr);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(*r, (dest / want).string());
    EXPECT_EQ(ReadText(dest / want), "notes");
  }
  for (const char* want : {"Docs", "Docs (1)"}) {
    auto r = f.client->UploadCtx(ctx, f.local_dir.path() / "Docs", dest.string(), nullptr);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(*r, (dest / want).string());
    EXPECT_TRUE(testing::SameTree(f.local_dir.path() / "Docs", dest / want));
  }
  // Empty destination: the platform home's Desktop when present.
  fs::create_directories(f.host_dir.path() / "Desktop");
  auto r = f.client->UploadCtx(ctx, f.local_dir.path() / "notes.txt", "", nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (f.host_dir.path() / "Desktop" / "notes.txt").string());
}

TEST(FileServiceTest, PutIntoMissingFolderIsRefusedBeforeData) {
  Fixture f;
  WriteText(f.local_dir.path() / "x.txt", "x");
  auto r = f.client->UploadCtx(base::Context::New(), f.local_dir.path() / "x.txt",
                               (f.host_dir.path() / "missing").string(), nullptr);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "pasta de destino inexistente");
  EXPECT_FALSE(fs::exists(f.host_dir.path() / "missing"));
}

TEST(FileServiceTest, MkdirUsesSafeName) {
  Fixture f;
  auto r = f.client->Mkdir(f.host_dir.path().string(), "../../escape?");
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(*r, (f.host_dir.path() / "escape_").string());
  EXPECT_TRUE(fs::is_directory(f.host_dir.path() / "escape_"));
  EXPECT_FALSE(f.client->Mkdir(f.host_dir.path().string(), "escape_"));
}

TEST(FileServiceTest, CancelledDownloadLeavesNoPartialFile) {
  Fixture f;
  fs::path big = f.host_dir.path() / "huge.bin";
  { auto out = OpenFile(big, "wb"); }
  fs::resize_file(big, int64_t{4} << 30);  // sparse: cheap to make, long to send
  auto ctx = base::Context::New();
  int calls = 0;
  auto r = f.client->DownloadCtx(ctx, big.string(), f.local_dir.path(), [&](int64_t d, int64_t) {
    if (++calls == 3 || d > (64 << 20)) ctx->Cancel();
  });
  ASSERT_FALSE(r);
  EXPECT_FALSE(HasPartFile(f.local_dir.path()));
  EXPECT_FALSE(fs::exists(f.local_dir.path() / "huge.bin"));
  EXPECT_TRUE(f.host->WaitServed(1));  // the host stopped sending
}

TEST(FileServiceTest, CancelledUploadLeavesNoPartialFileOnHost) {
  Fixture f;
  fs::path big = f.local_dir.path() / "huge.bin";
  { auto out = OpenFile(big, "wb"); }
  fs::resize_file(big, int64_t{4} << 30);
  fs::path dest = f.host_dir.path() / "dest";
  fs::create_directories(dest);
  auto ctx = base::Context::New();
  int calls = 0;
  auto r = f.client->UploadCtx(ctx, big, dest.string(), [&](int64_t d, int64_t) {
    if (++calls == 3 || d > (64 << 20)) ctx->Cancel();
  });
  ASSERT_FALSE(r);
  ASSERT_TRUE(f.host->WaitServed(1));
  EXPECT_TRUE(fs::is_empty(dest));
}

TEST(FileServiceTest, CleanClipRootRemovesOnlyOldEntries) {
  TempDir home;
  platform::Host table;
  table.HomeDir = [d = home.path()] { return d.string(); };
  fs::path root = ClipRoot(&table);
  EXPECT_EQ(root, home.path() / "AppData" / "Local" / "Temp" / "Quillmoor-area");
  WriteText(root / "old" / "x.txt", "x");
  WriteText(root / "new" / "y.txt", "y");
  testing::SetMTime(root / "old", fs::file_time_type::clock::now() - std::chrono::hours(25));
  CleanClipRoot(&table);
  EXPECT_FALSE(fs::exists(root / "old"));
  EXPECT_EQ(ReadText(root / "new" / "y.txt"), "y");
  CleanClipRoot(nullptr);  // the temp folder's staging root; must not fail
}

TEST(FileServiceTest, PeerStoppingMidFileLeavesNothing) {
  struct Last {
    std::string name;
    int64_t done, total;
    TransferState state;
    bool operator==(const Last&) const = default;
  };
  std::vector<Last> transfers;
  std::mutex mu;
  Fixture f;
  f.host = std::make_unique<FileHost>(FileServiceContext{
      &f.table, [&](const std::string& n, int64_t done, int64_t t, TransferState state) {
        std::lock_guard lock(mu);
        if (state != TransferState::kReceiving) transfers.push_back({n, done, t, state});
      }});
  fs::path dest = f.host_dir.path() / "dest";
  fs::create_directories(dest);
  auto s = f.host->Opener()();
  ASSERT_TRUE(s);
  std::string wire = "F" + nlohmann::json{{"op", "put"}, {"dir", dest.string()},
                                          {"name", "cut.bin"}, {"size", 1 << 20}}.dump() + "\n";
  ASSERT_TRUE(base::WriteAll(**s, base::AsBytes(wire)));
  auto lc = proto::NewLineConn(**s);
  nlohmann::json ok;
  ASSERT_TRUE(lc.Recv(ok));
  EXPECT_EQ(ok["ok"], true);
  ASSERT_TRUE(base::WriteAll(**s, base::AsBytes(std::string(1000, 'z'))));
  (*s)->Close();
  ASSERT_TRUE(f.host->WaitServed(1));
  EXPECT_TRUE(fs::is_empty(dest));
  std::lock_guard lock(mu);
  ASSERT_EQ(transfers.size(), 1u);  // the final report also comes after a failure
  EXPECT_EQ(transfers[0], (Last{"cut.bin", 1000, 1 << 20, TransferState::kFailed}));
}

TEST(FileServiceTest, PasteAndCopyBackThroughStaging) {
  Fixture f;
  testing::MakeSampleTree(f.local_dir.path());
  WriteText(f.local_dir.path() / "one.txt", "one");
  std::vector<int64_t> totals;
  auto pasted = f.client->PasteFiles(
      base::Context::New(), {f.local_dir.path() / "one.txt", f.local_dir.path() / "Docs"},
      [&](const std::string&, int64_t, int64_t total) { totals.push_back(total); });
  ASSERT_TRUE(pasted) << pasted.error().Text();
  ASSERT_EQ(pasted->size(), 2u);
  ASSERT_EQ(f.clip_calls.size(), 1u);
  EXPECT_EQ(f.clip_calls[0], *pasted);
  fs::path root = ClipRoot(&f.table);
  EXPECT_TRUE((*pasted)[0].starts_with(root.string()));
  EXPECT_EQ(ReadText((*pasted)[0]), "one");

  TempDir back;
  auto copied = f.client->CopyRemoteFiles(base::Context::New(), *pasted, 0, back.path(), nullptr);
  ASSERT_TRUE(copied) << copied.error().Text();
  ASSERT_EQ(copied->size(), 2u);
  EXPECT_EQ(ReadText((*copied)[0]), "one");
  EXPECT_EQ((*copied)[1].filename(), "Docs");
  EXPECT_TRUE(testing::SameTree(f.local_dir.path() / "Docs", (*copied)[1]));

  auto missing = f.client->CopyRemoteFiles(base::Context::New(), {"/no/such/thing.txt"}, 0,
                                           back.path(), nullptr);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Text(), "thing.txt: não encontrado");
}

}  // namespace
}  // namespace quillmoor::session
