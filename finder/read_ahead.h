// Uploads read ahead of the archive probe: a few threads open the next
// uploads of the run (relative to the search directory), read and decode the
// members the probe will ask for, and hold the scans for it; the probe takes
// them in order (reading the one in hand itself when no thread has begun
// it, waiting for the thread that has), each only while the upload is the
// file the directory pass saw, unchanged: as the run's watch of the
// directory tells it, else by a stat. Anything else (an upload changed
// since, one opened by another name, a member list not read ahead) is read
// by the command itself, in order, as without this. The threads only read:
// archives are written by the run alone. Memory is bounded by the window of
// uploads read ahead. Touches: reads the uploads.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "finder/run_state.h"
#include "services/archive/archive_format.h"
#include "services/command/archive_scan.h"
#include "services/command/command_context.h"
#include "services/files/directory_watch.h"
#include "services/files/file_descriptor.h"
#include "services/settings/startup_values.h"

namespace dz {

// How many threads read the uploads of a run of `uploads` files: the
// settings word READERS when it is a whole number (1: the run reads each
// upload itself, in order), else up to 8, one per core; one with few
// uploads or one core.
std::size_t ReadingThreads(const StartupValues& values, std::size_t uploads);

class ReadAhead {
 public:
  // The most member bytes held for one upload: a scan that delivered more
  // is left to the command, so that the window's memory stays small.
  static constexpr std::size_t kMostHeldPerUpload = std::size_t{64} << 10;

  // Reads ahead over `files` (by reference: the entries from the one the
  // run is at onwards must not change while this lives) in `search_dir`,
  // with `threads` threads (none: the run reads each upload so, itself,
  // when it comes to it), for the member lists of `asks`, in the order
  // a probe asks for them: a list is read only when the ones before it
  // delivered nothing. `ctx` gives the member cap. An upload counts as
  // unchanged while it is the file its entry's stamp says: as `watch` (the
  // run's, begun before the stamps were taken) vouches for it, else by a
  // stat. The watch is the run's alone; null: a stat each time.
  ReadAhead(std::string search_dir, const std::vector<FileEntry>& files, std::size_t threads,
            std::vector<std::vector<std::string>> asks, const CommandContext& ctx,
            DirectoryWatch* watch);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // The run is at the upload named `name` (blank-padded or not); the ones
  // before it are let go of. The calls below are the run's alone.
  void Reach(std::string_view name);
  // Reach(name), then true when the upload was opened ahead and is still
  // the same file, unchanged: it can be opened, and needs no other look.
  bool Holds(std::string_view name);
  // True when the upload in hand was read ahead as the host name `bare` of
  // the search directory and is that same file, unchanged.
  bool Vouch(std::string_view bare);
  // The run is about to write into the upload in hand: nothing read ahead
  // of it serves any more.
  void Changing();
  // The size of the upload in hand named `name`, as the run's own look found
  // it unchanged in this turn, while nothing has been written into it since;
  // nullopt otherwise.
  std::optional<std::int64_t> SizeInHand(std::string_view name) const;
  // The scan of the upload in hand for `members`, read ahead from the file
  // `archive` (a host path) as `type` reads it, while it is unchanged.
  bool Take(ArchiveType type, const std::string& archive, const std::vector<std::string>& members,
            ScannedArchive& out);

 private:
  enum State : int { kQueued, kReading, kDone };
  // One upload of the window. Its state hands it over: whoever moves it
  // from queued to reading owns it until it is done; once done it is the
  // run's, until the run moves on and queues the upload a window later.
  // Each on its own cache lines: the threads fill the slots next to the
  // one the run is at.
  struct alignas(64) Slot {
    std::atomic<int> state{kDone};
    std::string name;  // DOS name, no padding
    bool opened = false;
    std::string host;  // the name it was opened by
    FileStamp stamp;   // of the file the directory pass saw
    std::int64_t size = 0;
    const ArchiveFormat* format = nullptr;
    std::vector<std::unique_ptr<ScannedArchive>> scans;  // by ask; null: not read
    std::vector<bool> served;                            // by ask: taken by its command
    bool checked = false;                                // unchanged, as a Vouch found it just now
    bool looked = false;  // the run has found it unchanged since it was read
  };

  void Work();
  void Read(Slot& slot) const;
  // True while the upload in hand is the file read ahead, unchanged.
  bool StillSame(Slot& slot) const;
  // True when the slot's upload is still the file its stamp says.
  bool Unchanged(const Slot& slot) const;
  // Queues files_[index] in its slot.
  void Queue(std::size_t index);
  // The slot of the upload in hand, read (here when no thread has begun
  // it); null when there is none.
  Slot* InHand();

  const std::string search_dir_;
  const std::vector<FileEntry>& files_;
  const std::vector<std::vector<std::string>> asks_;
  const CommandContext& ctx_;
  DirectoryWatch* const watch_;
  UniqueFd dir_;
  std::vector<Slot> slots_;  // files_[i] in slots_[i % size]
  const bool serving_;       // else every upload is left to its command
  // Apart, so that the threads taking uploads do not slow the run's moves.
  alignas(64) std::atomic<std::size_t> cursor_{0};   // the upload in hand
  alignas(64) std::atomic<std::size_t> claimed_{0};  // the next upload for a thread
  std::atomic<bool> stopping_{false};
  std::mutex room_mutex_;  // for the threads waiting for room in the window
  std::condition_variable room_;
  alignas(64) std::atomic<int> sleeping_{0};  // threads waiting for room
  std::vector<std::thread> threads_;
};

}  // namespace dz
