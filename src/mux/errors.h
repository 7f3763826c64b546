#pragma once
// Errors of the stream multiplexer. Callers compare them with Error::Is.

#include "base/error.h"

namespace quillmoor::mux {

using base::Error;

extern const Error ErrSessionShutdown;     // the multiplexed session has ended
extern const Error ErrStreamClosed;        // writing after the own FIN, or after both FINs
extern const Error ErrConnectionReset;     // the peer reset the stream
extern const Error ErrWriteTimeout;        // a frame was not handed over or written in time
extern const Error ErrKeepaliveTimeout;    // a ping went unanswered
extern const Error ErrRemoteGoAway;        // the peer accepts no new streams
extern const Error ErrStreamsExhausted;    // the stream ID space is used up
extern const Error ErrRecvWindowExceeded;  // the peer sent more than the window allowed
extern const Error ErrDuplicateStream;     // a SYN for a stream that already exists
extern const Error ErrUnexpectedFlag;      // a FIN in a state that does not allow one
extern const Error ErrInvalidVersion;      // a frame with a version other than 0
extern const Error ErrInvalidMsgType;      // a frame type above 3
extern const Error ErrUnexpectedGoAway;    // a go-away with an unknown reason code
extern const Error ErrRemoteProtocol;      // the peer ended the session: protocol error
extern const Error ErrRemoteInternal;      // the peer ended the session: internal error
extern const Error ErrOpenTimeout;         // an opened stream was not acknowledged in time

}  // namespace quillmoor::mux
