// The seam between the archive probe and whatever runs its archivers: "run
// this command line in this directory". The production runner is the
// built-in command interpreter (interpreter_runner.h); tests put a fake in
// its place to make a failing, hanging or oversized helper small and exact.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "finder/run_state.h"

namespace dz {

class DirectoryWatch;

class CommandRunner {
 public:
  // Takes a member an extraction hands over in memory instead of writing it:
  // (requested name, bytes, at most kMemberCap).
  using MemberSink = std::function<void(std::string_view name, std::string_view bytes)>;

  virtual ~CommandRunner() = default;

  // True when lines under `comspec` are served in this process: extracted
  // members then go to the sink, and nothing but an archive replaced whole
  // is written in the directory, so they may run in the search directory.
  virtual bool ServesInProcess(std::string_view comspec) = 0;

  // Runs `line` ("<COMSPEC> /C <tail>") with `directory` as the current
  // directory and waits for it; the current directory is the same again
  // afterwards. The result is the command's exit code (exit_code::kTimedOut
  // for one that was ended, kCannotEnter when `directory` could not be made
  // current and nothing ran).
  virtual int Run(std::string_view line, const std::string& directory, const MemberSink& take) = 0;
  // What the last Run's command said about how it ended, for the log's
  // reason: the first line of its standard error, else the last line of its
  // standard output; empty when it said nothing.
  virtual std::string LastError() const { return {}; }

  // Starts the decoding budget of one upload: the lines run from now on
  // share one TIMEOUT. A runner that keeps no budget ignores it.
  virtual void StartUpload() {}
  // The limit's words when the last line gave its archive up as too costly
  // to read (and forgets them); empty when it did not.
  virtual std::string TakeRefusal() { return {}; }
  // Lets `threads` threads read `files` ahead of the lines that extract the
  // member lists `asks` from them (see read_ahead.h), their changes told
  // by `watch` (may be null), until EndReadAhead; a runner that reads no
  // archive itself ignores it.
  virtual void StartReadAhead(const std::vector<FileEntry>& files, std::size_t threads,
                              std::vector<std::vector<std::string>> asks, DirectoryWatch* watch) {
    (void)files, (void)threads, (void)asks, (void)watch;
  }
  virtual void EndReadAhead() {}
  // The lines from now on are for the upload `name`, the next in `files`.
  virtual void Reach(std::string_view name) { (void)name; }
  // Reach(name); true when the upload was read ahead and is unchanged since.
  virtual bool Holds(std::string_view name) {
    (void)name;
    return false;
  }
  // The next line writes into the upload in hand.
  virtual void Changing() {}
  // The size of the upload `name` in hand as a look of this turn found it,
  // when nothing has been written into it since; nullopt when not known.
  virtual std::optional<std::int64_t> SizeInHand(std::string_view name) const {
    (void)name;
    return std::nullopt;
  }

  static constexpr int kCannotEnter = 126;
};

}  // namespace dz
