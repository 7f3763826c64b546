/*
 * Defines ErrNoReply, which ReplySlot::Wait returns when every Reply is destroyed unanswered.
 */
#include "base/reply.h"

namespace quillmoor::base {

const Error ErrNoReply = Error::Fixed("sem resposta");

}  // namespace quillmoor::base
