/*
 * Puts UTF-16 text and file lists on the Windows clipboard and reads them back. Every operation
 * except Seq and HasFiles opens the clipboard through OpenClipboardScope, which retries and closes
 * it when the operation returns. Writes check their input before opening, empty the clipboard,
 * copy the bytes into movable global memory with GlobalBytes and hand that over with Put, which
 * gives up ownership only when the system accepts it. Reads lock the data block and bound each
 * read by the block's size.
 */
#include "platform/win/clipboard.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "base/win/handle.h"
#include "base/win/wide.h"
#include "platform/win_dropfiles.h"
#include "base/utf16.h"

namespace quillmoor::platform::win {

using base::win::UniqueGlobal;

// Fixed errors matched by identity with Is; the tests also compare their texts.
const base::Error ErrClipboardBusy = base::Error::Fixed("área de transferência ocupada");
const base::Error ErrNoMemory = base::Error::Fixed("sem memória");
const base::Error ErrCopyFailed = base::Error::Fixed("falha ao copiar");
const base::Error ErrCopyFilesFailed = base::Error::Fixed("falha ao copiar os arquivos");

namespace {

// The sleep follows every failed attempt, the last included, so a clipboard held elsewhere is
// reported busy after about 10 * 10 = 100 ms.
constexpr int kOpenAttempts = 10;
constexpr DWORD kOpenRetryMs = 10;

// The clipboard, open for the life of the object when Open() succeeded.
class OpenClipboardScope {
 public:
  OpenClipboardScope() {
    for (int i = 0; i < kOpenAttempts && !open_; ++i) {
      open_ = OpenClipboard(nullptr) != 0;
      if (!open_) Sleep(kOpenRetryMs);
    }
  }
  // Closes only a clipboard this scope opened; after a failed open it is held by someone else.
  ~OpenClipboardScope() {
    if (open_) CloseClipboard();
  }
  // Not copyable, so CloseClipboard runs once per successful open.
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  bool Ok() const { return open_; }

 private:
  bool open_ = false;
};

// Movable global memory holding a copy of `bytes`.
base::Result<UniqueGlobal> GlobalBytes(const void* bytes, std::size_t n) {
  // The clipboard takes only movable blocks; UniqueGlobal frees this one on each early return.
  UniqueGlobal mem(GlobalAlloc(GMEM_MOVEABLE, n));
  if (!mem) return base::Fail(ErrNoMemory);
  void* p = GlobalLock(mem.get());
  if (!p) return base::Fail(ErrNoMemory);
  std::memcpy(p, bytes, n);
  GlobalUnlock(mem.get());
  return mem;
}

// Hands `mem` to the clipboard; the system owns it on success only.
bool Put(UINT format, UniqueGlobal& mem) {
  // On failure mem keeps the block and frees it when it goes out of scope; on success release
  // stops that free, since the system now owns it.
  if (!SetClipboardData(format, mem.get())) return false;
  mem.release();
  return true;
}

std::string ReadText(HANDLE data) {
  const auto* units = static_cast<const char16_t*>(GlobalLock(data));
  // A failed lock gives an empty string rather than an error.
  if (!units) return {};
  // The block may be shorter than the cap: never read past its end.
  const std::size_t cap = std::min(kMaxClipboardUnits, GlobalSize(data) / sizeof(char16_t));
  // Utf16Length stops at the first zero within cap, so the units {x, 0, y, 0} read as x; a block
  // with no zero is read to its end, e.g. four units in an 8-byte block give cap 4.
  std::string text = base::Utf16ToUtf8(std::u16string_view(units, base::Utf16Length(units, cap)));
  // Unlocked only after conversion, since the view points into the locked block.
  GlobalUnlock(data);
  return text;
}

}  // namespace

// Neither Seq nor HasFiles opens the clipboard, so they neither wait nor fail while another
// program holds it.
uint32_t WinClipboard::Seq() { return GetClipboardSequenceNumber(); }

bool WinClipboard::HasFiles() { return IsClipboardFormatAvailable(CF_HDROP) != 0; }

base::Result<std::string> WinClipboard::Text() {
  OpenClipboardScope clip;
  if (!clip.Ok()) return base::Fail(ErrClipboardBusy);
  HANDLE data = GetClipboardData(CF_UNICODETEXT);
  // No text on the clipboard, including an empty clipboard, reads as an empty string, not an
  // error.
  if (!data) return std::string();
  return ReadText(data);
}

base::Status WinClipboard::SetText(const std::string& text) {
  // Checked before the clipboard is opened, so a refused text leaves the clipboard and its
  // sequence number as they were.
  if (base::ContainsNul(text)) return base::Fail(ErrInvalidArgument);
  std::u16string units = base::Utf8ToUtf16(text);
  // The terminator goes into the block: "ab" becomes three units, six bytes.
  units.push_back(0);
  OpenClipboardScope clip;
  if (!clip.Ok()) return base::Fail(ErrClipboardBusy);
  EmptyClipboard();
  auto mem = GlobalBytes(units.data(), units.size() * sizeof(char16_t));
  if (!mem) return base::Fail(mem.error());
  if (!Put(CF_UNICODETEXT, *mem)) return base::Fail(ErrCopyFailed);
  return {};
}

base::Result<std::vector<std::string>> WinClipboard::Files() {
  OpenClipboardScope clip;
  if (!clip.Ok()) return base::Fail(ErrClipboardBusy);
  std::vector<std::string> paths;
  auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP));
  // No file list on the clipboard gives an empty list, not an error.
  if (!drop) return paths;
  // 0xFFFFFFFF asks for the number of files instead of a name.
  const UINT n = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
  for (UINT i = 0; i < n; ++i) {
    // The name's length without its terminator; the buffer gets one more unit for it.
    const UINT len = DragQueryFileW(drop, i, nullptr, 0);
    std::wstring buf(len + 1, L'\0');
    const UINT got = DragQueryFileW(drop, i, buf.data(), len + 1);
    // Drops the terminator, and any unused tail if fewer units were copied than first reported.
    buf.resize(std::min(got, len));
    paths.push_back(base::win::Narrow(buf));
  }
  return paths;
}

base::Status WinClipboard::SetFiles(const std::vector<std::string>& paths) {
  // Built, and refused for a NUL inside a path, before the clipboard is opened.
  auto block = DropFilesBlock(paths);
  if (!block) return base::Fail(block.error());
  OpenClipboardScope clip;
  if (!clip.Ok()) return base::Fail(ErrClipboardBusy);
  EmptyClipboard();
  auto mem = GlobalBytes(block->data(), block->size());
  if (!mem) return base::Fail(mem.error());
  if (!Put(CF_HDROP, *mem)) return base::Fail(ErrCopyFilesFailed);
  // Asking for a copy is a courtesy to the pasting program: nothing here is reported.
  if (UINT effect = RegisterClipboardFormatW(L"Preferred DropEffect")) {
    const base::Bytes value = DropEffectCopyBlock();
    if (auto emem = GlobalBytes(value.data(), value.size())) Put(effect, *emem);
  }
  return {};
}

}  // namespace quillmoor::platform::win
