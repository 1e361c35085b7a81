#include "codecs/piece_deflate.h"

#include <sched.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "toolkit/bytes.h"
#include "toolkit/gzip_codec.h"

namespace toolkit::gzip_internal {
namespace {

// Pieces that may be compressed ahead of the one handed over next, per thread.
constexpr uint64_t kPiecesAheadPerThread = 2;
// Room beyond deflateBound for the sync flush's empty stored block.
constexpr uint64_t kFlushRoom = 16;

struct Piece {
  Bytes bytes;
  uint32_t crc = 0;
  int rc = kGzipOk;
  bool done = false;
};

// One deflate stream, reset for every piece it compresses.
class PieceCompressor {
 public:
  PieceCompressor() = default;
  PieceCompressor(const PieceCompressor&) = delete;
  PieceCompressor& operator=(const PieceCompressor&) = delete;
  ~PieceCompressor() {
    if (ready_) deflateEnd(&stream_);
  }

  Piece Compress(const unsigned char* data, uint64_t length, bool last) {
    Piece piece;
    try {
      piece.rc = Deflate(data, length, last, piece.bytes);
    } catch (const std::bad_alloc&) {
      piece.rc = kGzipNoMemory;
    }
    if (piece.rc == kGzipOk) piece.crc = static_cast<uint32_t>(crc32(0, data, static_cast<uInt>(length)));
    piece.done = true;
    return piece;
  }

 private:
  int Start() {
    if (ready_) return deflateReset(&stream_) == Z_OK ? kGzipOk : Z_STREAM_ERROR;
    const int rc = deflateInit2(&stream_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) return rc == Z_MEM_ERROR ? kGzipNoMemory : rc;
    ready_ = true;
    return kGzipOk;
  }

  int Deflate(const unsigned char* data, uint64_t length, bool last, Bytes& out) {
    if (int rc = Start(); rc != kGzipOk) return rc;
    out.resize(deflateBound(&stream_, static_cast<uLong>(length)) + kFlushRoom);
    stream_.next_in = const_cast<Bytef*>(data);
    stream_.avail_in = static_cast<uInt>(length);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    uint64_t produced = 0;
    for (;;) {
      stream_.next_out = out.data() + produced;
      stream_.avail_out = static_cast<uInt>(out.size() - produced);
      const int rc = deflate(&stream_, flush);
      produced = out.size() - stream_.avail_out;
      if (rc == Z_STREAM_ERROR) return rc;
      if (last ? rc == Z_STREAM_END : stream_.avail_in == 0 && stream_.avail_out > 0) break;
      if (stream_.avail_out == 0) out.resize(out.size() + out.size() / 2 + kFlushRoom);
    }
    out.resize(produced);
    return kGzipOk;
  }

  z_stream stream_{};
  bool ready_ = false;
};

// What the threads share: which piece is claimed next, which is handed over
// next, and the finished pieces waiting in between.
class PieceBoard {
 public:
  PieceBoard(const unsigned char* input, uint64_t length, uint64_t ahead)
      : input_(input), length_(length), count_((length + kGzipPieceSize - 1) / kGzipPieceSize),
        ahead_(ahead), pieces_(count_) {}

  uint64_t count() const { return count_; }

  // A thread's loop: claims pieces while it may run ahead and compresses them.
  void Work() {
    PieceCompressor compressor;
    for (;;) {
      uint64_t index = 0;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return stop_ || next_ >= count_ || next_ < handed_ + ahead_; });
        if (stop_ || next_ >= count_) return;
        index = next_++;
      }
      Piece piece = Compress(compressor, index);
      {
        std::lock_guard lock(mutex_);
        pieces_[index] = std::move(piece);
      }
      changed_.notify_all();
    }
  }

  // Waits for piece `index` (compressing it on this thread when no other has
  // claimed it yet) and takes it off the board.
  Piece Take(uint64_t index, PieceCompressor& own) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return pieces_[index].done || next_ == index; });
    if (!pieces_[index].done) {
      ++next_;
      lock.unlock();
      Piece piece = Compress(own, index);
      lock.lock();
      pieces_[index] = std::move(piece);
    }
    Piece piece = std::move(pieces_[index]);
    pieces_[index] = Piece{};
    handed_ = index + 1;
    lock.unlock();
    changed_.notify_all();
    return piece;
  }

  uint64_t PieceLength(uint64_t index) const {
    return std::min(kGzipPieceSize, length_ - index * kGzipPieceSize);
  }

  void Stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
  }

 private:
  Piece Compress(PieceCompressor& compressor, uint64_t index) {
    return compressor.Compress(input_ + index * kGzipPieceSize, PieceLength(index), index + 1 == count_);
  }

  const unsigned char* input_;
  uint64_t length_;
  uint64_t count_;
  uint64_t ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Piece> pieces_;
  uint64_t next_ = 0;
  uint64_t handed_ = 0;
  bool stop_ = false;
};

// Stops and joins the threads however the caller leaves.
class ThreadGroup {
 public:
  explicit ThreadGroup(PieceBoard& board) : board_(board) {}
  ThreadGroup(const ThreadGroup&) = delete;
  ThreadGroup& operator=(const ThreadGroup&) = delete;
  ~ThreadGroup() {
    board_.Stop();
    for (std::thread& thread : threads_) thread.join();
  }

  void Start(unsigned count) {
    try {
      threads_.reserve(count);
      for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { board_.Work(); });
    } catch (const std::exception&) {
      // Fewer threads than asked for; the caller's thread fills in.
    }
  }

 private:
  PieceBoard& board_;
  std::vector<std::thread> threads_;
};

unsigned AvailableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return static_cast<unsigned>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

unsigned PieceThreadCount(uint64_t pieces) {
  const uint64_t threads = std::min<uint64_t>({AvailableCores(), pieces, kMaxPieceThreads});
  return static_cast<unsigned>(std::max<uint64_t>(threads, 1));
}

int DeflateInPieces(const unsigned char* input, uint64_t length, const PutBytes& put, uint32_t* crc) {
  const unsigned threads = PieceThreadCount((length + kGzipPieceSize - 1) / kGzipPieceSize);
  PieceBoard board(input, length, kPiecesAheadPerThread * threads);
  PieceCompressor own;
  ThreadGroup group(board);
  group.Start(threads);
  uint32_t whole = static_cast<uint32_t>(crc32(0, nullptr, 0));
  for (uint64_t index = 0; index < board.count(); ++index) {
    const Piece piece = board.Take(index, own);
    if (piece.rc != kGzipOk) return piece.rc;
    whole = static_cast<uint32_t>(crc32_combine(whole, piece.crc, static_cast<z_off_t>(board.PieceLength(index))));
    put(piece.bytes.data(), piece.bytes.size());
  }
  *crc = whole;
  return kGzipOk;
}

}  // namespace toolkit::gzip_internal
