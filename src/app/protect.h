#pragma once
// Protected data: bytes that only this computer (machine scope) or only this user
// (user scope) can turn back into plain bytes. On Windows the system's data
// protection API; elsewhere AES-256-GCM under a key file of the scope (the user's
// key readable by the user only, the machine key by root only). Errors read
// "DPAPI: " followed by the cause.

#include "base/bytes.h"
#include "base/error.h"

namespace quillmoor::app {

enum class Scope { kUser, kMachine };

base::Result<base::Bytes> ProtectIn(Scope scope, base::ByteSpan plain);
// Either scope.
base::Result<base::Bytes> Unprotect(base::ByteSpan blob);

// Machine scope when MachineMode is set, else user scope.
base::Result<base::Bytes> Protect(base::ByteSpan plain);
inline base::Result<base::Bytes> ProtectUser(base::ByteSpan plain) {
  return ProtectIn(Scope::kUser, plain);
}

}  // namespace quillmoor::app
