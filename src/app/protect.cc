/*
 * Chooses the protection scope from MachineMode each time it is called, and passes the bytes on to
 * the platform's ProtectIn.
 */
#include "app/protect.h"

#include "app/modes.h"

namespace quillmoor::app {

base::Result<base::Bytes> Protect(base::ByteSpan plain) {
  return ProtectIn(MachineMode ? Scope::kMachine : Scope::kUser, plain);
}

}  // namespace quillmoor::app
