#include "shell/usage.h"

namespace dz {

namespace {

constexpr const char* kUsage = R"(Usage:
  dizscout                 batch run: describe the files of the search directory
                           with the settings of DIZSCOUT.INI
  dizscout INT=YES         interactive set-up screen (also: dizscout INT)
  dizscout --help | -h | /?   this text
  dizscout --version       the version
  dizscout --lock-test DIR          hold the program's locks in DIR until a key
                                    (or SIGTERM), for a probe from another machine
  dizscout --lock-test DIR --probe  on another machine sharing DIR: try each
                                    lock; exit 0 when every one is refused, as it
                                    must be, 4 when one is not, 2 with no holder

Options (beside the command words; any other word beginning with "-" is
refused and nothing is done; "--" ends the options):
  --config FILE            read FILE instead of looking for DIZSCOUT.INI
  --log FILE               append the log to FILE as well
  --timestamps             the date and time before every line of the log
  --dry-run                make every decision of the run and tell it (the
                           entries as the listings would get them, the moves,
                           what would go into archives); change no file
  --report FILE            write FILE at the end: one JSON object per upload
                           and one for the run (JSON Lines)
Command words NAME=value of the settings words below (dizscout D=/srv/up)
take precedence over DIZSCOUT.INI: the command line first, then the settings
file, then the defaults.

Settings words of DIZSCOUT.INI (lines NAME=value):
  D=dir       directory to search (the uploads)
  I=file      captured text file or mask (CR*.TXT) to search for descriptions
  E=file      upload listing that receives the entries
  S=YES|NO    smart directory redirection by the rules of SMARTDIR
  R=YES|NO    describe placeholder entries ("** ...") again
  DIZ=Y       put FILE_NFO.DIZ into archives described from captured text
  MSG=file    add this file to every archive probed
  SPEC=text   extra last line of FILE_NFO.DIZ
  LIMIT=n     at most n description lines (0 = no limit)
  FILTER=OFF  keep graphics characters and tag strings
  GONE=a~b    words to strip from descriptions
  SKIPEXT=Y   match captured names without their extension
  README=YES  describe archives from README members when nothing else does
  NODIZ=YES   do not look into archives
  TIMEOUT=n   seconds an archiver may run (60)
  DRIVE_C=/dir  host directory of drive C: (also DRIVE_D ...); C: is / by default
Command words or environment: COMSPEC, MSG, DEBUG=1 (report \DEBUGNFO.TXT).

SIGTERM, SIGINT and SIGHUP stop a run after the file in hand (exit code 3).
A run logs "LOCKS ON <dir> DO NOT REACH OTHER MACHINES" for each directory whose
file system keeps locks on this machine (sshfs and most FUSE, NFS nolock or
local_lock, SMB nobrl): stations on several machines must not share it.

Exit codes:
   0  everything asked was done (files without a description count as done)
   1  ended by the operator in a stop dialog
   2  nothing was started: settings missing or refused, the syntax screen, an
      unknown option, no usable terminal, a search directory that cannot be
      entered
   3  interrupted (stop request or signal); every finished entry is written
   4  the run ended but some work was not done: an entry not written, a
      message file or FILE_NFO.DIZ not added, a move not finished, an upload
      that could not be read, a listing or the command interpreter that could
      not be used (each named in a NOT DONE line above the closing line)
  32  another station holds the search directory, the export listing or the
      rule file
  46  the rule file's key index is invalid and could not be rebuilt
  47  SMARTDIR is not a rule file (record layout mismatch)
  90  the rule file is damaged, or cannot be read, written or created

DIZSCOUT.INI is looked for in the current directory, then beside the program.
The rule file SMARTDIR is kept in the directory the program is started in.
See DIZSCOUT.DOC for the whole manual.
)";

}  // namespace

std::optional<LockTestWords> LockTestAsked(const std::vector<std::string>& args) {
  if (args.empty() || args.front() != "--lock-test") return std::nullopt;
  LockTestWords words;
  words.valid = (args.size() == 2 || (args.size() == 3 && args[2] == "--probe")) &&
                !args[1].empty() && !args[1].starts_with("--");
  if (words.valid) {
    words.dir = args[1];
    words.probe = args.size() == 3;
  }
  return words;
}

std::string UsageText() { return kUsage; }

std::optional<std::string> OwnWordAnswer(const std::vector<std::string>& args) {
  if (args.empty()) return std::nullopt;
  if (args.front() == "/?") return std::string(kUsage);
  // Among the options, wherever they stand.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return std::string(kUsage);
    if (arg == "--version") return std::string("dizscout " DZ_VERSION "\n");
  }
  return std::nullopt;
}

}  // namespace dz
