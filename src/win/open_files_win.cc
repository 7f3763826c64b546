#include "win/open_files.h"

#include "win/open_files_parse.h"
#include "win/window.h"

namespace quillmoor::win {

std::vector<std::string> OpenFiles(HWND owner, std::string_view title) {
  constexpr DWORD kBufferChars = 65536;
  constexpr wchar_t kFilter[] = L"Todos os arquivos\0*.*\0";
  std::wstring buffer(kBufferChars, L'\0');
  const std::wstring wide_title = Str(title);
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = owner;
  ofn.lpstrFilter = kFilter;
  ofn.lpstrFile = buffer.data();
  ofn.nMaxFile = kBufferChars;
  ofn.lpstrTitle = wide_title.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_ALLOWMULTISELECT;
  if (!GetOpenFileNameW(&ofn)) return {};
  return SplitOpenFiles(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()),
                                            buffer.size()));
}

}  // namespace quillmoor::win
