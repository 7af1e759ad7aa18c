#include "services/archive/byte_source.h"

#include <cstring>

#include "services/files/host_files.h"

namespace dz {

ReadOutcome ByteSource::ReadAt(std::uint64_t offset, void* buf, std::size_t n) {
  if (offset > size_ || n > size_ - offset) return ReadOutcome::kPastEnd;
  if (n > budget_ - consumed_) {
    budget_exhausted_ = true;
    return ReadOutcome::kBudgetExhausted;
  }
  if (decode_budget_ != nullptr && (!decode_budget_->InTime() || !decode_budget_->Read(n))) {
    budget_exhausted_ = true;
    return ReadOutcome::kBudgetExhausted;
  }
  consumed_ += n;
  if (n == 0) return ReadOutcome::kOk;
  return ReadWithin(offset, buf, n) ? ReadOutcome::kOk : ReadOutcome::kError;
}

bool ByteSource::Read(std::uint64_t offset, std::size_t n, std::string& out) {
  out.resize(n);
  if (Read(offset, out.data(), n)) return true;
  out.clear();
  return false;
}

bool FileByteSource::ReadWithin(std::uint64_t offset, void* buf, std::size_t n) {
  return ReadFullyAt(fd_, offset, buf, n);
}

bool StringByteSource::ReadWithin(std::uint64_t offset, void* buf, std::size_t n) {
  std::memcpy(buf, bytes_.data() + offset, n);
  return true;
}

}  // namespace dz
