// File transfer and the remote shell over a whole session: the real host end
// (ServeHost with the file and shell services plugged in) and the real viewer end
// on the two sides of a secure connection on loopback, with the multiplexer
// between them. What the services do on their own is tested in
// file_service_test.cc and shell_service_test.cc; here it is the session around
// them: its streams, closing and cancelling through it, several streams at once,
// bad requests from a viewer, and a session that goes on after each failure.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#endif

#include <atomic>
#include <filesystem>
#include <future>
#include <latch>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "platform/synthetic/synthetic.h"
#include "proto/line_conn.h"
#include "proto/mem_stream_testing.h"
#include "session/file_client.h"
#include "session/file_io.h"
#include "session/file_names.h"
#include "base/utf8_path.h"
#include "session/host_clipboard.h"
#include "session/host_services.h"
#include "session/shell_service.h"
#include "session/tar_writer.h"
#include "session/testing/file_tree.h"
#include "session/testing/recorder.h"
#include "session/testing/session_pair.h"
#include "session/testing/stream_text.h"
#include "session/viewer.h"

namespace quillmoor::session {
namespace {

namespace fs = std::filesystem;
using testing::HasPartFile;
using testing::ReadText;
using testing::ReadUntil;
using testing::SameTree;
using testing::TempDir;
using testing::WaitUntil;
using testing::WriteText;

struct Transfer {
  std::string name;
  int64_t done, total;
  TransferState state;
  bool finished() const { return state != TransferState::kReceiving; }
};

// A running session: host and viewer ends, the viewer's file client, a host home
// folder and a local folder.
class FilesSession {
 public:
  // `tweak` may change the host options after the services are plugged in.
  explicit FilesSession(const std::function<void(HostOptions&)>& tweak = {}) {
    auto pair = testing::SecureLoopback();
    if (!pair) {
      ADD_FAILURE() << pair.error().Text();
      return;
    }
    platform::synthetic::SyntheticOptions still;
    still.scene = {.animate = false, .caret = false};
    HostOptions o;
    o.Platform = platform::synthetic::NewSyntheticHost(still);
    o.Platform.HomeDir = [d = host_dir.path()] { return base::Utf8OfPath(d); };
    o.OnTransfer = [this](const std::string& name, int64_t done, int64_t total,
                          TransferState state) {
      std::lock_guard lock(mu_);
      transfers_.push_back({name, done, total, state});
    };
    UseFileAndShellServices(o);
    o.ServeFile = [this, inner = o.ServeFile](base::Stream& stream, Host& host) {
      inner(stream, host);
      ++files_served_;
    };
    if (tweak) tweak(o);
    runner_ = std::make_unique<testing::HostRunner>(std::move(pair->host), std::move(o));
    auto v = NewViewer(std::move(pair->viewer), {});
    if (!v) {
      ADD_FAILURE() << v.error().Text();
      return;
    }
    viewer = std::move(*v);
    files = std::make_unique<FileClient>([this] { return viewer->OpenRawStream(); },
                                         [this](const std::vector<std::string>& paths) {
                                           viewer->SetRemoteFiles(paths);
                                           return base::Status{};
                                         });
  }
  ~FilesSession() {
    files.reset();
    viewer.reset();
    runner_.reset();
  }
  bool ok() const { return files != nullptr; }

  std::vector<Transfer> Transfers() {
    std::lock_guard lock(mu_);
    return transfers_;
  }
  // Waits (bounded) until the host has finished `n` received items.
  bool WaitFinished(size_t n) {
    return WaitUntil([&] {
      size_t fin = 0;
      for (const Transfer& t : Transfers()) fin += t.finished();
      return fin >= n;
    });
  }
  // Waits (bounded) until the host has served `n` file streams to their end.
  bool WaitServed(int n) {
    return WaitUntil([&] { return files_served_.load() >= n; });
  }
  // The session still serves requests: a listing of the host home works.
  bool StillWorks() {
    auto r = files->ListDir(base::Utf8OfPath(host_dir.path()));
    if (!r) ADD_FAILURE() << "the session no longer serves: " << r.error().Text();
    return r.has_value();
  }

  TempDir host_dir, local_dir;
  std::unique_ptr<Viewer> viewer;
  std::unique_ptr<FileClient> files;

 private:
  std::unique_ptr<testing::HostRunner> runner_;
  std::mutex mu_;
  std::vector<Transfer> transfers_;
  std::atomic<int> files_served_{0};
};

std::vector<std::string> Names(const FileResp& r) {
  std::vector<std::string> out;
  for (const FileEntry& e : r.Entries) out.push_back(e.Name + (e.Dir ? "/" : ""));
  return out;
}

std::string RandomBytes(size_t n, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// Copied files announced to the viewer carry their total size; the paths come from
// the clipboard as UTF-8 and must reach the file system as such, not through the
// ANSI code page.
TEST(ClipboardFilesSizeTest, NonAsciiPathsAreCounted) {
  TempDir dir;
  const fs::path folder = dir.path() / base::PathFromUtf8("Relatórios João");
  const fs::path file = dir.path() / base::PathFromUtf8("cão.txt");
  fs::create_directories(folder / "sub");
  WriteText(folder / "sub" / "a.txt", "12345");
  WriteText(file, "123");
  EXPECT_EQ(TotalSize({base::Utf8OfPath(folder), base::Utf8OfPath(file)}), 8);
}

TEST(FilesSessionTest, ListingSortOrderAndNewFolder) {
  FilesSession s;
  ASSERT_TRUE(s.ok());
  const fs::path home = s.host_dir.path();
  WriteText(home / "b", "bb");
  WriteText(home / "a.txt", "a");
  WriteText(home / "Z.txt", "z");
  fs::create_directories(home / "A");
  auto made = s.files->Mkdir(base::Utf8OfPath(home), "c");
  ASSERT_TRUE(made) << made.error().Text();
  EXPECT_EQ(*made, base::Utf8OfPath(home / "c"));

  auto r = s.files->ListDir("");  // the host's home folder
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(r->Path, base::Utf8OfPath(home));
  EXPECT_EQ(r->Parent, base::Utf8OfPath(home.parent_path()));
  EXPECT_EQ(Names(*r), (std::vector<std::string>{"A/", "c/", "a.txt", "b", "Z.txt"}));
  EXPECT_EQ(r->Entries[3].Size, 2);
}

TEST(FilesSessionTest, FilesAndFoldersBothWaysByteIdenticalWithNameCollisions) {
  FilesSession s;
  ASSERT_TRUE(s.ok());
  testing::MakeSampleTree(s.local_dir.path());
  WriteText(s.local_dir.path() / "notes.txt", RandomBytes(700 * 1024, 1));
  const fs::path dest = s.host_dir.path() / "dest";
  fs::create_directories(dest);
  auto ctx = base::Context::New();

  for (const char* want : {"notes.txt", "notes (1).txt"}) {
    auto r =
        s.files->UploadCtx(ctx, s.local_dir.path() / "notes.txt", base::Utf8OfPath(dest), nullptr);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(*r, base::Utf8OfPath(dest / want));
    EXPECT_EQ(ReadText(dest / want), ReadText(s.local_dir.path() / "notes.txt"));
  }
  for (const char* want : {"Docs", "Docs (1)"}) {
    auto r = s.files->UploadCtx(ctx, s.local_dir.path() / "Docs", base::Utf8OfPath(dest), nullptr);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(*r, base::Utf8OfPath(dest / want));
    EXPECT_TRUE(SameTree(s.local_dir.path() / "Docs", dest / want));
  }
  // The host reported each received item as arrived whole with its full size.
  std::vector<Transfer> done;
  for (const Transfer& t : s.Transfers()) {
    if (t.finished()) done.push_back(t);
  }
  ASSERT_EQ(done.size(), 4u);
  for (const Transfer& t : done) {
    EXPECT_EQ(t.state, TransferState::kReceived) << t.name;
    EXPECT_EQ(t.done, t.total) << t.name;
  }
  EXPECT_EQ(done[0].name, "notes.txt");
  EXPECT_EQ(done[0].total, 700 * 1024);
  EXPECT_EQ(done[3].name, "Docs");
  EXPECT_EQ(done[3].total, DirSize(s.local_dir.path() / "Docs"));

  // And back: into a fresh local folder, then once more beside the first copy.
  const fs::path back = s.local_dir.path() / "back";
  for (const char* want : {"Docs (1)", "Docs (1) (1)"}) {
    auto r = s.files->DownloadCtx(ctx, base::Utf8OfPath(dest / "Docs (1)"), back, nullptr);
    ASSERT_TRUE(r) << r.error().Text();
    EXPECT_EQ(*r, back / want);
    EXPECT_TRUE(SameTree(s.local_dir.path() / "Docs", back / want));
  }
  auto file = s.files->DownloadCtx(ctx, base::Utf8OfPath(dest / "notes (1).txt"), back, nullptr);
  ASSERT_TRUE(file) << file.error().Text();
  EXPECT_EQ(*file, back / "notes (1).txt");
  EXPECT_EQ(ReadText(*file), ReadText(s.local_dir.path() / "notes.txt"));
}

TEST(FilesSessionTest, MissingDestinationIsRefusedBeforeAnyData) {
  FilesSession s;
  ASSERT_TRUE(s.ok());
  WriteText(s.local_dir.path() / "x.txt", RandomBytes(100 * 1024, 2));
  int64_t sent = 0;
  auto r = s.files->UploadCtx(base::Context::New(), s.local_dir.path() / "x.txt",
                              base::Utf8OfPath(s.host_dir.path() / "missing"),
                              [&](int64_t done, int64_t) { sent = std::max(sent, done); });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().Text(), "pasta de destino inexistente");
  EXPECT_EQ(sent, 0);
  EXPECT_TRUE(s.Transfers().empty());  // the host never began to receive
  EXPECT_FALSE(fs::exists(s.host_dir.path() / "missing"));
  EXPECT_TRUE(s.StillWorks());
}

TEST(FilesSessionTest, CancellingMidwayLeavesNoPartialFileOnEitherSide) {
  FilesSession s;
  ASSERT_TRUE(s.ok());
  const int64_t big = int64_t{4} << 30;  // sparse: cheap to make, long to send
  testing::MakeBigFile(s.host_dir.path() / "huge.bin", big);
  testing::MakeBigFile(s.local_dir.path() / "huge-up.bin", big);
  const fs::path down = s.local_dir.path() / "down";
  const fs::path dest = s.host_dir.path() / "dest";
  fs::create_directories(dest);

  auto cancel_after = [](const base::ContextPtr& ctx) {
    return [ctx](int64_t done, int64_t) {
      if (done > (32 << 20)) ctx->Cancel();
    };
  };
  auto ctx = base::Context::New();
  auto r = s.files->DownloadCtx(ctx, base::Utf8OfPath(s.host_dir.path() / "huge.bin"), down,
                                cancel_after(ctx));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().Is(base::ErrCanceled)) << r.error().Text();
  EXPECT_FALSE(HasPartFile(down));
  EXPECT_FALSE(fs::exists(down / "huge.bin"));
  EXPECT_TRUE(s.WaitServed(1));  // the host stopped sending, long before the end

  ctx = base::Context::New();
  auto u = s.files->UploadCtx(ctx, s.local_dir.path() / "huge-up.bin", base::Utf8OfPath(dest),
                              cancel_after(ctx));
  ASSERT_FALSE(u);
  EXPECT_TRUE(u.error().Is(base::ErrCanceled)) << u.error().Text();
  ASSERT_TRUE(s.WaitFinished(1));  // the host gave up on the cut stream
  const Transfer last = s.Transfers().back();
  EXPECT_EQ(last.state, TransferState::kFailed);
  EXPECT_LT(last.done, last.total);
  EXPECT_FALSE(HasPartFile(dest));
  EXPECT_TRUE(fs::is_empty(dest));
  EXPECT_TRUE(s.StillWorks());
}

TEST(FilesSessionTest, SeveralTransfersAtOnce) {
  FilesSession s;
  ASSERT_TRUE(s.ok());
  constexpr int kEach = 3;
  const fs::path dest = s.host_dir.path() / "dest";
  fs::create_directories(dest);
  for (int i = 0; i < kEach; ++i) {
    const std::string n = std::to_string(i);
    WriteText(s.host_dir.path() / ("down" + n + ".bin"), RandomBytes(6 << 20, 10 + i));
    WriteText(s.local_dir.path() / ("up" + n) / "a.bin", RandomBytes(3 << 20, 20 + i));
    WriteText(s.local_dir.path() / ("up" + n) / "sub" / "b.txt", "b" + n);
  }
  std::latch start(2 * kEach);
  std::vector<std::string> errors(2 * kEach);
  {
    std::vector<std::jthread> tasks;
    for (int i = 0; i < kEach; ++i) {
      const std::string n = std::to_string(i);
      tasks.emplace_back([&, i, n] {
        start.arrive_and_wait();
        auto r = s.files->DownloadCtx(base::Context::New(),
                                      base::Utf8OfPath(s.host_dir.path() / ("down" + n + ".bin")),
                                      s.local_dir.path() / "down", nullptr);
        if (!r) errors[i] = r.error().Text();
      });
      tasks.emplace_back([&, i, n] {
        start.arrive_and_wait();
        auto r = s.files->UploadCtx(base::Context::New(), s.local_dir.path() / ("up" + n),
                                    base::Utf8OfPath(dest), nullptr);
        if (!r) errors[kEach + i] = r.error().Text();
      });
    }
  }
  for (const std::string& e : errors) EXPECT_EQ(e, "");
  for (int i = 0; i < kEach; ++i) {
    const std::string n = std::to_string(i);
    EXPECT_EQ(ReadText(s.local_dir.path() / "down" / ("down" + n + ".bin")),
              ReadText(s.host_dir.path() / ("down" + n + ".bin")));
    EXPECT_TRUE(SameTree(s.local_dir.path() / ("up" + n), dest / ("up" + n)));
  }
}

// A file stream opened by hand, the way a faulty or hostile viewer could use it.
struct RawFileStream {
  std::unique_ptr<base::Stream> stream;
  std::unique_ptr<proto::LineConn> lc;

  static RawFileStream Open(Viewer& v, const std::string& first_bytes) {
    RawFileStream r;
    auto s = v.OpenRawStream();
    EXPECT_TRUE(s) << s.error().Text();
    if (!s) return r;
    r.stream = std::move(*s);
    r.stream->SetDeadline(base::After(base::seconds(15)));
    EXPECT_TRUE(base::WriteAll(*r.stream, base::AsBytes("F" + first_bytes)));
    r.lc = std::make_unique<proto::LineConn>(proto::NewLineConn(*r.stream));
    return r;
  }
  // The host's answer line: {"ok":…, "error":…}, or nothing when it sent none.
  std::optional<nlohmann::json> Answer() {
    nlohmann::json j;
    if (!lc || !lc->Recv(j)) return std::nullopt;
    return j;
  }
};

TEST(FilesSessionTest, BadRequestsGetClearAnswersAndTheSessionGoesOn) {
  FilesSession s;
  ASSERT_TRUE(s.ok());
  const std::string home = base::Utf8OfPath(s.host_dir.path());
  const std::string nul(1, '\0');
  using J = nlohmann::json;
  struct {
    std::string line;
    const char* want_error;  // nullptr: no answer at all, the stream is just closed
  } cases[] = {
      {J{{"op", "format"}}.dump(), "operação desconhecida"},
      {J{{"path", home}}.dump(), "operação desconhecida"},
      // Missing fields that would otherwise name the host's working folder.
      {J{{"op", "get"}}.dump(), "caminho inválido"},
      {J{{"op", "mkdir"}, {"name", "x"}}.dump(), "caminho inválido"},
      // NUL bytes in paths (the JSON carries them as \u0000).
      {J{{"op", "list"}, {"path", home + nul + "x"}}.dump(), "caminho inválido"},
      {J{{"op", "get"}, {"path", home + nul}}.dump(), "caminho inválido"},
      {J{{"op", "put"}, {"dir", home + nul}, {"name", "x"}, {"size", 1}}.dump(),
       "caminho inválido"},
      // Sizes no file has, and sizes of the wrong kind or beyond 64 bits.
      {J{{"op", "put"}, {"dir", home}, {"name", "x"}, {"size", -1}}.dump(), "tamanho inválido"},
      {J{{"op", "put"}, {"dir", home}, {"name", "x"}, {"size", UINT64_MAX}}.dump(),
       "pedido de arquivo inválido"},
      {J{{"op", "put"}, {"dir", home}, {"name", "x"}, {"size", 1e300}}.dump(),
       "pedido de arquivo inválido"},
      {J{{"op", "put"}, {"dir", home}, {"name", "x"}, {"size", "12"}}.dump(),
       "pedido de arquivo inválido"},
      {R"(["op","list"])", "pedido de arquivo inválido"},
      {"not json at all", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    RawFileStream raw = RawFileStream::Open(*s.viewer, c.line + "\n");
    auto answer = raw.Answer();
    if (!c.want_error) {
      EXPECT_FALSE(answer);
    } else {
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->value("ok", true), false);
      EXPECT_EQ(answer->value("error", ""), c.want_error);
    }
    ASSERT_TRUE(s.StillWorks());
  }
  // A name with a NUL byte is made safe, not refused.
  RawFileStream raw = RawFileStream::Open(
      *s.viewer, J{{"op", "mkdir"}, {"dir", home}, {"name", "a" + nul + "b"}}.dump() + "\n");
  auto answer = raw.Answer();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->value("path", ""), base::Utf8OfPath(s.host_dir.path() / "a_b"));
  EXPECT_TRUE(fs::is_directory(s.host_dir.path() / "a_b"));
  // Nothing else appeared in the home folder.
  EXPECT_EQ(Names(*s.files->ListDir(home)), (std::vector<std::string>{"a_b/"}));
}

TEST(FilesSessionTest, OverlongRequestLineIsDroppedAndTheSessionGoesOn) {
  FilesSession s;
  ASSERT_TRUE(s.ok());
  // Longer than any line the host reads, and no line feed.
  RawFileStream raw = RawFileStream::Open(*s.viewer, "");
  std::string junk(proto::kMaxLineLength + (1 << 20), 'j');
  (void)base::WriteAll(*raw.stream, base::AsBytes(junk));  // may fail once the host gives up
  EXPECT_FALSE(raw.Answer());
  EXPECT_TRUE(s.StillWorks());
}

// Announces `size` bytes, sends `sent` of them and closes the stream.
void PutAndStop(FilesSession& s, const std::string& name, const std::string& kind, int64_t size,
                const std::string& sent) {
  nlohmann::json req = {{"op", "put"},
                        {"dir", base::Utf8OfPath(s.host_dir.path() / "dest")},
                        {"name", name},
                        {"size", size}};
  if (!kind.empty()) req["kind"] = kind;
  RawFileStream raw = RawFileStream::Open(*s.viewer, req.dump() + "\n");
  auto ok = raw.Answer();
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->value("ok", false), true) << ok->dump();
  ASSERT_TRUE(base::WriteAll(*raw.stream, base::AsBytes(sent)));
  raw.stream->Close();
}

TEST(FilesSessionTest, SenderStoppingMidFileLeavesNoPartialFile) {
  FilesSession s;
  ASSERT_TRUE(s.ok());
  const fs::path dest = s.host_dir.path() / "dest";
  fs::create_directories(dest);

  // A single file announced far larger than what comes, the largest size there is.
  PutAndStop(s, "cut.bin", "", INT64_MAX, RandomBytes(300 * 1024, 3));
  ASSERT_TRUE(s.WaitFinished(1));
  EXPECT_TRUE(fs::is_empty(dest));

  // A folder archive cut inside its second file: the whole first file stays, the
  // cut one does not.
  TempDir src;
  WriteText(src.path() / "T" / "1-whole.txt", "whole");
  WriteText(src.path() / "T" / "2-cut.bin", RandomBytes(200 * 1024, 4));
  proto::testing::MemStream archive;
  ASSERT_TRUE(WriteTar(archive, src.path() / "T"));
  const std::string tar = archive.written();
  ASSERT_GT(tar.size(), 100u * 1024);
  PutAndStop(s, "T", "tar", 200 * 1024 + 5, tar.substr(0, 100 * 1024));
  ASSERT_TRUE(s.WaitFinished(2));
  EXPECT_EQ(ReadText(dest / "T" / "1-whole.txt"), "whole");
  EXPECT_FALSE(fs::exists(dest / "T" / "2-cut.bin"));
  EXPECT_FALSE(HasPartFile(dest));
  EXPECT_TRUE(s.StillWorks());
}

// Partial files left by transfers that died with their process (a viewer killed
// mid-download) go at the next transfer into their folder; anything else there
// stays: other files, a folder or a link with the same suffix, and the partial
// file of a transfer still running in this process.
TEST(FilesSessionTest, StalePartialFilesGoAtTheNextTransferIntoTheirFolder) {
  FilesSession s;
  ASSERT_TRUE(s.ok());
  const fs::path dest = s.host_dir.path() / "dest";
  const fs::path down = s.local_dir.path() / "down";
  for (const fs::path& dir : {dest, down}) {
    WriteText(dir / "old.bin.quillmoor-part", "left behind");
    WriteText(dir / "notes.txt", "keep");
    WriteText(dir / ".quillmoor-part", "not a partial file of ours");
    fs::create_directories(dir / "pasta.quillmoor-part");
    std::error_code ec;  // links need rights on Windows; checked where made
    fs::create_symlink(dir / "notes.txt", dir / "link.quillmoor-part", ec);
  }
  auto check_left = [](const fs::path& dir) {
    EXPECT_FALSE(fs::exists(dir / "old.bin.quillmoor-part")) << dir;
    EXPECT_EQ(ReadText(dir / "notes.txt"), "keep") << dir;
    EXPECT_TRUE(fs::exists(dir / ".quillmoor-part")) << dir;
    EXPECT_TRUE(fs::is_directory(dir / "pasta.quillmoor-part")) << dir;
    EXPECT_TRUE(testing::kWindows || fs::is_symlink(dir / "link.quillmoor-part")) << dir;
  };
  auto ctx = base::Context::New();
  WriteText(s.local_dir.path() / "a.txt", "a");
  auto up = s.files->UploadCtx(ctx, s.local_dir.path() / "a.txt", base::Utf8OfPath(dest), nullptr);
  ASSERT_TRUE(up) << up.error().Text();
  check_left(dest);
  auto get = s.files->DownloadCtx(ctx, base::Utf8OfPath(dest / "a.txt"), down, nullptr);
  ASSERT_TRUE(get) << get.error().Text();
  check_left(down);

  // An upload held after its first write: the host holds its partial file open.
  const std::string big = RandomBytes(1 << 20, 6);
  WriteText(s.local_dir.path() / "running.bin", big);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  auto running = std::async(std::launch::async, [&] {
    return s.files->UploadCtx(ctx, s.local_dir.path() / "running.bin", base::Utf8OfPath(dest),
                              [released](int64_t, int64_t) { released.wait_for(std::chrono::seconds(20)); });
  });
  ASSERT_TRUE(WaitUntil([&] { return fs::exists(dest / "running.bin.quillmoor-part"); }));
  WriteText(s.local_dir.path() / "b.txt", "b");
  auto other = s.files->UploadCtx(ctx, s.local_dir.path() / "b.txt", base::Utf8OfPath(dest), nullptr);
  ASSERT_TRUE(other) << other.error().Text();
  EXPECT_TRUE(fs::exists(dest / "running.bin.quillmoor-part"));
  release.set_value();
  auto done = running.get();
  ASSERT_TRUE(done) << done.error().Text();
  EXPECT_EQ(ReadText(dest / "running.bin"), big);
}

// ---- The remote shell through the session.

// The shell comes from the platform table: the synthetic one offers this system's
// shell, which on Windows is PowerShell, and Wine has only a stand-in that runs no
// commands; the shell service's Windows process handling is tested with cmd.exe in
// session_files_test.
constexpr const char* kNoPosixShell = "PowerShell, the table's shell on Windows, is not there";

TEST(FilesSessionTest, ShellEchoesOutputAndErrorsThenEnds) {
  if (testing::kWindows) GTEST_SKIP() << kNoPosixShell;
  FilesSession s;
  ASSERT_TRUE(s.ok());
  auto sh = OpenShell([&] { return s.viewer->OpenRawStream(); });
  ASSERT_TRUE(sh) << sh.error().Text();
  base::Stream& shell = **sh;
  ASSERT_TRUE(base::WriteAll(shell, base::AsBytes("echo out-$((6*7)); echo err-$((2*3)) 1>&2\n")));
  std::string got = ReadUntil(shell, {"out-42\n", "err-6\n"});
  EXPECT_NE(got.find("out-42\n"), std::string::npos) << got;
  EXPECT_NE(got.find("err-6\n"), std::string::npos) << got;
  ASSERT_TRUE(base::WriteAll(shell, base::AsBytes("pwd; exit\n")));
  got = ReadUntil(shell, {"[terminal encerrado]\r\n"});
  EXPECT_NE(got.find(base::Utf8OfPath(s.host_dir.path())), std::string::npos) << got;
  EXPECT_TRUE(got.ends_with("\r\n[terminal encerrado]\r\n")) << got;
  // The host closed the stream after the closing line.
  uint8_t byte;
  EXPECT_FALSE(shell.Read({&byte, 1}));
  EXPECT_TRUE(s.StillWorks());
}

TEST(FilesSessionTest, ClosingTheShellStreamKillsALongCommandInAboutTwoSeconds) {
  if (testing::kWindows) GTEST_SKIP() << kNoPosixShell;
  std::atomic<int64_t> shell_ended_ns{0};
  FilesSession s([&](HostOptions& o) {
    o.ServeShell = [&, inner = o.ServeShell](base::Stream& stream, Host& host) {
      inner(stream, host);
      shell_ended_ns = base::Now().time_since_epoch().count();
    };
  });
  ASSERT_TRUE(s.ok());
  const fs::path marker = s.host_dir.path() / "not-reached";
  auto sh = OpenShell([&] { return s.viewer->OpenRawStream(); });
  ASSERT_TRUE(sh) << sh.error().Text();
  const std::string cmd = "echo started; sleep 30; touch '" + base::Utf8OfPath(marker) + "'\n";
  ASSERT_TRUE(base::WriteAll(**sh, base::AsBytes(cmd)));
  ASSERT_NE(ReadUntil(**sh, {"started"}).find("started"), std::string::npos);
  const base::TimePoint t0 = base::Now();
  (*sh)->Close();
  ASSERT_TRUE(WaitUntil([&] { return shell_ended_ns.load() != 0; }, base::seconds(15)));
  const auto took = base::TimePoint(base::TimePoint::duration(shell_ended_ns.load())) - t0;
  EXPECT_GE(took, base::milliseconds(1900));
  EXPECT_LT(took, base::seconds(5));
  std::this_thread::sleep_for(base::milliseconds(200));
  EXPECT_FALSE(fs::exists(marker));  // the command was killed with its shell
  EXPECT_TRUE(s.StillWorks());
}

TEST(FilesSessionTest, TableWithoutShellGetsTheUnavailableLineAndTheSessionGoesOn) {
  FilesSession s([](HostOptions& o) { o.Platform.NewShell = nullptr; });
  ASSERT_TRUE(s.ok());
  auto sh = OpenShell([&] { return s.viewer->OpenRawStream(); });
  ASSERT_TRUE(sh) << sh.error().Text();
  // The one line, then the host closes the stream.
  EXPECT_EQ(ReadUntil(**sh, {"never"}), "Terminal indisponível neste computador.\r\n");
  EXPECT_TRUE(s.StillWorks());
}

// ---- A full disk.

#ifndef _WIN32

// With writes limited to 1 MiB, receiving on either side fails with a clear
// error and leaves no partial file, and the session goes on. Returns what did not
// hold, or "" when all did.
std::string FullDiskCheck() {
  FilesSession s;
  if (!s.ok()) return "no session";
  const fs::path dest = s.host_dir.path() / "dest";
  const fs::path down = s.local_dir.path() / "down";
  fs::create_directories(dest);
  fs::create_directories(down);
  const std::string big = RandomBytes(3 << 20, 5);
  WriteText(s.local_dir.path() / "big.bin", big);
  testing::MakeBigFile(s.local_dir.path() / "huge.bin", int64_t{64} << 20);
  WriteText(s.local_dir.path() / "T" / "1-small.txt", "small");
  WriteText(s.local_dir.path() / "T" / "2-big.bin", big);
  WriteText(s.host_dir.path() / "big-on-host.bin", big);

  std::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
  rlimit lim{1 << 20, RLIM_INFINITY};
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) return "setrlimit failed";

  auto ctx = base::Context::New();
  auto up =
      s.files->UploadCtx(ctx, s.local_dir.path() / "big.bin", base::Utf8OfPath(dest), nullptr);
  if (up) return "upload of a file past the limit succeeded";
  if (up.error().Text() != "write: File too large") return "upload error: " + up.error().Text();
  if (!fs::is_empty(dest)) return "the host kept something of the file";
  if (!s.WaitFinished(1)) return "the host did not end the transfer";
  const Transfer failed = s.Transfers().back();
  if (failed.state != TransferState::kFailed || failed.done >= failed.total) {
    return "the host reported the failed upload as arrived";
  }

  // Far more than the multiplexer's window: the host's error must stop the
  // sending at once, not after the stream's close timeout (300 s).
  auto huge_ctx = base::Context::New();
  auto huge = std::async(std::launch::async, [&] {
    return s.files->UploadCtx(huge_ctx, s.local_dir.path() / "huge.bin", base::Utf8OfPath(dest),
                              nullptr);
  });
  if (huge.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
    huge_ctx->Cancel();  // so that the upload ends and the check can report
    return "an upload past the limit waits for the stream to time out";
  }
  auto huge_up = huge.get();
  if (huge_up) return "upload of a large file past the limit succeeded";
  if (huge_up.error().Text() != "write: File too large") {
    return "large upload error: " + huge_up.error().Text();
  }
  if (!fs::is_empty(dest)) return "the host kept something of the large file";

  auto tree = s.files->UploadCtx(ctx, s.local_dir.path() / "T", base::Utf8OfPath(dest), nullptr);
  if (tree) return "upload of a folder past the limit succeeded";
  if (ReadText(dest / "T" / "1-small.txt") != "small") return "the whole first file is missing";
  if (fs::exists(dest / "T" / "2-big.bin")) return "the host kept the file it could not finish";

  auto get = s.files->DownloadCtx(ctx, base::Utf8OfPath(s.host_dir.path() / "big-on-host.bin"),
                                  down, nullptr);
  if (get) return "download past the limit succeeded";
  if (get.error().Text() != "write: File too large") return "download error: " + get.error().Text();
  if (!fs::is_empty(down)) return "the viewer kept something of the file";

  WriteText(s.local_dir.path() / "small.txt", "fits");
  auto after =
      s.files->UploadCtx(ctx, s.local_dir.path() / "small.txt", base::Utf8OfPath(dest), nullptr);
  if (!after || ReadText(dest / "small.txt") != "fits") return "the session did not go on";
  return "";
}

// The file-size limit holds for a whole process, so the check runs in a child
// process of its own (a death test re-running this binary): it prints
// "full-disk-ok" and exits 0 when all held, else says what did not and exits 1.
void FullDiskScenario() {
  const std::string failed = FullDiskCheck();
  std::fprintf(stderr, "%s\n", failed.empty() ? "full-disk-ok" : failed.c_str());
  std::_Exit(failed.empty() ? 0 : 1);
}

TEST(FilesSessionTest, FullDiskGivesClearErrorsAndNoPartialFiles) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, not a fork
  EXPECT_EXIT(FullDiskScenario(), ::testing::ExitedWithCode(0), "full-disk-ok");
}

#else

TEST(FilesSessionTest, FullDiskGivesClearErrorsAndNoPartialFiles) {
  GTEST_SKIP() << "a full disk is made with a POSIX file-size limit";
}

#endif

}  // namespace
}  // namespace quillmoor::session
