// The write side of a connection's TLS object: a filter BIO over the socket
// BIO that holds the records the TLS layer writes (a flight of handshake
// messages, the session tickets, a short answer and the close_notify after
// it) until the connection is about to wait for its peer, has finished its
// handshake, or closes, so the records of one turn leave in one send: one
// write and one segment instead of one per record. The 16 KiB records of a
// large answer are gathered the same way into sends of up to kHeldWriteLimit
// bytes, a few large writes instead of thousands of small ones. A write of
// kHeldWritePassThrough bytes or more goes straight on once what is held has
// gone, and nothing is held beyond kHeldWriteLimit bytes. Bytes leave in the
// order written. The TLS layer's flush requests are noted and left to
// PushHeldWrites: whoever waits for the peer or closes the socket pushes
// first.
#pragma once

#include <openssl/ssl.h>

#include <cstddef>

constexpr size_t kHeldWritePassThrough = 65536;
constexpr size_t kHeldWriteLimit = 262144;

// Attaches the connected socket `fd` to `ssl` (reads straight from it,
// writes through the holding BIO; the socket is not closed with the TLS
// object). False when the BIOs cannot be made.
bool AttachHoldingSocket(SSL* ssl, int fd);

enum class HeldPush {
  kDone,    // nothing is held any more
  kAgain,   // the socket takes no more now: wait until it is writable
  kFailed,  // the socket failed
};

// Sends what `ssl`'s write BIO holds, as far as the socket takes it without
// waiting. kDone for a TLS object whose write BIO holds nothing or is
// another kind.
HeldPush PushHeldWrites(SSL* ssl);
