/*
 * Defines the fixed error values declared in errors.h. Callers match them by identity with Is, and
 * conn_test.cc compares the texts of ErrFrame and ErrIntegrity exactly.
 */
#include "secure/errors.h"

namespace quillmoor::secure {

const base::Error ErrWrongPassword = base::Error::Fixed("senha incorreta");
const base::Error ErrTooManyAttempts =
    base::Error::Fixed("muitas tentativas incorretas; aguarde um minuto");
const base::Error ErrServerIdentity = base::Error::Fixed("identidade do servidor inválida");
const base::Error ErrIncompatible = base::Error::Fixed("handshake: protocolo incompatível");
const base::Error ErrFrame = base::Error::Fixed("secure: frame inválido");
const base::Error ErrIntegrity = base::Error::Fixed("secure: falha de integridade");

}  // namespace quillmoor::secure
