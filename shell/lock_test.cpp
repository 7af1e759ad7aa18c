#include "shell/lock_test.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string_view>

#include "rules/sqlite_db.h"
#include "services/dos/share.h"
#include "services/files/directory_lock.h"
#include "services/files/host_files.h"
#include "services/files/lock_reach.h"
#include "services/text/exit_codes.h"
#include "services/text/stop_request.h"

namespace dz {

namespace {

constexpr std::string_view kMarker = ".dizscout-locktest";
constexpr std::string_view kListing = ".dizscout-locktest.lst";
constexpr std::string_view kHolds = ".dizscout-locktest.hld";
constexpr std::string_view kRules = ".dizscout-locktest.db";
constexpr std::uint32_t kHeldRecord = 1;

void Say(const std::string& line) { std::cout << line << std::endl; }

std::string In(const std::string& dir, std::string_view name) { return JoinHostPath(dir, name); }

std::string Trimmed(std::string dir) {
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  return dir;
}

void SayWhereLocksStay(const std::string& dir) {
  const std::string because = LocksStayLocalBecause(dir);
  if (!because.empty()) Say("LOCKS ON " + dir + " DO NOT REACH OTHER MACHINES (" + because + ")");
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "this machine";
  return name;
}

// Until a key on the terminal, or a stop signal; without a terminal, a
// signal only.
void WaitForKeyOrSignal() {
  const bool terminal = ::isatty(STDIN_FILENO) == 1;
  termios saved{};
  if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
    termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  while (!StopRequested()) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, terminal ? 1 : 0, 200) > 0) {
      if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
      char key;
      if (::read(STDIN_FILENO, &key, 1) >= 0) break;
    }
  }
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}

struct Holdings {
  DirectoryLock directory;
  SharedFile listing;
  SharedFile holds;
  sqlite::Db rules;
};

Status TakeAll(const std::string& dir, Holdings& h) {
  if (Status s = DirectoryLock::Take(dir, h.directory); !s.ok()) return s;
  if (Status s = SharedFile::Create(In(dir, kListing), ShareMode::FromDosCode(0x22), &h.listing);
      !s.ok())
    return s;
  if (Status s = SharedFile::Create(In(dir, kHolds), ShareMode::FromDosCode(0x42), &h.holds);
      !s.ok())
    return s;
  if (Status s = h.holds.Hold(kHeldRecord); !s.ok()) return s;
  if (Status s = h.rules.Open(In(dir, kRules), true, 0); !s.ok()) return s;
  // A table, so the database is a real one; the open transaction keeps
  // SQLite's exclusive lock until the end.
  if (Status s = h.rules.Exec("CREATE TABLE IF NOT EXISTS SMART (PRIORITY INTEGER)"); !s.ok())
    return s;
  return h.rules.Exec("BEGIN EXCLUSIVE");
}

void RemoveTestFiles(const std::string& dir) {
  for (std::string_view name : {kMarker, kListing, kHolds, kRules}) ::unlink(In(dir, name).c_str());
  ::unlink((In(dir, kRules) + "-journal").c_str());
}

// The probe's verdict on one lock: refused as it must be, or why not.
struct Verdict {
  bool refused = false;
  std::string text;
};

Verdict FromStatus(const Status& s, int refusal) {
  if (s.code() == refusal) return {true, "REFUSED, AS IT MUST BE"};
  if (s.ok()) return {false, "GRANTED: THIS LOCK DOES NOT REACH THIS MACHINE"};
  return {false, "NOT TRIED: " + s.text()};
}

Verdict ProbeDirectoryLock(const std::string& dir) {
  // The holder's lock file itself, never made or removed here: a probe that
  // is granted the lock must not take the holder's file away.
  const std::string path = In(dir, kDirectoryLockName);
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return {false, "NOT TRIED: " + path + ": " + std::strerror(errno)};
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const int rc = ::fcntl(fd, F_OFD_SETLK, &lock);
  const int e = errno;
  ::close(fd);
  if (rc == 0) return FromStatus(Status::Ok(), err::kSharing);
  if (e == EAGAIN || e == EACCES)
    return FromStatus(Status::Error(err::kSharing, ""), err::kSharing);
  return {false, std::string("NOT TRIED: ") + std::strerror(e)};
}

Verdict ProbeListing(const std::string& dir) {
  SharedFile f;
  return FromStatus(SharedFile::Open(In(dir, kListing), ShareMode::FromDosCode(0x42), &f),
                    err::kSharing);
}

Verdict ProbeRecordHold(const std::string& dir) {
  SharedFile f;
  Status s = SharedFile::Open(In(dir, kHolds), ShareMode::FromDosCode(0x42), &f);
  if (!s.ok()) return {false, "NOT TRIED: " + s.text()};
  return FromStatus(f.Hold(kHeldRecord), err::kRecordHeld);
}

Verdict ProbeRuleFile(const std::string& dir) {
  sqlite::Db db;
  Status s = db.Open(In(dir, kRules), false, 0);
  if (!s.ok()) return {false, "NOT TRIED: " + s.text()};
  s = db.Exec("BEGIN IMMEDIATE");
  if (s.ok()) (void)db.Exec("ROLLBACK");
  return FromStatus(s, err::kBusy);
}

}  // namespace

int HoldLocksForTest(const std::string& given) {
  const std::string dir = Trimmed(given);
  Holdings held;
  Status s = TakeAll(dir, held);
  if (s.code() == err::kSharing && !held.directory.held()) {
    Say("LOCK TEST: " + dir + " IS IN USE BY A RUN OR ANOTHER LOCK TEST");
    return kExitInUse;
  }
  if (!s.ok()) {
    Say("LOCK TEST: THE LOCKS CANNOT BE TAKEN IN " + dir + ": " + s.text());
    if (held.directory.held()) RemoveTestFiles(dir);
    return kExitNotStarted;
  }
  {
    std::ofstream marker(In(dir, kMarker), std::ios::trunc);
    marker << HostName() << ", process " << ::getpid() << "\n";
  }
  Say("LOCK TEST OF " + dir + ": HOLDING THE DIRECTORY LOCK, A LISTING'S SHARE MODE,");
  Say("A RULE FILE RECORD HOLD AND A RULE FILE WRITE LOCK ON " + HostName());
  SayWhereLocksStay(dir);
  Say("ON THE OTHER MACHINE RUN: dizscout --lock-test " + dir + " --probe");
  Say(::isatty(STDIN_FILENO) == 1 ? "PRESS A KEY TO LET GO" : "SEND SIGTERM TO LET GO");
  WaitForKeyOrSignal();
  ::unlink(In(dir, kMarker).c_str());
  (void)held.rules.Exec("ROLLBACK");
  held.rules.Close();
  held.holds.Close();
  held.listing.Close();
  held.directory.Release();
  RemoveTestFiles(dir);
  Say("LOCK TEST: LET GO");
  return kExitDone;
}

int ProbeLocksForTest(const std::string& given) {
  const std::string dir = Trimmed(given);
  std::ifstream marker(In(dir, kMarker));
  std::string holder;
  if (!marker || !std::getline(marker, holder)) {
    Say("LOCK TEST: NO LOCK TEST HOLDS " + dir + "; START dizscout --lock-test " + dir +
        " ON THE OTHER MACHINE FIRST");
    return kExitNotStarted;
  }
  Say("LOCK TEST OF " + dir + ": PROBING THE LOCKS HELD BY " + holder + " FROM " + HostName());
  SayWhereLocksStay(dir);
  const struct {
    const char* what;
    Verdict (*probe)(const std::string&);
  } locks[] = {
      {"DIRECTORY LOCK OF A RUN", ProbeDirectoryLock},
      {"SHARE MODE OF A LISTING", ProbeListing},
      {"RECORD HOLD OF THE RULE FILE", ProbeRecordHold},
      {"WRITE LOCK OF THE RULE FILE", ProbeRuleFile},
  };
  int not_refused = 0;
  for (const auto& lock : locks) {
    Verdict v = lock.probe(dir);
    if (!v.refused) ++not_refused;
    Say(std::string(lock.what) + ": " + v.text);
  }
  if (not_refused == 0) {
    Say("LOCK TEST: EVERY LOCK WAS REFUSED: STATIONS ON THESE MACHINES CAN SHARE " + dir);
    return kExitDone;
  }
  Say("LOCK TEST: " + std::to_string(not_refused) + " OF " + std::to_string(std::size(locks)) +
      " LOCKS NOT REFUSED: STATIONS ON THESE MACHINES MUST NOT SHARE " + dir +
      " (OR THE HOLDER HAS ENDED)");
  return kExitNotAllDone;
}

}  // namespace dz
