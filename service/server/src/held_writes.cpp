#include "service/held_writes.h"

#include <openssl/bio.h>

#include "platform/ossl_ptr.h"

#include <new>
#include <string>

namespace {

struct Held {
  std::string bytes;
  size_t sent = 0;  // of `bytes`, already on the socket
  size_t Waiting() const { return bytes.size() - sent; }
};

Held* HeldOf(BIO* bio) { return static_cast<Held*>(BIO_get_data(bio)); }

// Writes what is held to the next BIO; the retry flags of `bio` follow it.
HeldPush Drain(BIO* bio) {
  Held* held = HeldOf(bio);
  BIO* next = BIO_next(bio);
  if (!held || !next) return HeldPush::kFailed;
  BIO_clear_retry_flags(bio);
  while (held->Waiting() > 0) {
    size_t written = 0;
    if (BIO_write_ex(next, held->bytes.data() + held->sent, held->Waiting(), &written) != 1) {
      BIO_copy_next_retry(bio);
      return BIO_should_retry(next) ? HeldPush::kAgain : HeldPush::kFailed;
    }
    held->sent += written;
  }
  held->bytes.clear();
  held->sent = 0;
  return HeldPush::kDone;
}

int HoldWrite(BIO* bio, const char* data, size_t size, size_t* written) {
  *written = 0;
  Held* held = HeldOf(bio);
  if (!held) return 0;
  BIO_clear_retry_flags(bio);
  if (size < kHeldWritePassThrough && held->Waiting() + size <= kHeldWriteLimit) {
    try {
      held->bytes.append(data, size);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    *written = size;
    return 1;
  }
  // Too much to hold: what is held goes first, then this write.
  if (Drain(bio) != HeldPush::kDone) return 0;  // nothing of it taken; the TLS layer retries
  if (size < kHeldWritePassThrough) return HoldWrite(bio, data, size, written);
  const int result = BIO_write_ex(BIO_next(bio), data, size, written);
  BIO_copy_next_retry(bio);
  return result;
}

long HoldControl(BIO* bio, int command, long number, void* pointer) {
  BIO* next = BIO_next(bio);
  switch (command) {
    case BIO_CTRL_FLUSH:
      return 1;  // pushed by the connection before it waits or closes
    case BIO_CTRL_WPENDING: {
      const Held* held = HeldOf(bio);
      return static_cast<long>(held ? held->Waiting() : 0) + (next ? BIO_ctrl(next, command, number, pointer) : 0);
    }
    case BIO_CTRL_DUP:
      return 0;  // a held connection is never duplicated
    default:
      return next ? BIO_ctrl(next, command, number, pointer) : 0;
  }
}

int HoldCreate(BIO* bio) {
  Held* held = new (std::nothrow) Held;
  if (!held) return 0;
  BIO_set_data(bio, held);
  BIO_set_init(bio, 1);
  return 1;
}

int HoldDestroy(BIO* bio) {
  delete HeldOf(bio);
  BIO_set_data(bio, nullptr);
  BIO_set_init(bio, 0);
  return 1;
}

// Made once, never freed: the method table lives as long as the process.
struct HoldKind {
  int type = 0;
  BIO_METHOD* method = nullptr;
};

const HoldKind& Kind() {
  static const HoldKind kind = [] {
    HoldKind made;
    made.type = BIO_get_new_index() | BIO_TYPE_FILTER;
    made.method = BIO_meth_new(made.type, "held writes");
    if (made.method && (BIO_meth_set_write_ex(made.method, HoldWrite) != 1 ||
                        BIO_meth_set_ctrl(made.method, HoldControl) != 1 ||
                        BIO_meth_set_create(made.method, HoldCreate) != 1 ||
                        BIO_meth_set_destroy(made.method, HoldDestroy) != 1)) {
      BIO_meth_free(made.method);
      made.method = nullptr;
    }
    return made;
  }();
  return kind;
}

}  // namespace

bool AttachHoldingSocket(SSL* ssl, int fd) {
  if (!ssl || !Kind().method) return false;
  ossl::BioPtr socket(BIO_new_socket(fd, BIO_NOCLOSE));
  ossl::BioPtr hold(BIO_new(Kind().method));
  if (!socket || !hold || BIO_up_ref(socket.get()) != 1) return false;
  // The socket BIO is both the read BIO and the end of the write chain: it
  // holds one reference for each, and SSL_set_bio takes both BIOs over.
  BIO* reader = socket.release();
  BIO_push(hold.get(), reader);
  SSL_set_bio(ssl, reader, hold.release());
  return true;
}

HeldPush PushHeldWrites(SSL* ssl) {
  BIO* bio = ssl ? SSL_get_wbio(ssl) : nullptr;
  if (!bio || BIO_method_type(bio) != Kind().type) return HeldPush::kDone;
  return Drain(bio);
}
