#include "finder/read_ahead.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <utility>

#include "finder/archiver_verbs.h"
#include "services/text/fixed_text.h"

namespace dz {

namespace {

constexpr std::size_t kMostThreads = 8;
// Uploads in flight per thread: enough that the threads, once woken, are
// far enough ahead that the run seldom has to wake them again (each wake
// costs the run more than an upload takes), few enough that the held scans
// stay small.
constexpr std::size_t kAheadPerThread = 32;

std::string LowerAZ(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// True when `path` is `dir` + "/" + `name`.
bool IsPathIn(std::string_view path, std::string_view dir, std::string_view name) {
  return path.size() == dir.size() + 1 + name.size() && path.starts_with(dir) &&
         path[dir.size()] == '/' && path.ends_with(name);
}

std::size_t HeldBytes(const MemberWishList& wishes) {
  std::size_t held = 0;
  for (const auto& w : wishes.wishes()) held += w.bytes.size();
  return held;
}

bool AnyChosen(const MemberWishList& wishes) {
  for (const auto& w : wishes.wishes())
    if (w.chosen) return true;
  return false;
}

}  // namespace

std::size_t ReadingThreads(const StartupValues& values, std::size_t uploads) {
  const std::string word = values.Any("READERS");
  const std::string_view text = Trim(word);
  std::size_t wanted = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), wanted);
  if (ec != std::errc() || end != text.data() + text.size() || wanted == 0)
    wanted = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), kMostThreads);
  // Starting threads costs more than a handful of uploads take to read.
  return std::max<std::size_t>(1, std::min({wanted, kMostThreads * 2, uploads / 2}));
}

ReadAhead::ReadAhead(std::string search_dir, const std::vector<FileEntry>& files,
                     std::size_t threads, std::vector<std::vector<std::string>> asks,
                     const CommandContext& ctx, DirectoryWatch* watch)
    : search_dir_(std::move(search_dir)),
      files_(files),
      asks_(std::move(asks)),
      ctx_(ctx),
      watch_(watch),
      dir_(::open(search_dir_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
      slots_(std::max<std::size_t>(1, threads) * kAheadPerThread),
      serving_(dir_.ok()) {
  if (!serving_) return;  // every upload is read by its command
  for (std::size_t i = 0; i < slots_.size() && i < files_.size(); ++i) Queue(i);
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
}

ReadAhead::~ReadAhead() {
  {
    std::lock_guard<std::mutex> lock(room_mutex_);
    stopping_.store(true);
  }
  room_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void ReadAhead::Queue(std::size_t index) {
  Slot& slot = slots_[index % slots_.size()];
  slot.name = std::string(TrimRight(files_[index].name));
  slot.opened = false;
  slot.host.clear();
  slot.stamp = files_[index].stamp;
  slot.size = files_[index].size;
  slot.format = nullptr;
  // The scans of the upload it held are let go of by the thread that reads
  // it next: memory goes back to the thread that took it.
  slot.checked = false;
  slot.looked = false;
  slot.state.store(kQueued, std::memory_order_release);
}

void ReadAhead::Reach(std::string_view name) {
  if (!serving_) return;
  name = TrimRight(name);
  // Names are unique and come in the run's order: what lies before this
  // one has been probed.
  for (std::size_t at = cursor_.load(); at < files_.size(); ++at) {
    Slot& slot = slots_[at % slots_.size()];
    if (slot.name == name) return;
    // A thread still reading it finishes first; one not begun never is.
    int queued = kQueued;
    if (!slot.state.compare_exchange_strong(queued, kDone) &&
        slot.state.load(std::memory_order_acquire) == kReading)
      slot.state.wait(kReading);
    slot.opened = false;
    if (at + slots_.size() < files_.size()) Queue(at + slots_.size());
    cursor_.store(at + 1, std::memory_order_release);
    // The threads ahead are woken half a window at a time, not for each
    // upload, and only one by the run: each thread woken wakes the next, so
    // that the run does not wait while the system wakes them all.
    if ((at + 1) % std::max<std::size_t>(1, slots_.size() / 2) == 0 && sleeping_.load() > 0) {
      // A thread between its look at the cursor and its sleep is asleep once this is taken.
      { std::lock_guard<std::mutex> lock(room_mutex_); }
      room_.notify_one();
    }
  }
}

void ReadAhead::Work() {
  // Told apart from the run in top -H and the like.
  ::pthread_setname_np(::pthread_self(), "dizscout-read");
  for (;;) {
    const std::size_t index = claimed_.fetch_add(1);
    if (index >= files_.size()) return;
    // Its slot is free once the run has moved past the upload a window before.
    bool others = false;
    {
      std::unique_lock<std::mutex> lock(room_mutex_);
      sleeping_.fetch_add(1);
      room_.wait(lock, [&] { return stopping_.load() || index < cursor_.load() + slots_.size(); });
      others = sleeping_.fetch_sub(1) > 1;
    }
    if (others) room_.notify_one();
    if (stopping_.load()) return;
    Slot& slot = slots_[index % slots_.size()];
    int queued = kQueued;
    if (!slot.state.compare_exchange_strong(queued, kReading)) continue;  // the run read it
    Read(slot);
    slot.state.store(kDone, std::memory_order_release);
    slot.state.notify_all();
  }
}

void ReadAhead::Read(Slot& slot) const {
  slot.scans.clear();
  slot.served.clear();
  // Only a file the directory pass saw can be vouched for.
  if (!slot.stamp.known()) return;
  // Uploads are mostly named as the DOS view shows them, else all in lower
  // case; any other spelling is found by the command itself.
  UniqueFd file;
  for (std::string host : {slot.name, LowerAZ(slot.name)}) {
    const int fd = ::openat(dir_.get(), host.c_str(),
                            O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) {
      file.Reset(fd);
      slot.host = std::move(host);
      break;
    }
    if (errno != ENOENT) return;
  }
  // No look of its own: what is read counts only while the upload is found
  // to be the file the directory pass saw, so it is read as that file.
  if (!file.ok()) return;
  slot.opened = true;  // it can be read, archive or not
  const ArchiverVerbs* verbs = ArchiverFor(slot.name);
  if (verbs == nullptr) return;
  slot.format = FormatFor(verbs->type);
  // What is read in a helper process under its own limits is left to the command.
  if (slot.format == nullptr || !slot.format->memory_bounded()) return;
  std::size_t held = 0;
  for (const std::vector<std::string>& members : asks_) {
    auto scanned = std::make_unique<ScannedArchive>(ScanOpenArchive(
        *slot.format, file.get(), static_cast<std::uint64_t>(slot.size), members, ctx_.member_cap,
        DecodeClock::now() + std::chrono::seconds(ctx_.timeout_seconds), ctx_.timeout_seconds));
    // Out of time here says nothing of the command's own time: it reads again.
    if (scanned->scan.limit == DecodeLimit::kTime) break;
    // Too much to hold in the window: the command reads it again itself.
    held += HeldBytes(scanned->wishes);
    if (held > kMostHeldPerUpload) break;
    // The probe asks for the next list only when this one delivered
    // nothing; what a helper program might deliver is not known here.
    const bool more = !AnyChosen(scanned->wishes) && scanned->scan.undecodable.empty();
    slot.scans.push_back(std::move(scanned));
    slot.served.push_back(false);
    if (!more) break;
  }
}

bool ReadAhead::Unchanged(const Slot& slot) const {
  // Untouched since the directory pass: the file opened by either spelling
  // is the one it saw, for it had no twin.
  if (watch_ != nullptr && watch_->Vouches(slot.name, slot.stamp)) return true;
  struct stat st;
  if (::fstatat(dir_.get(), slot.host.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
  return FileStamp::Of(st).SameFileAs(slot.stamp);
}

ReadAhead::Slot* ReadAhead::InHand() {
  const std::size_t at = cursor_.load();
  if (at >= files_.size()) return nullptr;
  Slot& slot = slots_[at % slots_.size()];
  // Not begun: read here and now, the same way, rather than wait for a
  // thread to be woken for it.
  int queued = kQueued;
  if (slot.state.compare_exchange_strong(queued, kReading)) {
    Read(slot);
    slot.state.store(kDone, std::memory_order_release);
  }
  if (slot.state.load(std::memory_order_acquire) == kReading) slot.state.wait(kReading);
  return &slot;
}

bool ReadAhead::Holds(std::string_view name) {
  if (!serving_) return false;
  Reach(name);
  Slot* slot = InHand();
  return slot != nullptr && StillSame(*slot);
}

bool ReadAhead::Vouch(std::string_view bare) {
  if (!serving_) return false;
  Slot* slot = InHand();
  return slot != nullptr && slot->host == bare && StillSame(*slot);
}

void ReadAhead::Changing() {
  if (!serving_) return;
  if (Slot* slot = InHand()) {
    slot->opened = false;
  }
}

bool ReadAhead::StillSame(Slot& slot) const {
  if (!slot.opened) return false;
  // Looked at once for what the run does before a command reads it (its
  // checks, the command's own look for the name), and again after each
  // command that took a scan.
  if (!slot.checked) {
    slot.checked = true;
    slot.opened = Unchanged(slot);
    slot.looked = slot.opened;
  }
  return slot.opened;
}

std::optional<std::int64_t> ReadAhead::SizeInHand(std::string_view name) const {
  if (!serving_) return std::nullopt;
  const std::size_t at = cursor_.load();
  if (at >= files_.size()) return std::nullopt;
  const Slot& slot = slots_[at % slots_.size()];
  // Done and looked at by the run: no thread touches it any more.
  if (slot.state.load(std::memory_order_acquire) != kDone || !slot.opened || !slot.looked ||
      slot.name != TrimRight(name))
    return std::nullopt;
  return slot.size;
}

bool ReadAhead::Take(ArchiveType type, const std::string& archive,
                     const std::vector<std::string>& members, ScannedArchive& out) {
  if (!serving_) return false;
  Slot* slot = InHand();
  if (slot == nullptr || !slot->opened) return false;
  if (FormatFor(type) != slot->format || !IsPathIn(archive, search_dir_, slot->host)) return false;
  for (std::size_t i = 0; i < slot->scans.size(); ++i) {
    if (asks_[i] != members || !slot->scans[i] || slot->served[i]) continue;
    if (!StillSame(*slot)) return false;
    // A copy: what the thread took stays with it, to be let go of there.
    out = *slot->scans[i];
    slot->served[i] = true;  // each scan serves one command
    // A later command for it looks again: it comes after this one has run.
    slot->checked = false;
    return true;
  }
  return false;
}

}  // namespace dz
