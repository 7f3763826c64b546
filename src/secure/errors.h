#pragma once
// The errors of the secure channel. Callers compare them by identity (Is).

#include "base/error.h"

namespace quillmoor::secure {

// No candidate key matched (or the responder dropped the connection or went
// silent at the verdict): the password is wrong.
extern const base::Error ErrWrongPassword;     // "senha incorreta"
// The responder is locked out after too many wrong passwords.
extern const base::Error ErrTooManyAttempts;   // "muitas tentativas incorretas; aguarde um minuto"
// The responder's signature does not verify with the expected server key.
extern const base::Error ErrServerIdentity;    // "identidade do servidor inválida"
// The peer's hello does not start with "MDS1".
extern const base::Error ErrIncompatible;      // "handshake: protocolo incompatível"
// A record length outside 16..32,784: the stream is out of step.
extern const base::Error ErrFrame;             // "secure: frame inválido"
// A record failed authentication (changed, repeated or reordered).
extern const base::Error ErrIntegrity;         // "secure: falha de integridade"

}  // namespace quillmoor::secure
