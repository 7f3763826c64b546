/*
 * Defines each error value declared in errors.h as a fixed text built by Error::Fixed; the
 * receiving, timer and frame code return these, and callers tell them apart with Error::Is.
 */
#include "mux/errors.h"

namespace quillmoor::mux {

// Core::Close ends the session with this reason.
const Error ErrSessionShutdown = Error::Fixed("session shutdown");
const Error ErrStreamClosed = Error::Fixed("stream closed");
const Error ErrConnectionReset = Error::Fixed("connection reset");
const Error ErrWriteTimeout = Error::Fixed("connection write timeout");
const Error ErrKeepaliveTimeout = Error::Fixed("keepalive timeout");
const Error ErrRemoteGoAway = Error::Fixed("remote end is not accepting connections");
const Error ErrStreamsExhausted = Error::Fixed("streams exhausted");
// ErrRecvWindowExceeded, ErrDuplicateStream and ErrUnexpectedFlag are the errors the receiving
// task answers with go-away code kGoAwayProtocol.
const Error ErrRecvWindowExceeded = Error::Fixed("recv window exceeded");
const Error ErrDuplicateStream = Error::Fixed("duplicate stream initiated");
const Error ErrUnexpectedFlag = Error::Fixed("unexpected flag");
const Error ErrInvalidVersion = Error::Fixed("invalid protocol version");
const Error ErrInvalidMsgType = Error::Fixed("invalid msg type");
// HandleGoAway returns this for any code other than 0, 1 or 2.
const Error ErrUnexpectedGoAway = Error::Fixed("unexpected go away received");
const Error ErrRemoteProtocol = Error::Fixed("remote end reported a protocol error");
const Error ErrRemoteInternal = Error::Fixed("remote end reported an internal error");
// The timer task ends the whole session with this once any stream's open deadline has passed.
const Error ErrOpenTimeout = Error::Fixed("stream open timeout");

}  // namespace quillmoor::mux
