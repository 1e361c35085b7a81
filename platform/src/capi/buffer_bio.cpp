#include "buffer_bio.h"

#include <cstring>
#include <new>

namespace capi::internal {
namespace {

struct Buffer {
  unsigned char* bytes;
  size_t capacity;
  size_t written;
};

int Write(BIO* bio, const char* data, size_t size, size_t* written) {
  auto* buffer = static_cast<Buffer*>(BIO_get_data(bio));
  if (buffer == nullptr || size > buffer->capacity - buffer->written) return 0;
  if (size > 0) std::memcpy(buffer->bytes + buffer->written, data, size);
  buffer->written += size;
  *written = size;
  return 1;
}

long Control(BIO*, int command, long, void*) { return command == BIO_CTRL_FLUSH ? 1 : 0; }

int Destroy(BIO* bio) {
  delete static_cast<Buffer*>(BIO_get_data(bio));
  BIO_set_data(bio, nullptr);
  return 1;
}

const BIO_METHOD* Method() {
  static BIO_METHOD* const method = [] {
    const int index = BIO_get_new_index();
    if (index == -1) return static_cast<BIO_METHOD*>(nullptr);
    BIO_METHOD* made = BIO_meth_new(index | BIO_TYPE_SOURCE_SINK, "caller's buffer");
    if (made != nullptr) {
      BIO_meth_set_write_ex(made, Write);
      BIO_meth_set_ctrl(made, Control);
      BIO_meth_set_destroy(made, Destroy);
    }
    return made;
  }();
  return method;
}

}  // namespace

ossl::BioPtr NewBufferBio(unsigned char* buffer, size_t capacity) {
  const BIO_METHOD* method = Method();
  if (method == nullptr) return nullptr;
  ossl::BioPtr bio(BIO_new(method));
  if (!bio) return nullptr;
  auto* state = new (std::nothrow) Buffer{buffer, capacity, 0};
  if (state == nullptr) return nullptr;
  BIO_set_data(bio.get(), state);
  BIO_set_init(bio.get(), 1);
  return bio;
}

bool SetBufferBio(BIO* bio, unsigned char* buffer, size_t capacity) {
  auto* state = static_cast<Buffer*>(BIO_get_data(bio));
  if (state == nullptr) return false;
  *state = Buffer{buffer, capacity, 0};
  return true;
}

size_t BufferBioWritten(BIO* bio) {
  const auto* buffer = static_cast<const Buffer*>(BIO_get_data(bio));
  return buffer != nullptr ? buffer->written : 0;
}

}  // namespace capi::internal
