// One connection of sealhost from accept to close: the TLS handshake (after
// waiting for the client's first bytes), reading exactly one request
// (RequestReader), the per-request driver (AnswerRequest), one TLS write of
// the answer, and closing. The connection owns the TLS object and its
// socket and frees both on every path; no close notification is sent.
//
// Connections are served one at a time, so each has one deadline that moves
// on with its phases and can never be stretched by a slow or silent peer:
// the first byte must come within firstByteWaitMs, the handshake must end
// within handshakeMs of it, the request head within headMs after that, and
// the body and the answer each within transferAllowanceMs plus their size
// at minBytesPerSecond; a send in which the client takes nothing for
// sendTimeoutMs ends the answer sooner. Once the service is asked to stop
// (`stop`), that deadline moves up to stopGraceMs from then at the latest:
// whatever the client does, the connection is over within that time (an
// operation that is running finishes first, but its work in steps stops at
// the next step, and an answer being written stops at its next write). An
// operation's answer that runs out of time is given up: the connection
// closes, and one line, at the refusal log's rate, says why.
// That work also stops once the client has closed its end (ClientWatch,
// client_watch.h): the connection then closes without an answer, and one
// line, at the refusal log's rate, says so. A request whose head shows a
// refused caller is answered at the end of its head, without reading its
// body; a head with "Expect: 100-continue" gets "HTTP/1.1 100 Continue"
// before the body is read, and a head that HTTP/1.1 forbids (RequestReader)
// gets "400 Bad Request" and the close. A request that misses its deadline
// gets no answer and runs nothing. The connection's lines before it has a
// request in hand go through ConnectionLog: a connection that ends without
// one is bounded with all such connections, so that floods cannot flush the
// log.
// The limits default to the service's settings; tests pass smaller ones.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <cstddef>

#include "service/request_reader.h"

struct ConnectionLimits {
  size_t requestLimit = kRequestLimit;
  int receiveTimeoutMs = 500;        // a read that waits longer delivers nothing
  int firstByteWaitMs = 5000;        // wait for the client's first bytes
  int handshakeMs = 10000;           // the whole handshake
  int headMs = 10000;                // the request head, after the handshake
  int transferAllowanceMs = 10000;   // body and answer: time beyond their size at the minimum rate
  size_t minBytesPerSecond = 1048576;
  int sendTimeoutMs = 10000;         // a send that makes no progress this long fails
  const std::atomic<bool>* stop = nullptr;  // the service's stop request (null: none)
  int stopGraceMs = 400;             // what a connection may still take after it
};

// Serves the connection of `ssl` (attached to its accepted socket) and frees
// it. Returns 0.
int thread_main_process(SSL* ssl, const ConnectionLimits& limits);

// How a handshake ended. The value is the code its log line carries.
enum class Handshake : int {
  kDone = 0,           // the handshake succeeded
  kFailed = -1,        // a time-out, a wait error or a failed handshake
  kNoConnection = 1,   // there was no connection object
};

// The handshake of a non-blocking `ssl`: waits up to `firstByteWaitMs` for
// the client's first bytes, then allows the handshake `handshakeMs` in all.
Handshake ShakeHandOfServer(SSL* ssl, int firstByteWaitMs, int handshakeMs);
