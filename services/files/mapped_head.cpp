#include "services/files/mapped_head.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/vfs.h>

#include <atomic>
#include <cerrno>
#include <mutex>

#include "services/files/local_file_system.h"

namespace dz {
namespace {

// The read in progress on this thread: a fault inside [begin, end) jumps back
// into it. Signal handlers reach nothing else, so this is per thread.
struct Guard {
  sigjmp_buf jump;
  const unsigned char* begin;
  const unsigned char* end;
};
thread_local Guard* t_guard = nullptr;

struct sigaction g_previous;
std::once_flag g_installed;

void OnBus(int sig, siginfo_t* info, void*) {
  Guard* g = t_guard;
  const auto* at = static_cast<const unsigned char*>(info->si_addr);
  // SA_NODEFER left SIGBUS unblocked, so jumping out keeps it deliverable.
  if (g != nullptr && info->si_code > 0 && at >= g->begin && at < g->end) siglongjmp(g->jump, 1);
  // Not ours: the handler before ours gets it, the fault repeating on return
  // and a sent signal sent again.
  ::sigaction(sig, &g_previous, nullptr);
  if (info->si_code <= 0) ::raise(sig);
}

void InstallHandler() {
  struct sigaction sa {};
  sa.sa_sigaction = OnBus;
  sa.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGBUS, &sa, &g_previous);
}

}  // namespace

Status MappedHead::Map(int fd, std::size_t length) {
  Unmap();
  struct statfs fs {};
  if (::fstatfs(fd, &fs) != 0) return Status::FromErrno(errno);
  if (!IsLocalFileSystem(fs.f_type)) {
    return Status::Error(err::kAccessDenied, "not a local file system");
  }
  void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return Status::FromErrno(errno);
  std::call_once(g_installed, InstallHandler);
  base_ = static_cast<const unsigned char*>(p);
  length_ = length;
  return Status::Ok();
}

void MappedHead::Unmap() {
  if (base_ == nullptr) return;
  ::munmap(const_cast<unsigned char*>(base_), length_);
  base_ = nullptr;
  length_ = 0;
}

bool MappedHead::Read(std::size_t offset, void* out, std::size_t n) const {
  if (base_ == nullptr || offset > length_ || n > length_ - offset) return false;
  Guard guard;
  guard.begin = base_;
  guard.end = base_ + length_;
  if (sigsetjmp(guard.jump, 0) != 0) {
    t_guard = nullptr;
    return false;
  }
  t_guard = &guard;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const volatile unsigned char* from = base_ + offset;
  auto* to = static_cast<unsigned char*>(out);
  for (std::size_t i = 0; i < n; ++i) to[i] = from[i];
  std::atomic_signal_fence(std::memory_order_seq_cst);
  t_guard = nullptr;
  return true;
}

}  // namespace dz
