// Faults a board event meets, each run through the real program in batch
// mode over real directories: the exit code a scheduler sees, the log line
// that says why, and that nothing was lost: every upload is in exactly one
// place, every file whose work was done is listed exactly once (one not done
// at most once), and each entry gives the file's size as it stands.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "rules/rule_file.h"
#include "services/text/fixed_text.h"
#include "tests/rules/rule_test_support.h"
#include "tests/testing/archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::ReadFile;
using testing::ReadLines;
using testing::RunProgram;
using testing::TempDir;
using testing::WriteFile;

constexpr uid_t kNobody = 65534;

// One board: the launch directory with DIZSCOUT.INI and SMARTDIR, the
// uploads in UP, a rule area GAMES with its listing, the export listing.
struct Scene {
  TempDir root;
  fs::path up = root / "UP";
  fs::path games = root / "GAMES";
  fs::path games_listing = root / "GAMES.DIR";
  std::string export_listing = (root / "FILES.DIR").string();
  std::vector<std::string> ini = {"S=NO"};  // words after D, I and E
  bool write_ini = true;
  bool with_export = true;
  std::vector<std::string> env;
  // Run as an ordinary user when the test runs as the superuser, whom
  // permission bits do not stop; the tree is then that user's.
  bool unprivileged = false;

  Scene() {
    fs::create_directory(up);
    fs::create_directory(games);
  }
  void Zip(const std::string& name, const std::string& diz) {
    testing::MakeZip(up / name, {{"FILE_ID.DIZ", diz + "\r\n"}, {"PROG.EXE", "MZ program"}});
  }
  void Upload(const std::string& name, const std::string& bytes) { WriteFile(up / name, bytes); }
  void Capture(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string text;
    for (const auto& [name, description] : entries)
      text += Fit(name, 12) + "    12345  01-01-93  " + description + "\r\n";
    WriteFile(root / "CAPTURE.TXT", text);
  }
  // The rule that moves every file described with GAME into GAMES.
  void GameRule() {
    ini.front() = "S=YES";  // the first S counts
    RuleFile rules((root / "SMARTDIR").string(), "SMARTDIR");
    ASSERT_TRUE(rules.Create().ok());
    ASSERT_TRUE(rules.Open(RuleFile::kShared).ok());
    rules.record() = testing::Rule(1, "GAME", "", games_listing.string(), games.string() + "/");
    ASSERT_TRUE(rules.Add().ok());
  }
  // Hands the tree to an ordinary user when the test runs as the superuser.
  void GiveToUser() {
    unprivileged = true;
    if (::geteuid() != 0) return;
    (void)!::lchown(root.path().c_str(), kNobody, kNobody);
    for (const auto& e : fs::recursive_directory_iterator(root.path()))
      (void)!::lchown(e.path().c_str(), kNobody, kNobody);
  }
  void WriteSettings() {
    if (!write_ini) return;
    std::string text = "D=" + up.string() + "\r\nI=" + (root / "CAPTURE.TXT").string() + "\r\n";
    if (with_export) text += "E=" + export_listing + "\r\n";
    for (const std::string& word : ini) text += word + "\r\n";
    WriteFile(root / "DIZSCOUT.INI", text);
  }
};

// One fault: how the board is arranged, and what the run must show.
struct Fault {
  const char* what;
  // Before the run (in a child with a mount namespace of its own); "" or
  // "SKIP: why" when this machine cannot make the fault.
  std::function<std::string(Scene&)> arrange;
  int exit_code;
  std::vector<std::string> lines;  // each begins a line of the log or the report
  std::vector<std::string> once;   // each begins exactly one line
  std::set<std::string> not_done;  // the files named NOT DONE ("*": some, not all)
  // After the checks, what the temporary directory cannot undo itself.
  std::function<void(Scene&)> settle = [](Scene&) {};
};

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

std::string Mount(const fs::path& at, const std::string& options) {
  if (::mount("dztest", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
    return "SKIP: cannot mount a tmpfs here";
  return "";
}

// Fills the file system of `dir` up with a file the finder never lists.
void FillUp(const fs::path& dir) {
  std::ofstream filler(dir / "FILL.$$$", std::ios::binary);
  const std::string block(4096, 'f');
  while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) filler.flush();
}

std::string Shell(const std::string& command) {
  return std::system(command.c_str()) == 0 ? "" : "SKIP: " + command + " failed here";
}

// Every upload in exactly one place; every entry well formed, with the
// size the file has now; each file whose work was done listed once, each
// not done at most once (none at all when nothing was started).
std::string CheckNothingLost(Scene& s, const std::vector<std::string>& uploads,
                             const std::set<std::string>& not_done, bool started) {
  std::string failures;
  std::map<std::string, int> listed;
  std::map<std::string, std::int64_t> sizes;
  for (const std::string& u : uploads) {
    const int places = fs::exists(s.up / u) + fs::exists(s.games / u);
    if (places != 1) failures += u + " is in " + std::to_string(places) + " places; ";
    const fs::path where = fs::exists(s.up / u) ? s.up / u : s.games / u;
    if (places == 1) sizes[u] = static_cast<std::int64_t>(fs::file_size(where));
  }
  for (const fs::path& listing : {fs::path(s.export_listing), s.games_listing}) {
    if (!fs::exists(listing)) continue;
    const std::string bytes = ReadFile(listing);
    if (!bytes.empty() && !bytes.ends_with("\r\n") && !bytes.ends_with("\r\n\x1a"))
      failures += listing.string() + " ends in part of a line; ";
    for (const std::string& line : ReadLines(listing)) {
      if (line.starts_with(std::string(31, ' ') + "| ")) continue;
      const std::string name(TrimRight(line.substr(0, 12)));
      if (name == "OLD.ZIP") continue;  // the listing's own older entry
      ++listed[name];
      if (line.size() < 34 || line.substr(21, 2) != "  ") {
        failures += "not a whole entry: " + line + "; ";
        continue;
      }
      const std::int64_t size = std::stoll(line.substr(12, 9));
      if (sizes.count(name) && sizes[name] != size)
        failures += name + " listed with " + std::to_string(size) + " bytes, has " +
                    std::to_string(sizes[name]) + "; ";
    }
  }
  for (const std::string& u : uploads) {
    const int n = listed[u];
    const bool done = started && !not_done.count(u);
    if (done ? n != 1 : n > (started ? 1 : 0))
      failures += u + " listed " + std::to_string(n) + " times; ";
  }
  return failures;
}

std::string RunFault(const Fault& f) {
  Scene s;
  // Mounts made for a fault stay in this child.
  if (::unshare(CLONE_NEWNS) == 0)
    (void)::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  if (std::string why = f.arrange(s); !why.empty()) return why;
  s.WriteSettings();
  std::vector<std::string> uploads;
  for (const std::string& name : Names(s.up))
    if (!name.ends_with("$$$")) uploads.push_back(name);

  std::vector<std::string> argv = {testing::BuiltProgram("dizscout")};
  if (s.unprivileged && ::geteuid() == 0) {
    if (::access("/usr/bin/setpriv", X_OK) != 0) return "SKIP: no setpriv to run as another user";
    argv.insert(argv.begin(),
                {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  }
  const ProgramResult r = RunProgram(argv, s.root.str(), s.env);
  std::string failures;
  if (r.exit_code != f.exit_code) failures += "exit code " + std::to_string(r.exit_code) + "; ";
  std::vector<std::string> lines = LinesOf(r.out);
  for (const std::string& l : LinesOf(r.err)) lines.push_back(l);
  const auto count = [&](const std::string& prefix) {
    int n = 0;
    for (const std::string& l : lines) n += l.starts_with(prefix);
    return n;
  };
  for (const std::string& prefix : f.lines)
    if (count(prefix) == 0) failures += "no line " + prefix + "; ";
  for (const std::string& prefix : f.once)
    if (count(prefix) != 1) failures += std::to_string(count(prefix)) + " lines " + prefix + "; ";

  std::set<std::string> named;
  for (const std::string& l : LinesOf(r.out)) {
    if (!l.starts_with("NOT DONE: ")) continue;
    const std::string rest = l.substr(10);
    named.insert(rest.substr(0, rest.find(':')));
  }
  const bool some = f.not_done.count("*") > 0;
  if (some ? named.empty() || named.size() == uploads.size() : named != f.not_done) {
    failures += "named not done:";
    for (const std::string& n : named) failures += " " + n;
    failures += "; ";
  }
  const bool started = f.exit_code == 0 || f.exit_code == 3 || f.exit_code == 4;
  if (started) {
    const std::vector<std::string> out = LinesOf(r.out);
    const std::string tail = " " + std::to_string(named.size()) + " NOT DONE";
    if (out.empty() || !out.back().starts_with("DONE: ") || !out.back().ends_with(tail))
      failures += "no closing line; ";
  }
  failures += CheckNothingLost(s, uploads, named, started);
  f.settle(s);
  if (!failures.empty()) failures += "\n" + r.out + r.err;
  return failures;
}

void RunFaults(const std::vector<Fault>& faults) {
  std::string skipped;
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.what);
    const std::string result = testing::InChild([&] { return RunFault(f); });
    if (result.starts_with("SKIP: ")) {
      skipped += std::string(f.what) + ": " + result.substr(6) + "; ";
      continue;
    }
    EXPECT_EQ(result, "");
  }
  if (!skipped.empty()) GTEST_SKIP() << "not made on this machine: " << skipped;
}

const std::string kGame = "A great game for everyone";

// Faults any user can make (the superuser's runs drop to an ordinary user
// where permissions must bind).
TEST(FaultExits, EachFaultEndsWithItsCodeAndItsLineAndLosesNothing) {
  const std::vector<Fault> faults = {
      {"batch start without DIZSCOUT.INI (a scheduler starts in $HOME)",
       [](Scene& s) {
         s.write_ini = false;
         s.Zip("GAME.ZIP", kGame);
         return std::string();
       },
       2,
       {"SYNTAX:"},
       {},
       {}},
      {"DIZSCOUT.INI without E",
       [](Scene& s) {
         s.with_export = false;
         s.Zip("GAME.ZIP", kGame);
         return std::string();
       },
       2,
       {"SYNTAX:", "DIZSCOUT.INI lacks E= (export to)."},
       {},
       {}},
      {"the export listing's directory is missing",
       [](Scene& s) {
         s.export_listing = (s.root / "NOPE" / "FILES.DIR").string();
         s.Zip("GAME.ZIP", kGame);
         s.Upload("NOTE.TXT", "notes");
         return std::string();
       },
       4,
       {"EXPORT LISTING NOT OPENED: ", "Error: 3 - Path not found: "},
       {},
       {"GAME.ZIP", "NOTE.TXT"}},
      {"the export listing's directory is read-only",
       [](Scene& s) {
         fs::create_directory(s.root / "RO");
         s.export_listing = (s.root / "RO" / "FILES.DIR").string();
         s.Zip("GAME.ZIP", kGame);
         s.GiveToUser();
         fs::permissions(s.root / "RO", fs::perms::owner_read | fs::perms::owner_exec);
         return std::string();
       },
       4,
       {"EXPORT LISTING NOT OPENED: "},
       {},
       {"GAME.ZIP"}},
      {"the export listing is read-only",
       [](Scene& s) {
         WriteFile(s.export_listing, "OLD.ZIP             1  01-01-94  Kept\r\n");
         s.Zip("GAME.ZIP", kGame);
         s.GiveToUser();
         fs::permissions(s.export_listing, fs::perms::owner_read);
         return std::string();
       },
       4,
       {"EXPORT LISTING NOT OPENED: "},
       {},
       {"GAME.ZIP"}},
      {"SMARTDIR is read-only",
       [](Scene& s) {
         s.GameRule();
         s.Zip("GAME.ZIP", kGame);
         s.GiveToUser();
         fs::permissions(s.root / "SMARTDIR", fs::perms::owner_read);
         return std::string();
       },
       90,
       {"Cause: File could not be opened", "Error: 5 - "},
       {},
       {}},
      {"SMARTDIR is damaged",
       [](Scene& s) {
         s.GameRule();
         s.Zip("GAME.ZIP", kGame);
         const std::string rules = (s.root / "SMARTDIR").string();
         if (testing::RawSql(rules, "PRAGMA auto_vacuum = FULL; VACUUM") != "")
           return std::string("could not damage SMARTDIR");
         std::fstream io(rules, std::ios::in | std::ios::out | std::ios::binary);
         io.seekp(52);
         const char root_page[4] = {0, 0, 0, 9};
         io.write(root_page, 4);
         return std::string();
       },
       90,
       {"Error: 90 - The rule file is damaged: "},
       {},
       {}},
      {"COMSPEC names a POSIX shell",
       [](Scene& s) {
         s.env = {"COMSPEC=/bin/sh"};
         s.Zip("GAME.ZIP", kGame);
         s.Zip("OTHER.ZIP", "Other things");
         s.Upload("NOTE.TXT", "notes");
         return std::string();
       },
       4,
       {},
       {"COMSPEC /bin/sh CANNOT RUN THE ARCHIVER COMMANDS: /bin/sh /C PKUNZIP "},
       {"GAME.ZIP", "OTHER.ZIP"}},
      {"COMSPEC names a shell that says why in two writes",
       [](Scene& s) {
         // Its first line of errors comes in two pieces, the second only
         // once the first has surely been read.
         s.env = {"COMSPEC=" + testing::WriteScript(s.root / "SLOWSH",
                                                    "printf 'sh: 0: ' >&2\nsleep 0.3\n"
                                                    "echo \"cannot open $1: No such file\" >&2\n"
                                                    "exit 2\n")};
         s.Zip("GAME.ZIP", kGame);
         s.Upload("NOTE.TXT", "notes");
         return std::string();
       },
       4,
       {},
       {"COMSPEC "},
       {"GAME.ZIP"}},
      {"COMSPEC names a program that ends with 126",
       [](Scene& s) {
         s.env = {"COMSPEC=" + testing::WriteScript(s.root / "NOEXEC", "exit 126\n")};
         s.Zip("GAME.ZIP", kGame);
         s.Upload("NOTE.TXT", "notes");
         return std::string();
       },
       4,
       {},
       {"COMSPEC "},
       {"GAME.ZIP"}},
      {"an upload nobody may read",
       [](Scene& s) {
         s.Zip("GAME.ZIP", kGame);
         s.Upload("NOTE.TXT", "notes");
         s.GiveToUser();
         fs::permissions(s.up / "GAME.ZIP", fs::perms::none);
         return std::string();
       },
       4,
       {"CANNOT READ GAME.ZIP: Permission denied", "NOT DONE: GAME.ZIP: CANNOT READ GAME.ZIP: "},
       {},
       {"GAME.ZIP"},
       [](Scene& s) { fs::permissions(s.up / "GAME.ZIP", fs::perms::owner_all); }},
      {"a move out of a read-only search directory",
       [](Scene& s) {
         s.GameRule();
         s.Zip("GAME.ZIP", kGame);
         s.GiveToUser();
         fs::permissions(s.up, fs::perms::owner_read | fs::perms::owner_exec);
         return std::string();
       },
       4,
       {"NOT MOVED TO "},
       {},
       {"GAME.ZIP"},
       [](Scene& s) { fs::permissions(s.up, fs::perms::owner_all); }},
      {"MSG names a file that is not there",
       [](Scene& s) {
         s.ini.push_back("MSG=" + (s.root / "ADVERT.TXT").string());
         s.Zip("GAME.ZIP", kGame);
         return std::string();
       },
       4,
       {"MESSAGE FILE NOT ADDED TO GAME.ZIP: the message file "},
       {},
       {"GAME.ZIP"}},
      {"the message file goes in first: the entry gives the size with it",
       [](Scene& s) {
         WriteFile(s.root / "ADVERT.TXT", "Uploaded to the Example BBS\r\n");
         s.ini.push_back("MSG=" + (s.root / "ADVERT.TXT").string());
         s.Zip("GAME.ZIP", kGame);
         return std::string();
       },
       0,
       {"DONE: 1 FILES, 1 DESCRIBED, 0 NOT FOUND, 0 MOVED, 0 NOT DONE"},
       {},
       {}},
  };
  RunFaults(faults);
}

// Faults only the superuser can make: full disks on small tmpfs mounts,
// read-only mounts, another user's sticky directory, an immutable upload.
TEST(FaultExits, FullDisksAndReadOnlyMountsEndWithCode4AndLoseNothing) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounts and immutable files need the superuser";
  const std::vector<Fault> faults = {
      {"the export listing's disk fills up",
       [](Scene& s) {
         const fs::path full = s.root / "FULL";
         fs::create_directory(full);
         if (std::string why = Mount(full, "size=16k"); !why.empty()) return why;
         s.export_listing = (full / "FILES.DIR").string();
         WriteFile(full / "FILL.$$$", std::string(12 * 1024, 'f'));
         s.ini.push_back("NODIZ=YES");
         for (int i = 0; i < 100; ++i) s.Upload("F" + std::to_string(100 + i) + ".TXT", "x");
         return std::string();
       },
       4,
       {"ENTRY FOR "},
       {},
       {"*"}},
      {"the search directory's disk is full: no message file goes in",
       [](Scene& s) {
         if (std::string why = Mount(s.up, "size=256k"); !why.empty()) return why;
         WriteFile(s.root / "ADVERT.TXT", std::string(2000, 'a') + "\r\n");
         s.ini.push_back("MSG=" + (s.root / "ADVERT.TXT").string());
         for (const char* name : {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP"}) s.Zip(name, kGame);
         FillUp(s.up);
         return std::string();
       },
       4,
       {"MESSAGE FILE NOT ADDED TO A.ZIP: ", "MESSAGE FILE NOT ADDED TO D.ZIP: ",
        "NOT DONE: B.ZIP: MESSAGE FILE NOT ADDED TO B.ZIP: "},
       {},
       {"A.ZIP", "B.ZIP", "C.ZIP", "D.ZIP"}},
      {"a move out of a read-only mount",
       [](Scene& s) {
         s.GameRule();
         s.Zip("GAME.ZIP", kGame);
         if (::mount(s.up.c_str(), s.up.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
             ::mount(nullptr, s.up.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                 0)
           return std::string("SKIP: cannot make a read-only bind mount");
         return std::string();
       },
       4,
       {"NOT MOVED TO "},
       {},
       {"GAME.ZIP"}},
      {"a move out of another user's sticky directory",
       [](Scene& s) {
         s.GameRule();
         s.Zip("GAME.ZIP", kGame);
         s.GiveToUser();
         (void)!::lchown(s.up.c_str(), 0, 0);
         (void)!::lchown((s.up / "GAME.ZIP").c_str(), 0, 0);
         fs::permissions(s.up, fs::perms::all | fs::perms::sticky_bit);
         return std::string();
       },
       4,
       {"NOT MOVED TO "},
       {},
       {"GAME.ZIP"}},
      {"an upload that cannot be removed after its copy",
       [](Scene& s) {
         s.GameRule();
         s.Zip("GAME.ZIP", kGame);
         return Shell("chattr +i " + (s.up / "GAME.ZIP").string() + " 2>/dev/null");
       },
       4,
       {"GAME.ZIP NOT REMOVED AFTER ITS MOVE: "},
       {},
       {"GAME.ZIP"},
       [](Scene& s) { (void)Shell("chattr -i " + (s.up / "GAME.ZIP").string()); }},
  };
  RunFaults(faults);
}

}  // namespace
}  // namespace dz
