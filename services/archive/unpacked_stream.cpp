#include "services/archive/unpacked_stream.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace dz {

namespace {

constexpr std::size_t kChunk = 64 * 1024;

enum class Layer { kNone, kGzip, kBzip2, kXz, kLzma };

Layer LayerOf(std::string_view head) {
  auto at = [&](std::size_t i) { return static_cast<unsigned char>(head[i]); };
  if (head.size() >= 3 && at(0) == 0x1f && at(1) == 0x8b && at(2) == 8) return Layer::kGzip;
  if (head.size() >= 4 && head.substr(0, 3) == "BZh" && head[3] >= '1' && head[3] <= '9')
    return Layer::kBzip2;
  if (head.size() >= 6 && head.substr(0, 6) == std::string_view("\xFD"
                                                                "7zXZ\0",
                                                                6))
    return Layer::kXz;
  // The properties lzma gives every stream, then a dictionary of whole KiB.
  if (head.size() >= 6 && at(0) == 0x5d && at(1) == 0 && (at(4) != 0 || at(3) != 0))
    return Layer::kLzma;
  return Layer::kNone;
}

// Bytes already taken from a stream to tell its layer, then the rest of it.
class HeadThenRest : public ByteStream {
 public:
  HeadThenRest(std::string head, std::unique_ptr<ByteStream> rest)
      : head_(std::move(head)), rest_(std::move(rest)) {}
  std::int64_t Read(char* buf, std::size_t n) override {
    if (at_ < head_.size()) {
      const std::size_t take = std::min(n, head_.size() - at_);
      head_.copy(buf, take, at_);
      at_ += take;
      return static_cast<std::int64_t>(take);
    }
    return rest_->Read(buf, n);
  }
  // Puts bytes back in front (after a gzip member, the next one's start).
  void PutBack(std::string_view bytes) {
    head_ = std::string(bytes) + head_.substr(at_);
    at_ = 0;
  }

 private:
  std::string head_;
  std::size_t at_ = 0;
  std::unique_ptr<ByteStream> rest_;
};

// What every layer shares: its packed input, read in chunks, and the
// budget of what it unpacks.
class LayerStream : public ByteStream {
 public:
  LayerStream(std::unique_ptr<HeadThenRest> in, DecodeBudget& budget)
      : in_(std::move(in)), budget_(budget), buf_(kChunk, '\0') {}

  std::int64_t Read(char* out, std::size_t n) override {
    if (failed_) return -1;
    if (ended_ || n == 0) return 0;
    std::size_t made = 0;
    while (made == 0 && !ended_) {
      if (!budget_.InTime()) return Fail();
      if (avail_ == 0 && !in_end_) {
        const std::int64_t got = in_->Read(buf_.data(), buf_.size());
        if (got < 0) return Fail();
        if (got == 0) in_end_ = true;
        next_ = buf_.data();
        avail_ = static_cast<std::size_t>(got);
      }
      const int r = Step(out, n, made);
      if (r < 0) return Fail();
    }
    if (!budget_.Unpacked(made)) return Fail();
    return static_cast<std::int64_t>(made);
  }

 protected:
  // Decodes from next_/avail_ into out; sets `made`, ended_ at the stream's
  // end; -1 on damage.
  virtual int Step(char* out, std::size_t n, std::size_t& made) = 0;

  // At the end of a member: the layer the bytes after it begin, all the
  // unread input handed back in front of the packed stream.
  Layer LayerAfterMember() {
    in_->PutBack(std::string_view(next_, avail_));
    avail_ = 0;
    char head[4];
    const std::int64_t got = in_->Read(head, sizeof head);
    const std::string_view seen(head, got > 0 ? static_cast<std::size_t>(got) : 0);
    in_->PutBack(seen);
    return LayerOf(seen);
  }
  std::int64_t Fail() {
    failed_ = true;
    return -1;
  }

  std::unique_ptr<HeadThenRest> in_;
  DecodeBudget& budget_;
  std::string buf_;
  const char* next_ = nullptr;
  std::size_t avail_ = 0;
  bool in_end_ = false;
  bool ended_ = false;
  bool failed_ = false;
};

class GzipStream : public LayerStream {
 public:
  GzipStream(std::unique_ptr<HeadThenRest> in, DecodeBudget& budget)
      : LayerStream(std::move(in), budget) {
    ready_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
  }
  ~GzipStream() override {
    if (ready_) inflateEnd(&z_);
  }

 private:
  int Step(char* out, std::size_t n, std::size_t& made) override {
    if (!ready_) return -1;
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(next_));
    z_.avail_in = static_cast<uInt>(avail_);
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(std::min<std::size_t>(n, 1u << 30));
    const int r = inflate(&z_, Z_NO_FLUSH);
    made = static_cast<std::size_t>(reinterpret_cast<char*>(z_.next_out) - out);
    next_ = reinterpret_cast<const char*>(z_.next_in);
    avail_ = z_.avail_in;
    if (r == Z_STREAM_END) {
      // Another member may follow, as gzip itself writes them.
      if (LayerAfterMember() == Layer::kGzip && inflateReset(&z_) == Z_OK) {
        in_end_ = false;
        return 0;
      }
      ended_ = true;
      return 0;
    }
    if (r == Z_BUF_ERROR && in_end_ && avail_ == 0) return -1;  // cut short
    if (r != Z_OK && r != Z_BUF_ERROR) return -1;
    return 0;
  }

  z_stream z_{};
  bool ready_ = false;
};

class Bzip2Stream : public LayerStream {
 public:
  Bzip2Stream(std::unique_ptr<HeadThenRest> in, DecodeBudget& budget)
      : LayerStream(std::move(in), budget) {
    ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
  }
  ~Bzip2Stream() override {
    if (ready_) BZ2_bzDecompressEnd(&s_);
  }

 private:
  int Step(char* out, std::size_t n, std::size_t& made) override {
    if (!ready_) return -1;
    s_.next_in = const_cast<char*>(next_);
    s_.avail_in = static_cast<unsigned>(avail_);
    s_.next_out = out;
    s_.avail_out = static_cast<unsigned>(std::min<std::size_t>(n, 1u << 30));
    const int r = BZ2_bzDecompress(&s_);
    made = static_cast<std::size_t>(s_.next_out - out);
    next_ = s_.next_in;
    avail_ = s_.avail_in;
    if (r == BZ_STREAM_END) {
      if (LayerAfterMember() == Layer::kBzip2) {
        BZ2_bzDecompressEnd(&s_);
        s_ = bz_stream{};
        ready_ = BZ2_bzDecompressInit(&s_, 0, 0) == BZ_OK;
        in_end_ = false;
        return 0;
      }
      ended_ = true;
      return 0;
    }
    if (r != BZ_OK) return -1;
    if (made == 0 && in_end_ && avail_ == 0) return -1;  // cut short
    return 0;
  }

  bz_stream s_{};
  bool ready_ = false;
};

// xz and lzma: liblzma, with the memory the budget has left as its limit, so
// that a stream declaring a huge dictionary is refused before it is decoded.
class LzmaStream : public LayerStream {
 public:
  LzmaStream(std::unique_ptr<HeadThenRest> in, DecodeBudget& budget, bool xz)
      : LayerStream(std::move(in), budget) {
    const std::uint64_t limit = std::max<std::uint64_t>(budget.MemoryLeft(), 1);
    ready_ = (xz ? lzma_stream_decoder(&s_, limit, LZMA_CONCATENATED)
                 : lzma_alone_decoder(&s_, limit)) == LZMA_OK;
  }
  ~LzmaStream() override { lzma_end(&s_); }

 private:
  int Step(char* out, std::size_t n, std::size_t& made) override {
    if (!ready_) return -1;
    s_.next_in = reinterpret_cast<const std::uint8_t*>(next_);
    s_.avail_in = avail_;
    s_.next_out = reinterpret_cast<std::uint8_t*>(out);
    s_.avail_out = n;
    const lzma_ret r = lzma_code(&s_, in_end_ ? LZMA_FINISH : LZMA_RUN);
    made = static_cast<std::size_t>(reinterpret_cast<char*>(s_.next_out) - out);
    next_ = reinterpret_cast<const char*>(s_.next_in);
    avail_ = s_.avail_in;
    const std::uint64_t used = lzma_memusage(&s_);
    if (used > charged_) {
      budget_.UseMemory(used - charged_);
      charged_ = used;
    }
    if (r == LZMA_MEMLIMIT_ERROR || r == LZMA_MEM_ERROR) {
      budget_.Meet(DecodeLimit::kMemory);
      return -1;
    }
    if (r == LZMA_STREAM_END) {
      ended_ = true;
      return 0;
    }
    if (r != LZMA_OK && r != LZMA_BUF_ERROR) return -1;
    if (r == LZMA_BUF_ERROR && in_end_) return -1;
    return 0;
  }

  lzma_stream s_ = LZMA_STREAM_INIT;
  bool ready_ = false;
  std::uint64_t charged_ = 0;
};

std::string ReadHead(ByteStream& s, std::size_t n) {
  std::string head(n, '\0');
  std::size_t have = 0;
  while (have < n) {
    const std::int64_t got = s.Read(head.data() + have, n - have);
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  head.resize(have);
  return head;
}

// The source read from its start, a chunk at a time.
class SourceStream : public ByteStream {
 public:
  explicit SourceStream(ByteSource& source) : source_(source) {}
  std::int64_t Read(char* buf, std::size_t n) override {
    n = static_cast<std::size_t>(std::min<std::uint64_t>(n, source_.size() - at_));
    if (n == 0) return 0;
    if (source_.ReadAt(at_, buf, n) != ReadOutcome::kOk) return -1;
    at_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  ByteSource& source_;
  std::uint64_t at_ = 0;
};

}  // namespace

UnpackedInput UnpackLayers(ByteSource& source, DecodeBudget& budget) {
  UnpackedInput input;
  std::unique_ptr<ByteStream> top = std::make_unique<SourceStream>(source);
  while (true) {
    std::string head = ReadHead(*top, 6);
    const Layer layer = LayerOf(head);
    if (layer == Layer::kNone) {
      if (input.layers > 0)
        input.stream = std::make_unique<HeadThenRest>(std::move(head), std::move(top));
      return input;
    }
    if (input.layers == budget.limits().nesting) {
      budget.Meet(DecodeLimit::kNesting);
      input.stream = std::make_unique<HeadThenRest>(std::move(head), std::move(top));
      return input;
    }
    ++input.layers;
    auto in = std::make_unique<HeadThenRest>(std::move(head), std::move(top));
    switch (layer) {
      case Layer::kGzip:
        top = std::make_unique<GzipStream>(std::move(in), budget);
        break;
      case Layer::kBzip2:
        top = std::make_unique<Bzip2Stream>(std::move(in), budget);
        break;
      case Layer::kXz:
      case Layer::kLzma:
        top = std::make_unique<LzmaStream>(std::move(in), budget, layer == Layer::kXz);
        break;
      case Layer::kNone:
        break;
    }
  }
}

}  // namespace dz
