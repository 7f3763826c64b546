// Protected data through the system's data-protection API.
#include <windows.h>
#include <dpapi.h>

#include <string>

#include "app/protect.h"
#include "base/win/error_text.h"
#include "base/win/handle.h"

namespace quillmoor::app {
namespace {

constexpr DWORD kUiForbidden = 0x1;   // CRYPTPROTECT_UI_FORBIDDEN
constexpr DWORD kLocalMachine = 0x4;  // CRYPTPROTECT_LOCAL_MACHINE

// The error is built from the thread's last Windows error, so it must be called right after the
// failing API call.
base::Error DpapiError() { return base::win::LastError("DPAPI"); }

DATA_BLOB In(base::ByteSpan b) {
  DATA_BLOB blob{};
  blob.cbData = static_cast<DWORD>(b.size());
  // An empty span becomes a null pointer with size 0. The const_cast is there only because
  // DATA_BLOB has a non-const pointer field.
  blob.pbData = b.empty() ? nullptr : const_cast<BYTE*>(b.data());
  return blob;
}

base::Bytes Take(DATA_BLOB& out) {
  // The output buffer belongs to the system allocator. The UniqueLocal releases it when Take
  // returns, after the bytes have been copied out.
  const base::win::UniqueLocal<BYTE> owned(out.pbData);
  return base::Bytes(out.pbData, out.pbData + out.cbData);
}

}  // namespace

base::Result<base::Bytes> ProtectIn(Scope scope, base::ByteSpan plain) {
  DATA_BLOB in = In(plain), out{};
  // No user interface is ever shown, and only machine scope adds the local-machine flag.
  const DWORD flags = kUiForbidden | (scope == Scope::kMachine ? kLocalMachine : 0);
  if (!CryptProtectData(&in, nullptr, nullptr, nullptr, nullptr, flags, &out)) {
    return base::Fail(DpapiError());
  }
  return Take(out);
}

base::Result<base::Bytes> Unprotect(base::ByteSpan blob) {
  DATA_BLOB in = In(blob), out{};
  // No scope flag is needed here: the blob itself records whether it was protected for the machine
  // or for the user.
  if (!CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, kUiForbidden, &out)) {
    return base::Fail(DpapiError());
  }
  return Take(out);
}

}  // namespace quillmoor::app
