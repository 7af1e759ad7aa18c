// The first bytes of an open file seen through a read-only shared mapping,
// so that what other processes of this machine write there is read without a
// system call. Only files on a local file system are mapped: a network
// file system keeps a mapping coherent with other machines' writes only at
// opens and locks. A file cut shorter than the mapping meanwhile reads as
// unreadable instead of ending the program with SIGBUS; to tell that fault
// from any other, the first mapping installs a SIGBUS handler that passes
// every fault outside a mapping being read on to the handler before it.
// Touches only the file it is given (no descriptor of it is opened or closed).
#pragma once

#include <cstddef>

#include "services/text/status.h"

namespace dz {

class MappedHead {
 public:
  MappedHead() = default;
  ~MappedHead() { Unmap(); }
  MappedHead(const MappedHead&) = delete;
  MappedHead& operator=(const MappedHead&) = delete;

  // Maps the first `length` bytes of the file open as `fd` (which must be
  // open for reading). Fails, leaving nothing mapped, on a file system that
  // is not known to be local, or when the host refuses the mapping.
  Status Map(int fd, std::size_t length);
  void Unmap();
  bool mapped() const { return base_ != nullptr; }

  // Copies `n` bytes at `offset` into `out`. False when nothing is mapped,
  // the range lies outside the mapping, or the file no longer reaches it.
  bool Read(std::size_t offset, void* out, std::size_t n) const;

 private:
  const unsigned char* base_ = nullptr;
  std::size_t length_ = 0;
};

}  // namespace dz
