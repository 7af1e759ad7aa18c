#include "services/dos/name_stats.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace dz {
namespace {

// Fewer names than this are not worth a thread of their own.
constexpr std::size_t kNamesPerThread = 1024;
constexpr unsigned kMaxThreads = 8;

void StatRange(int dir_fd, const std::vector<const char*>& names, std::vector<NameStat>& out,
               std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    struct stat st;
    if (fstatat(dir_fd, names[i], &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    out[i].kind = S_ISREG(st.st_mode)   ? NameKind::kRegular
                  : S_ISDIR(st.st_mode) ? NameKind::kDirectory
                                        : NameKind::kOther;
    out[i].size = static_cast<std::int64_t>(st.st_size);
    out[i].stamp = FileStamp::Of(st);
  }
}

}  // namespace

std::vector<NameStat> StatNames(int dir_fd, const std::vector<const char*>& names) {
  std::vector<NameStat> out(names.size());
  const std::size_t wanted = names.size() / kNamesPerThread;
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  const auto threads =
      static_cast<std::size_t>(std::min<std::size_t>({wanted, cores, kMaxThreads}));
  if (threads <= 1) {
    StatRange(dir_fd, names, out, 0, names.size());
    return out;
  }
  // Each thread writes its own slice of `out`; this one takes the first, and
  // the slices of any thread that could not be started.
  const std::size_t slice = (names.size() + threads - 1) / threads;
  std::vector<std::thread> helpers;
  for (std::size_t t = 1; t < threads; ++t) {
    const std::size_t from = t * slice;
    const std::size_t to = std::min(names.size(), from + slice);
    try {
      helpers.emplace_back(StatRange, dir_fd, std::cref(names), std::ref(out), from, to);
    } catch (const std::system_error&) {
      break;  // no thread to be had
    }
  }
  StatRange(dir_fd, names, out, 0, slice);
  const std::size_t started_to = (helpers.size() + 1) * slice;
  if (started_to < names.size()) StatRange(dir_fd, names, out, started_to, names.size());
  for (std::thread& h : helpers) h.join();
  return out;
}

}  // namespace dz
