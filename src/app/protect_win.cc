// Protected data through the system's data-protection API.
#include <windows.h>
#include <dpapi.h>

#include <string>

#include "app/protect.h"

namespace quillmoor::app {
namespace {

constexpr DWORD kUiForbidden = 0x1;   // CRYPTPROTECT_UI_FORBIDDEN
constexpr DWORD kLocalMachine = 0x4;  // CRYPTPROTECT_LOCAL_MACHINE

base::Error DpapiError() {
  const DWORD code = GetLastError();
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                     FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message;
  if (text) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    message.resize(n > 0 ? static_cast<size_t>(n - 1) : 0);
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, -1, message.data(), n, nullptr, nullptr);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  }
  if (message.empty()) message = "erro " + std::to_string(code);
  return base::Error("DPAPI: " + message);
}

DATA_BLOB In(base::ByteSpan b) {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(b.size());
  blob.pbData = b.empty() ? nullptr : const_cast<BYTE*>(b.data());
  return blob;
}

base::Bytes Take(DATA_BLOB& out) {
  base::Bytes bytes(out.pbData, out.pbData + out.cbData);
  LocalFree(out.pbData);
  return bytes;
}

}  // namespace

base::Result<base::Bytes> ProtectIn(Scope scope, base::ByteSpan plain) {
  DATA_BLOB in = In(plain), out{};
  const DWORD flags = kUiForbidden | (scope == Scope::kMachine ? kLocalMachine : 0);
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, flags, &out)) {
    return base::Fail(DpapiError());
  }
  return Take(out);
}

base::Result<base::Bytes> Unprotect(base::ByteSpan blob) {
  DATA_BLOB in = In(blob), out{};
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, kUiForbidden, &out)) {
    return base::Fail(DpapiError());
  }
  return Take(out);
}

}  // namespace quillmoor::app
