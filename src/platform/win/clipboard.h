#pragma once
// The Windows clipboard: UTF-16 text and file lists (CF_HDROP with "Preferred
// DropEffect" asking for a copy).

#include "base/error.h"
#include "platform/platform.h"

namespace quillmoor::platform::win {

// Error texts of the clipboard.
extern const base::Error ErrClipboardBusy;   // "área de transferência ocupada"
extern const base::Error ErrNoMemory;        // "sem memória"
extern const base::Error ErrCopyFailed;      // "falha ao copiar"
extern const base::Error ErrCopyFilesFailed; // "falha ao copiar os arquivos"

// Longest clipboard text read, in UTF-16 units.
inline constexpr std::size_t kMaxClipboardUnits = 0x800000;

// The Clipboard of the platform table. Holds no state; any thread may call any
// operation, each of which opens and closes the clipboard on the calling thread.
// Opening is retried 10 times, 10 ms apart, before ErrClipboardBusy.
class WinClipboard final : public Clipboard {
 public:
  base::Result<std::vector<std::string>> Files() override;
  bool HasFiles() override;
  uint32_t Seq() override;
  base::Status SetFiles(const std::vector<std::string>& paths) override;
  base::Status SetText(const std::string& text) override;
  base::Result<std::string> Text() override;
};

}  // namespace quillmoor::platform::win
