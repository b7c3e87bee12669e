#include "pkunzip/decoders/bzip2_parallel.h"

#include <bzlib.h>

#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "pkunzip/decoders/bzip2_block_splitter.h"

namespace pkunzip::bzip2 {

namespace {

// A block's output goes on in pieces of this size at most; most blocks fit in one.
constexpr size_t kOutputBytes = size_t{2} << 20;

// One block on its way: cut out by the splitter, decoded by a worker, handed on by
// the calling thread. The output buffer belongs to the worker until `handedOver`,
// then to the calling thread until it clears the flag.
struct BlockJob {
  std::vector<unsigned char> stream;
  std::unique_ptr<unsigned char[]> output = std::make_unique_for_overwrite<unsigned char[]>(kOutputBytes);
  size_t filled = 0;
  bool handedOver = false;
  bool finished = false;
  std::string failure;  // when finished: what libbz2 found wrong, empty if nothing
};

// libbz2's two allocations (its state and the block of up to 3.6 MB), kept from
// block to block by each worker: fresh pages from the kernel, zeroed for every
// block, cost more than libbz2's decoding of a small block.
class BlockMemory {
 public:
  BlockMemory() = default;
  BlockMemory(const BlockMemory&) = delete;
  BlockMemory& operator=(const BlockMemory&) = delete;
  ~BlockMemory() {
    for (Slot& slot : slots_) std::free(slot.buffer);
  }

  static void* Allocate(void* opaque, int items, int size) {
    return static_cast<BlockMemory*>(opaque)->Take(static_cast<size_t>(items) * static_cast<size_t>(size));
  }
  static void Release(void* opaque, void* buffer) { static_cast<BlockMemory*>(opaque)->Give(buffer); }

 private:
  struct Slot {
    void* buffer = nullptr;
    size_t bytes = 0;
    bool inUse = false;
  };

  void* Take(size_t bytes) {
    for (Slot& slot : slots_) {
      if (slot.buffer != nullptr && !slot.inUse && slot.bytes == bytes) {
        slot.inUse = true;
        return slot.buffer;
      }
    }
    for (Slot& slot : slots_) {
      if (slot.inUse) continue;
      std::free(slot.buffer);
      slot = {std::malloc(bytes), bytes, true};
      if (slot.buffer == nullptr) slot = {};
      return slot.buffer;
    }
    return std::malloc(bytes);
  }
  void Give(void* buffer) {
    for (Slot& slot : slots_) {
      if (slot.buffer == buffer) {
        slot.inUse = false;
        return;
      }
    }
    std::free(buffer);
  }

  Slot slots_[3];
};

const char* LibraryFailure(int result) {
  switch (result) {
    case BZ_DATA_ERROR_MAGIC: return "not a bzip2 stream";
    case BZ_MEM_ERROR: return "too little memory for bzip2";
    default: return "invalid bzip2 data";
  }
}

class Workers {
 public:
  // Starts the first thread; throws std::system_error when it cannot.
  explicit Workers(unsigned most) : most_(most) { threads_.emplace_back([this] { Work(); }); }
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;
  ~Workers() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }

  // More threads start as the blocks come, so that a small member starts one only.
  // One that cannot start is not needed: those running get through the blocks.
  void Submit(BlockJob& job) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(&job);
    if (idle_ < waiting_.size() && threads_.size() < most_) {
      try {
        threads_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
      }
    }
    changed_.notify_all();
  }

  // Hands the job's output on to `out` as it comes, until the job is finished;
  // what libbz2 found wrong, or empty.
  std::string HandOn(BlockJob& job, ByteSink& out) {
    for (;;) {
      size_t filled = 0;
      bool finished = false;
      {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return job.handedOver; });
        filled = job.filled;
        finished = job.finished;
      }
      if (filled > 0) out.Write(job.output.get(), filled);
      if (finished) return job.failure;
      {
        std::lock_guard lock(mutex_);
        job.handedOver = false;
      }
      changed_.notify_all();
    }
  }

 private:
  void Work() {
    BlockMemory memory;
    for (;;) {
      BlockJob* job = nullptr;
      {
        std::unique_lock lock(mutex_);
        ++idle_;
        changed_.wait(lock, [&] { return stopping_ || !waiting_.empty(); });
        --idle_;
        if (stopping_) return;
        job = waiting_.front();
        waiting_.pop_front();
      }
      if (!Decode(*job, memory)) return;
    }
  }

  // False when stopped before the end.
  bool Decode(BlockJob& job, BlockMemory& memory) {
    bz_stream stream{};
    stream.bzalloc = BlockMemory::Allocate;
    stream.bzfree = BlockMemory::Release;
    stream.opaque = &memory;
    std::string failure;
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
      failure = "too little memory for bzip2";
    } else {
      stream.next_in = reinterpret_cast<char*>(job.stream.data());
      stream.avail_in = static_cast<unsigned>(job.stream.size());
      size_t filled = 0;
      for (;;) {
        stream.next_out = reinterpret_cast<char*>(job.output.get() + filled);
        stream.avail_out = static_cast<unsigned>(kOutputBytes - filled);
        const int result = BZ2_bzDecompress(&stream);
        filled = kOutputBytes - stream.avail_out;
        const bool ended = result == BZ_STREAM_END;
        if (result != BZ_OK && !ended) {
          failure = LibraryFailure(result);
        } else if (ended ? stream.avail_in != 0 : filled < kOutputBytes) {
          // The splitter and libbz2 disagree on where the block ends.
          failure = "invalid bzip2 data";
        }
        if (ended || !failure.empty()) break;
        // The buffer is full: hand it over and wait for it back.
        std::unique_lock lock(mutex_);
        job.filled = filled;
        job.handedOver = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return stopping_ || !job.handedOver; });
        if (stopping_) {
          BZ2_bzDecompressEnd(&stream);
          return false;
        }
        filled = 0;
      }
      BZ2_bzDecompressEnd(&stream);
      std::lock_guard lock(mutex_);
      job.filled = failure.empty() ? filled : 0;
    }
    {
      std::lock_guard lock(mutex_);
      job.failure = std::move(failure);
      job.finished = true;
      job.handedOver = true;
    }
    changed_.notify_all();
    return true;
  }

  const unsigned most_;
  std::mutex mutex_;
  std::condition_variable changed_;  // any change of the jobs or of stopping_
  std::deque<BlockJob*> waiting_;
  std::vector<std::thread> threads_;
  size_t idle_ = 0;
  bool stopping_ = false;
};

static_assert(kOutputBytes <= UINT_MAX);

}  // namespace

std::optional<DecodeResult> DecodeInBlocks(ByteSource& in, ByteSink& out, unsigned threads) {
  // Declared before the workers, so that the workers stop before the jobs go.
  std::deque<std::unique_ptr<BlockJob>> pending;  // in the stream's order
  std::vector<std::unique_ptr<BlockJob>> spare;
  std::optional<Workers> workers;
  try {
    workers.emplace(threads);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  BlockSplitter splitter(in);
  const size_t mostPending = threads + 2;
  uint32_t combinedCrc = 0;
  for (;;) {
    std::unique_ptr<BlockJob> job;
    if (!spare.empty()) {
      job = std::move(spare.back());
      spare.pop_back();
    } else {
      job = std::make_unique<BlockJob>();
    }
    const SplitStep step = splitter.Next(job->stream);
    if (step.kind == SplitStep::Block) {
      combinedCrc = CombineCrc(combinedCrc, step.storedCrc);
      job->filled = 0;
      job->handedOver = job->finished = false;
      job->failure.clear();
      workers->Submit(*job);
      pending.push_back(std::move(job));
      if (pending.size() < mostPending) continue;
    }
    // The blocks before the end or the fault come out first, as they would from one
    // stream decoded in order, and a fault among them is the one reported.
    const size_t handOn = step.kind == SplitStep::Block ? 1 : pending.size();
    for (size_t i = 0; i < handOn; ++i) {
      std::string failure = workers->HandOn(*pending.front(), out);
      if (!failure.empty()) return DecodeResult{DecodeStatus::Damaged, std::move(failure), 0};
      spare.push_back(std::move(pending.front()));
      pending.pop_front();
    }
    if (step.kind == SplitStep::Error) return DecodeResult{DecodeStatus::Damaged, step.detail, 0};
    if (step.kind == SplitStep::End) {
      if (step.storedCrc != combinedCrc) return DecodeResult{DecodeStatus::Damaged, "invalid bzip2 data", 0};
      return DecodeResult{DecodeStatus::Done, "", splitter.UnusedBytes()};
    }
  }
}

}  // namespace pkunzip::bzip2
