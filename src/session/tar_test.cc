// Tar writer and reader: round trips, interoperability with GNU tar and Python's
// tarfile in both directions, and hostile archives.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "proto/mem_stream_testing.h"
#include "session/file_names.h"
#include "session/tar_extract.h"
#include "session/tar_format.h"
#include "session/tar_reader.h"
#include "session/tar_writer.h"
#include "session/testing/file_tree.h"

namespace quillmoor::session {
namespace {

namespace fs = std::filesystem;
using proto::testing::MemStream;
using testing::ReadText;
using testing::RunCommand;
using testing::SameTree;
using testing::TempDir;
using testing::WriteText;

// Joins every write the writer made into one archive string; the EXPECT marks the test failed if
// WriteTar reports an error, but whatever was written is still returned.
std::string ArchiveOf(const fs::path& folder) {
  MemStream out;
  EXPECT_TRUE(WriteTar(out, folder));
  std::string all;
  for (const std::string& w : out.writes()) all += w;
  return all;
}

// Single quotes keep a temp path with spaces as one argument on the shell line RunCommand runs.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

TEST(TarTest, RoundTripKeepsTreeAndNamesFirstEntry) {
  TempDir src, dst;
  testing::MakeSampleTree(src.path());
  MemStream in(ArchiveOf(src.path() / "Docs"), 1000);  // small reads on purpose
  auto first = ExtractTar(in, dst.path());
  ASSERT_TRUE(first) << first.error().Text();
  // ExtractTar's success value is the top-level path it extracted, here the Docs folder under dst.
  EXPECT_EQ(*first, dst.path() / "Docs");
  // src holds only Docs, so any entry that is missing, extra or different in dst fails the
  // comparison.
  EXPECT_TRUE(SameTree(src.path(), dst.path()));
}

// GNU tar and Python are tools of the Linux build machine; a Windows host has
// neither, so the interoperability tests run there only.
constexpr const char* kNoTools = "GNU tar and Python are not available on Windows";

TEST(TarTest, GnuTarAndPythonReadWhatWeWrite) {
  if (testing::kWindows) GTEST_SKIP() << kNoTools;
  TempDir src, work;
  testing::MakeSampleTree(src.path());
  fs::path file = work.path() / "out.tar";
  WriteText(file, ArchiveOf(src.path() / "Docs"));
  fs::create_directories(work.path() / "gnu");
  // GNU tar extracts our archive into an existing folder; the Python run below gets a folder that
  // extractall creates itself.
  ASSERT_EQ(RunCommand("tar -xf " + Quote(file) + " -C " + Quote(work.path() / "gnu")), 0);
  EXPECT_TRUE(SameTree(src.path(), work.path() / "gnu"));
  ASSERT_EQ(RunCommand("python3 -c 'import sys,tarfile; tarfile.open(sys.argv[1]).extractall(sys.argv[2])' " +
                Quote(file) + " " + Quote(work.path() / "py")),
            0);
  EXPECT_TRUE(SameTree(src.path(), work.path() / "py"));
}

TEST(TarTest, SizeAboveEightGiBUsesPaxRecord) {
  TempDir work;
  // 9 GiB + 5 = 9663676421 bytes, above 8589934591, the largest value that the 11 octal digits of
  // the ustar size field can hold, so the size must travel in a PAX record.
  const int64_t size = (int64_t{9} << 30) + 5;
  // The header alone is enough, with no data following it, since the reader is only asked for the
  // next header.
  std::string header = EncodeTarHeader({"big.bin", '0', size, 1700000000, 0644});
  MemStream in(header);
  TarReader r(in);
  auto h = r.Next();
  ASSERT_TRUE(h && *h);
  EXPECT_EQ((*h)->size, size);
  EXPECT_EQ((*h)->name, "big.bin");
  // The reader checks above run on every platform; only the Python cross-check is skipped.
  if (testing::kWindows) GTEST_SKIP() << kNoTools;
  // Python reads the same size from the header alone.
  fs::path file = work.path() / "big.tar";
  WriteText(file, header);
  ASSERT_EQ(RunCommand("python3 -c 'import sys,tarfile; m=tarfile.open(sys.argv[1]).next(); "
                "sys.exit(0 if m.size==int(sys.argv[2]) and m.name==\"big.bin\" else 1)' " +
                Quote(file) + " " + std::to_string(size)),
            0);
}

TEST(TarTest, ExtractsWhatGnuTarWrites) {
  if (testing::kWindows) GTEST_SKIP() << kNoTools;
  for (const char* format : {"pax", "gnu", "ustar"}) {
    SCOPED_TRACE(format);
    TempDir src, dst, work;
    testing::MakeSampleTree(src.path());
    // Removing the deep folder from src too keeps the SameTree comparison meaningful for the ustar
    // run.
    if (std::string(format) == "ustar") {  // ustar cannot hold the deep name
      fs::remove_all(src.path() / "Docs" / std::string(120, 'd'));
    }
    fs::path file = work.path() / "in.tar";
    // With -C src and the member Docs, every name GNU tar writes starts with Docs/, as our
    // writer's names do.
    ASSERT_EQ(RunCommand("tar --format=" + std::string(format) + " -cf " + Quote(file) + " -C " +
                  Quote(src.path()) + " Docs"),
              0);
    MemStream in(ReadText(file));
    auto first = ExtractTar(in, dst.path());
    ASSERT_TRUE(first) << first.error().Text();
    EXPECT_TRUE(SameTree(src.path(), dst.path()));
  }
}

// Archives made by Python with one hostile member each.
TEST(TarTest, HostileNamesStopExtraction) {
  const char* names[] = {"../evil.txt", "a/../../evil.txt", "//etc/evil.txt", "C:/evil.txt",
                         "c:evil.txt", "\\\\server\\share\\evil.txt", "./", ".."};
  // The skip comes after the list only because every case needs Python to build its archive.
  if (testing::kWindows) GTEST_SKIP() << kNoTools;
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TempDir work;
    fs::path dst = work.path() / "dst";
    fs::create_directories(dst);
    fs::path file = work.path() / "bad.tar";
    // PAX format stores each name byte for byte; ok.txt before the hostile member and after.txt
    // behind it show exactly where extraction stopped.
    std::string script =
        "import io,sys,tarfile\n"
        "t=tarfile.open(sys.argv[1],'w',format=tarfile.PAX_FORMAT)\n"
        "i=tarfile.TarInfo('ok.txt'); i.size=2; t.addfile(i, io.BytesIO(b'ok'))\n"
        "i=tarfile.TarInfo(sys.argv[2]); i.size=4; t.addfile(i, io.BytesIO(b'evil'))\n"
        "i=tarfile.TarInfo('after.txt'); i.size=1; t.addfile(i, io.BytesIO(b'a'))\n"
        "t.close()\n";
    WriteText(work.path() / "mk.py", script);
    ASSERT_EQ(RunCommand("python3 " + Quote(work.path() / "mk.py") + " " + Quote(file) + " '" +
                  name + "'"),
              0);
    MemStream in(ReadText(file));
    auto r = ExtractTar(in, dst);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrBadArchivePath));
    // The user-facing message is pinned as well as the error kind.
    EXPECT_EQ(r.error().Text(), "caminho inválido no pacote");
    EXPECT_TRUE(fs::exists(dst / "ok.txt"));
    EXPECT_FALSE(fs::exists(dst / "after.txt"));
    // Nothing may be written beside dst, where "../evil.txt" would have landed.
    EXPECT_FALSE(fs::exists(work.path() / "evil.txt"));
  }
}

TEST(TarTest, LinksAndDevicesAreSkipped) {
  if (testing::kWindows) GTEST_SKIP() << kNoTools;
  TempDir work;
  fs::path dst = work.path() / "dst";
  fs::create_directories(dst);
  fs::path file = work.path() / "links.tar";
  // Each link and device entry points at /etc/passwd, outside dst, and the regular file comes
  // last, so the extractor must read past every skipped entry.
  std::string script =
      "import io,sys,tarfile\n"
      "t=tarfile.open(sys.argv[1],'w')\n"
      "for n,k in (('d/sym',tarfile.SYMTYPE),('d/hard',tarfile.LNKTYPE),('d/fifo',tarfile.FIFOTYPE)):\n"
      "  i=tarfile.TarInfo(n); i.type=k; i.linkname='/etc/passwd'; t.addfile(i)\n"
      "i=tarfile.TarInfo('d/real'); i.size=3; t.addfile(i, io.BytesIO(b'abc'))\n"
      "t.close()\n";
  WriteText(work.path() / "mk.py", script);
  ASSERT_EQ(RunCommand("python3 " + Quote(work.path() / "mk.py") + " " + Quote(file)), 0);
  MemStream in(ReadText(file));
  auto r = ExtractTar(in, dst);
  ASSERT_TRUE(r) << r.error().Text();
  EXPECT_EQ(ReadText(dst / "d" / "real"), "abc");
  // symlink_status makes a link count as existing even when its target is missing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dst / "d" / "sym")));
  EXPECT_FALSE(fs::exists(dst / "d" / "hard"));
  EXPECT_FALSE(fs::exists(dst / "d" / "fifo"));
}

// One archive entry made by our own encoder, so any name and type can be had on
// every platform.
std::string Entry(const std::string& name, char type, const std::string& data = "") {
  // Padding rounds the data up to whole blocks, so entries can be concatenated back to back.
  const auto size = static_cast<int64_t>(data.size());
  return EncodeTarHeader({name, type, size, 1700000000, 0644}) + data +
         std::string(TarPadding(size), '\0');
}

std::string EndOfArchive() { return std::string(2 * kTarBlock, '\0'); }

TEST(TarTest, BackslashAndVolumeNamesStopExtractionOnEveryPlatform) {
  // Backslashes and drive letters only act as separators and volumes on Windows, but since our own
  // encoder builds these entries, their refusal is checked on every platform.
  const char* names[] = {"..\\evil.txt", "a\\..\\..\\evil.txt", "\\evil.txt", "C:\\evil.txt",
                         "D:evil.txt", "\\\\server\\share\\evil.txt", "//server/share/evil.txt"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    TempDir work;
    fs::path dst = work.path() / "dst";
    fs::create_directories(dst);
    MemStream in(Entry("ok.txt", '0', "ok") + Entry(name, '0', "evil") +
                 Entry("after.txt", '0', "a") + EndOfArchive());
    auto r = ExtractTar(in, dst);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().Is(ErrBadArchivePath));
    EXPECT_EQ(ReadText(dst / "ok.txt"), "ok");
    EXPECT_FALSE(fs::exists(dst / "after.txt"));
    EXPECT_FALSE(fs::exists(work.path() / "evil.txt"));
    // Also checks dst/evil.txt, where a name stripped of its leading separator or volume would end
    // up.
    EXPECT_FALSE(fs::exists(dst / "evil.txt"));
  }
}

TEST(TarTest, LinkAndDeviceEntriesAreSkippedOnEveryPlatform) {
  TempDir work;
  // Type codes as in the tar format: '2' symbolic link, '1' hard link, '3' character device, '6'
  // FIFO; only d/real is a regular file.
  MemStream in(Entry("d/sym", '2') + Entry("d/hard", '1') + Entry("d/chr", '3') +
               Entry("d/fifo", '6') + Entry("d/real", '0', "abc") + EndOfArchive());
  auto r = ExtractTar(in, work.path());
  ASSERT_TRUE(r) << r.error().Text();
  // The first entry is a skipped link, yet the result is still work/d, the entries' top-level
  // folder.
  EXPECT_EQ(*r, work.path() / "d");
  EXPECT_EQ(ReadText(work.path() / "d" / "real"), "abc");
  for (const char* skipped : {"sym", "hard", "chr", "fifo"}) {
    EXPECT_FALSE(fs::exists(fs::symlink_status(work.path() / "d" / skipped))) << skipped;
  }
}

TEST(TarTest, WriterSkipsLinksAndSortsByName) {
  TempDir src, dst;
  // b is written before a, so the order checked below can only come from sorting.
  WriteText(src.path() / "T" / "b", "b");
  WriteText(src.path() / "T" / "a", "a");
  // Windows gives symbolic links only to privileged accounts (Wine has none);
  // there the tree simply has no link.
  std::error_code ec;
  fs::create_symlink("/etc/passwd", src.path() / "T" / "link", ec);
  // A failed link is accepted only on Windows; elsewhere the tree must hold a link, so its absence
  // from the archive proves the skip.
  if (ec) {
    EXPECT_TRUE(testing::kWindows) << ec.message();
  }
  std::string tar = ArchiveOf(src.path() / "T");
  MemStream in(tar);
  TarReader r(in);
  std::vector<std::string> names;
  // The bound of 10 keeps a reader that never reports the end from looping forever.
  for (int i = 0; i < 10; ++i) {
    auto h = r.Next();
    ASSERT_TRUE(h);
    if (!*h) break;
    names.push_back((*h)->name);
  }
  // The folder entry comes first, with a trailing slash, and there is no entry for link.
  EXPECT_EQ(names, (std::vector<std::string>{"T/", "T/a", "T/b"}));
}

TEST(TarTest, BrokenArchivesFail) {
  TempDir src;
  WriteText(src.path() / "T" / "f", std::string(5000, 'x'));
  // A 5000-byte file gives this layout: folder header at 0, file header at 512, data from 1024
  // padded to 6144, then the 1024-byte end marker, 7168 bytes in all.
  std::string tar = ArchiveOf(src.path() / "T");
  // "cut inside data" keeps 100 data bytes, "cut before end marker" drops only the two zero
  // blocks, and "bad checksum" flips a bit of byte 10, inside the first header's name field.
  struct Case {
    const char* what;
    std::string bytes;
    bool folder_stays;  // the folder entry came before the fault
    bool file_stays;    // so did the whole of the file
  } cases[] = {
      {"cut inside data", tar.substr(0, 1024 + 100), true, false},
      {"cut before end marker", tar.substr(0, tar.size() - 1024), true, true},
      {"bad checksum", [&] { std::string t = tar; t[10] ^= 1; return t; }(), false, false},
      {"garbage", std::string(512, 'z'), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir out;
    MemStream in(c.bytes);
    auto r = ExtractTar(in, out.path());
    // The missing end marker fails the run even though the file itself is complete.
    EXPECT_FALSE(r);
    // Entries before the fault stay; a file cut short is removed.
    EXPECT_EQ(fs::is_directory(out.path() / "T"), c.folder_stays);
    EXPECT_EQ(fs::exists(out.path() / "T" / "f"), c.file_stays);
  }
}

// A PAX 'x' entry carrying one "mtime" record with `text` as its value.
std::string PaxMTime(const std::string& text) {
  const std::string body = " mtime=" + text + "\n";
  // A record's length counts its own digits, so the loop runs until the digits plus the body equal
  // the length: for "1700000000.25" the body is 21 bytes, 22 becomes 23, and 23 stays.
  size_t len = body.size() + 1;
  while (std::to_string(len).size() + body.size() != len) {
    len = std::to_string(len).size() + body.size();
  }
  const std::string record = std::to_string(len) + body;
  const auto size = static_cast<int64_t>(record.size());
  // The 'x' entry's records apply to the entry that follows it; its own time of 0 plays no part.
  return EncodeTarHeader({"PaxHeaders.0/f", 'x', size, 0, 0644}) + record +
         std::string(TarPadding(size), '\0');
}

// A regular file entry whose 12-byte mtime field is a GNU base-256 number.
std::string Base256MTimeEntry(const std::string& name, uint64_t value) {
  std::string e = Entry(name, '0', "t");
  e[136] = '\x80';  // flag; then 11 bytes, big-endian
  // Fills offsets 147 down to 137 starting from the lowest byte, so 137 ends up holding the
  // highest; 11 bytes are 88 bits, enough for any uint64_t.
  for (size_t i = 147; i > 136; --i, value >>= 8) e[i] = static_cast<char>(value & 0xff);
  std::fill_n(e.begin() + 148, 8, ' ');  // checksum over the changed block
  unsigned sum = 0;
  // The sum covers all 512 bytes, with the checksum field counted as the eight spaces set just
  // above.
  for (size_t i = 0; i < kTarBlock; ++i) sum += static_cast<unsigned char>(e[i]);
  std::snprintf(e.data() + 148, 8, "%06o", sum);  // six digits, NUL; the space stays
  return e;
}

std::chrono::sys_seconds FileTime(const fs::path& p) {
  using namespace std::chrono;
  // Flooring to whole seconds makes the comparison with the header's whole-second time exact.
  return floor<seconds>(file_clock::to_sys(fs::last_write_time(p)));
}

// Times outside the span every platform can give a file (1970-01-01 to
// 2106-02-07) are clamped to its ends; a PAX time far outside 64 bits too.
// Before, a huge time overflowed while being converted and the file came out
// dated in an unrelated year.
TEST(TarTest, OutOfRangeTimesAreClampedToFileDates) {
  struct Case {
    const char* what;
    std::string entry;
    int64_t want;
  } cases[] = {
      {"ordinary", PaxMTime("1700000000.25") + Entry("f", '0', "t"), 1700000000},
      {"before 1970", PaxMTime("-86400.5") + Entry("f", '0', "t"), kMinTarTime},
      {"last second of the span", PaxMTime("4294967295.9") + Entry("f", '0', "t"), kMaxTarTime},
      {"just past the span", PaxMTime("4294967296") + Entry("f", '0', "t"), kMaxTarTime},
      {"past the ustar field", PaxMTime("8589934592") + Entry("f", '0', "t"), kMaxTarTime},
      {"far future", PaxMTime("99999999999999") + Entry("f", '0', "t"), kMaxTarTime},
      {"largest int64", PaxMTime("9223372036854775807") + Entry("f", '0', "t"), kMaxTarTime},
      {"beyond int64", PaxMTime("92233720368547758070") + Entry("f", '0', "t"), kMaxTarTime},
      {"far past", PaxMTime("-99999999999999") + Entry("f", '0', "t"), kMinTarTime},
      {"smallest int64 with fraction", PaxMTime("-9223372036854775808.5") + Entry("f", '0', "t"),
       kMinTarTime},
      {"beyond int64 below", PaxMTime("-92233720368547758080") + Entry("f", '0', "t"),
       kMinTarTime},
      {"base-256 largest", Base256MTimeEntry("f", INT64_MAX), kMaxTarTime},
  };
  // Each case is checked twice, on the header the reader returns and on the extracted file's time,
  // with a fresh stream each time because reading consumes it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemStream header_in(c.entry + EndOfArchive());
    TarReader r(header_in);
    auto h = r.Next();
    ASSERT_TRUE(h && *h) << (h ? "end" : h.error().Text());
    // For example, "-86400.5" floors to -86401 and clamps to kMinTarTime.
    EXPECT_EQ((*h)->mtime, c.want);

    TempDir out;
    MemStream in(c.entry + EndOfArchive());
    auto first = ExtractTar(in, out.path());
    ASSERT_TRUE(first) << first.error().Text();
    EXPECT_EQ(ReadText(out.path() / "f"), "t");
    EXPECT_EQ(FileTime(out.path() / "f").time_since_epoch().count(), c.want);
  }
  // Pins the two constants the cases were written against.
  EXPECT_EQ(kMinTarTime, 0);
  EXPECT_EQ(kMaxTarTime, 4294967295);  // 2106-02-07T06:28:15Z
}

TEST(TarTest, PaxRecordsParse) {
  std::map<std::string, std::string> out;
  // "12 path=a/b\n" is 12 bytes: two digits, a space, eight for the pair and the newline.
  EXPECT_TRUE(ParsePaxRecords("12 path=a/b\n", out));
  EXPECT_EQ(out["path"], "a/b");
  // In order: a declared length of 99 longer than the text, a length that is not a number, an
  // empty key, and a record with no closing newline.
  for (const char* bad : {"99 path=a\n", "x path=a\n", "5 =a\n", "11 path=ab"}) {
    std::map<std::string, std::string> m;
    EXPECT_FALSE(ParsePaxRecords(bad, m)) << bad;
  }
  EXPECT_EQ(*ParsePaxTime("1700000000.75"), 1700000000);
  // Fractions round toward negative infinity, so -1.5 gives -2, not -1.
  EXPECT_EQ(*ParsePaxTime("-1.5"), -2);
  // A negative size is refused rather than parsed.
  EXPECT_FALSE(ParsePaxSize("-3"));
}

}  // namespace
}  // namespace quillmoor::session
