/*
 * Checks WinClipboard against the real clipboard of a running display. SetUp empties the clipboard
 * so each test starts with nothing on it, and PutUnits writes raw UTF-16 blocks the way another
 * program might, feeding Text data SetText would never produce. Some tests read the clipboard
 * through plain Win32 calls to see what another program sees, and one holds it open from a second
 * thread to drive every operation down its busy path.
 */
#include "platform/win/clipboard.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstring>
#include <future>
#include <thread>

#include "base/clock.h"
#include "platform/win/test_window.h"
#include "base/win/wide.h"
#include "platform/win_dropfiles.h"

namespace quillmoor::platform::win {
namespace {

using std::chrono::milliseconds;

class ClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::HaveDisplay()) << "no X display: run under Xvfb with DISPLAY set";
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
  }
  // Puts raw UTF-16 units (as given, terminator included or not) on the clipboard.
  static void PutUnits(const std::u16string& units) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // Two bytes a unit and no terminator added, so the caller decides whether the block ends in
    // zero.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, units.size() * 2);
    std::memcpy(GlobalLock(mem), units.data(), units.size() * 2);
    GlobalUnlock(mem);
    EXPECT_TRUE(SetClipboardData(CF_UNICODETEXT, mem));
    CloseClipboard();
  }
  WinClipboard clip_;
};

TEST_F(ClipboardTest, EmptyClipboardGivesEmptyTextAndNoFiles) {
  auto text = clip_.Text();
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "");
  auto files = clip_.Files();
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->empty());
  EXPECT_FALSE(clip_.HasFiles());
}

TEST_F(ClipboardTest, TextRoundTripsAndChangesTheSequence) {
  const uint32_t before = clip_.Seq();
  // Accents, a euro sign, a character outside the BMP (a surrogate pair in UTF-16), CJK text and
  // CRLF must all survive the trip through UTF-16.
  const std::string text = "Olá, ação! € 𝄞 日本語\r\nsegunda linha";
  ASSERT_TRUE(clip_.SetText(text));
  EXPECT_NE(clip_.Seq(), before);
  auto got = clip_.Text();
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, text);
  auto files = clip_.Files();
  ASSERT_TRUE(files);
  EXPECT_TRUE(files->empty()) << "text read as files is an empty list";
  EXPECT_FALSE(clip_.HasFiles());
}

TEST_F(ClipboardTest, MegabyteTextRoundTrips) {
  std::string text;
  // Appends numbered lines until the text reaches 1 << 20 bytes.
  for (int i = 0; text.size() < (1 << 20); ++i) text += "linha " + std::to_string(i) + " ç\n";
  ASSERT_TRUE(clip_.SetText(text));
  auto got = clip_.Text();
  ASSERT_TRUE(got);
  // Sizes compared first so a mismatch shows the lengths; the full comparison goes through
  // EXPECT_TRUE so a failure prints no megabyte of text.
  EXPECT_EQ(got->size(), text.size());
  EXPECT_TRUE(*got == text);
}

TEST_F(ClipboardTest, TextWithNulIsRefusedBeforeTouchingTheClipboard) {
  ASSERT_TRUE(clip_.SetText("antes"));
  const uint32_t seq = clip_.Seq();
  auto st = clip_.SetText(std::string("a\0b", 3));
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrInvalidArgument));
  // An unchanged sequence number shows the clipboard was neither emptied nor written.
  EXPECT_EQ(clip_.Seq(), seq);
  EXPECT_EQ(clip_.Text().value_or(""), "antes");
}

TEST_F(ClipboardTest, ForeignTextIsReadSafely) {
  struct Case {
    const char* name;
    std::u16string units;
    std::string want;
  } cases[] = {
      {"unpaired surrogate", std::u16string{u'a', char16_t(0xD800), u'b', 0}, "a\uFFFDb"},
      {"stops at the first zero", std::u16string{u'x', 0, u'y', 0}, "x"},
  };
  for (const Case& c : cases) {
    PutUnits(c.units);
    auto got = clip_.Text();
    ASSERT_TRUE(got) << c.name;
    EXPECT_EQ(*got, c.want) << c.name;
  }
  // A block without a terminator is read no further than its end (Wine turns the
  // last unit into the terminator; Windows hands the block as it is).
  PutUnits(std::u16string{u'a', u'b', u'c', u'd'});
  auto got = clip_.Text();
  ASSERT_TRUE(got);
  // Either reading stays inside the 8-byte block.
  EXPECT_TRUE(*got == "abc" || *got == "abcd") << *got;
}

TEST_F(ClipboardTest, FileListRoundTripsAsACopy) {
  const std::vector<std::string> paths = {"C:\\dados\\relatório.txt", "C:\\fotos\\a b.png"};
  ASSERT_TRUE(clip_.SetFiles(paths));
  EXPECT_TRUE(clip_.HasFiles());
  auto files = clip_.Files();
  ASSERT_TRUE(files);
  EXPECT_EQ(*files, paths);

  // What another program reading the clipboard sees.
  ASSERT_TRUE(OpenClipboard(nullptr));
  auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP));
  ASSERT_TRUE(drop);
  // 0xFFFFFFFF asks for the file count.
  ASSERT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 2u);
  wchar_t buf[MAX_PATH];
  DragQueryFileW(drop, 1, buf, MAX_PATH);
  EXPECT_EQ(base::win::Narrow(buf), paths[1]);
  const UINT effect = RegisterClipboardFormatW(L"Preferred DropEffect");
  HANDLE e = GetClipboardData(effect);
  ASSERT_TRUE(e) << "Preferred DropEffect is on the clipboard";
  const auto* value = static_cast<const uint8_t*>(GlobalLock(e));
  ASSERT_TRUE(value);
  // The first four bytes assembled as a little-endian value.
  EXPECT_EQ(value[0] | value[1] << 8 | value[2] << 16 | value[3] << 24, 1) << "copy, not move";
  GlobalUnlock(e);
  CloseClipboard();
}

TEST_F(ClipboardTest, EmptyFileListAndNulPath) {
  ASSERT_TRUE(clip_.SetFiles({}));
  EXPECT_TRUE(clip_.HasFiles());
  // The block itself: header and one zero unit. (Wine's DragQueryFileW miscounts an
  // empty list, so the bytes are checked rather than what Files reads back.)
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE drop = GetClipboardData(CF_HDROP);
  ASSERT_TRUE(drop);
  // 22 bytes: the 20-byte DROPFILES header plus one zero UTF-16 unit ending the empty list.
  ASSERT_GE(GlobalSize(drop), 22u);
  const auto* b = static_cast<const uint8_t*>(GlobalLock(drop));
  ASSERT_TRUE(b);
  const base::Bytes got(b, b + 22);
  GlobalUnlock(drop);
  CloseClipboard();
  // Matches what DropFilesBlock builds for an empty list, so the block reaches the clipboard byte
  // for byte.
  EXPECT_EQ(got, DropFilesBlock({}).value());

  // A NUL inside a path is refused like a NUL in text.
  auto st = clip_.SetFiles({std::string("C:\\a\0b", 6)});
  ASSERT_FALSE(st);
  EXPECT_TRUE(st.error().Is(ErrInvalidArgument));
}

TEST_F(ClipboardTest, ClipboardHeldElsewhereIsBusyAfterAbout100ms) {
  ASSERT_TRUE(clip_.SetText("guardado"));
  std::promise<void> opened, release;
  auto release_f = release.get_future();
  // A second thread holds the clipboard through its own message-only window until release is
  // fulfilled, or for at most 10 s.
  std::thread holder([&] {
    // Another program: its own window owns the open clipboard.
    HWND owner = CreateWindowExW(0, L"STATIC", L"holder", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                 nullptr, nullptr);
    const bool ok = owner && OpenClipboard(owner);
    opened.set_value();
    release_f.wait_for(std::chrono::seconds(10));
    if (ok) CloseClipboard();
    if (owner) DestroyWindow(owner);
  });
  // The calls below start only after the holder has tried to open the clipboard.
  opened.get_future().wait();
  const auto start = base::Now();
  auto text = clip_.Text();
  const auto took = base::Now() - start;
  auto set = clip_.SetText("x");
  auto files = clip_.Files();
  auto set_files = clip_.SetFiles({"C:\\x"});
  const bool has_files = clip_.HasFiles();
  const uint32_t seq = clip_.Seq();
  // Released before any assertion, so a failing ASSERT cannot return with the holder still running
  // and unjoined.
  release.set_value();
  holder.join();

  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().Text(), "área de transferência ocupada");
  // At least 90 ms for ten 10 ms sleeps, leaving room for timer rounding.
  EXPECT_GE(took, milliseconds(90)) << "ten attempts 10 ms apart";
  ASSERT_FALSE(set);
  ASSERT_FALSE(files);
  ASSERT_FALSE(set_files);
  for (const base::Error* e : {&set.error(), &files.error(), &set_files.error()}) {
    EXPECT_TRUE(e->Is(ErrClipboardBusy)) << e->Text();
  }
  // The clipboard holds text rather than files, and HasFiles answers without opening it.
  EXPECT_FALSE(has_files);
  EXPECT_NE(seq, 0u);
  EXPECT_EQ(clip_.Text().value_or(""), "guardado") << "usable again once released";
}

}  // namespace
}  // namespace quillmoor::platform::win
