// The interpreter as the finder uses it: whole "<COMSPEC> /C ..." lines, the
// choice between running in-process and spawning COMSPEC, other commands
// from PATH, hostile names, hanging helpers, and the dizscout-command program.
#include "services/command/interpreter.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/testing/archive_fixtures.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::ReadLines;
using testing::WriteFile;

const std::string kDiz = "FOO 1.0 - a test upload\r\n";

class InterpreterTest : public ::testing::Test {
 protected:
  InterpreterTest()
      : search_(root_ / "search"), bin_(root_ / "bin"), saved_path_(std::getenv("PATH")) {
    fs::create_directories(search_);
    fs::create_directories(bin_);
    cwd_.emplace(search_);
    ctx_.output = [this](int, std::string_view text) { output_ += text; };
    ctx_.builtin_path = testing::BuiltProgram("dizscout-command");
    ctx_.comspec_fallback = [this](std::string_view comspec) { notices_.emplace_back(comspec); };
    setenv("PATH", (bin_.string() + ":" + saved_path_).c_str(), 1);
  }
  ~InterpreterTest() override { setenv("PATH", saved_path_.c_str(), 1); }

  // An executable script in the test's own directory on PATH.
  fs::path Script(const std::string& name, const std::string& body) {
    fs::path p = bin_ / name;
    testing::WriteScript(p, body);
    return p;
  }

  testing::TempDir root_;
  fs::path search_, bin_;
  std::string saved_path_;
  std::optional<testing::CurrentDir> cwd_;
  CommandContext ctx_;
  std::string output_;
  std::vector<std::string> notices_;
};

TEST_F(InterpreterTest, ServesCommandComAndMissingInterpretersBuiltInSayingSoOnce) {
  testing::MakeZip(search_ / "FOO.ZIP", {{"FILE_ID.DIZ", kDiz}});
  CommandInterpreter interpreter(ctx_);
  for (std::string comspec :
       {"C:\\COMMAND.COM", "c:\\dos\\command.com", "C:\\NOSUCH\\SHELL.EXE", ""}) {
    for (int round = 0; round < 2; ++round) {
      fs::remove(search_ / "FILE_ID.DIZ");
      EXPECT_EQ(interpreter.RunProgramLine(comspec + " /C PKUNZIP FOO.ZIP FILE_ID.DIZ /O > NUL"), 0)
          << comspec << output_;
      EXPECT_EQ(ReadFile(search_ / "FILE_ID.DIZ"), kDiz) << comspec;
    }
  }
  EXPECT_EQ(notices_, (std::vector<std::string>{"C:\\COMMAND.COM", "c:\\dos\\command.com",
                                                "C:\\NOSUCH\\SHELL.EXE", ""}));
}

TEST_F(InterpreterTest, RunsInProcessWhenComspecIsThisInterpreter) {
  testing::MakeZip(search_ / "FOO.ZIP", {{"FILE_ID.DIZ", kDiz}});
  std::string taken;
  // Only a run in this process can hand the member over.
  ctx_.take_member = [&](std::string_view, std::string_view bytes) {
    taken = bytes;
    return true;
  };
  EXPECT_EQ(RunCommandLine(ctx_.builtin_path + " /C PKUNZIP FOO.ZIP FILE_ID.DIZ /O > NUL", ctx_),
            0);
  EXPECT_EQ(taken, kDiz);
  EXPECT_TRUE(notices_.empty());
  EXPECT_FALSE(fs::exists(search_ / "FILE_ID.DIZ"));
}

TEST_F(InterpreterTest, SpawnsAnyOtherComspecWithSlashCAndTheWords) {
  fs::path comspec =
      Script("othershell", "for a in \"$@\"; do printf '%s\\r\\n' \"$a\"; done > ARGS.TXT\n");
  std::string name = "&$'()%^`.ZIP";
  EXPECT_EQ(
      RunCommandLine(
          comspec.string() + " /C PKUNZIP " + QuoteArgument(name) + " FILE_ID.DIZ /O > NUL", ctx_),
      0);
  EXPECT_EQ(ReadLines(search_ / "ARGS.TXT"),
            (std::vector<std::string>{"/C", "PKUNZIP", name, "FILE_ID.DIZ", "/O", ">", "NUL"}));
  EXPECT_TRUE(notices_.empty());
}

TEST_F(InterpreterTest, ACopyOfTheInterpreterAndTheProgramGiveTheSameResultAsInProcess) {
  fs::copy_file(ctx_.builtin_path, bin_ / "COMMAND2");
  fs::permissions(bin_ / "COMMAND2", fs::perms::owner_all);
  WriteFile(root_ / "AD.TXT", "advert\r\n");
  const std::string lines[] = {
      " /C PKUNZIP FOO.ZIP FILE_ID.DIZ /O > NUL",
      " /C PKZIP FOO.ZIP DUMMY$$.$$$ " + (root_ / "AD.TXT").string(),
  };
  std::vector<std::string> results;
  for (std::string comspec : {ctx_.builtin_path, (bin_ / "COMMAND2").string()}) {
    testing::MakeZip(search_ / "FOO.ZIP", {{"file_id.diz", kDiz}});
    for (const auto& line : lines) EXPECT_EQ(RunCommandLine(comspec + line, ctx_), 0) << comspec;
    results.push_back(ReadFile(search_ / "FILE_ID.DIZ"));
    fs::remove(search_ / "FILE_ID.DIZ");
    EXPECT_EQ(RunCommandLine(comspec + " /C PKUNZIP FOO.ZIP AD.TXT /O > NUL", ctx_), 0);
    results.push_back(ReadFile(search_ / "AD.TXT"));
    fs::remove(search_ / "AD.TXT");
  }
  // The program itself, its arguments as the host split them.
  testing::MakeZip(search_ / "FOO.ZIP", {{"file_id.diz", kDiz}});
  testing::ProgramResult r = testing::RunProgram(
      {ctx_.builtin_path, "/C", "PKUNZIP", "FOO.ZIP", "FILE_ID.DIZ", "/O", ">", "NUL"},
      search_.string());
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  results.push_back(ReadFile(search_ / "FILE_ID.DIZ"));
  results.push_back(ReadFile(search_ / "FILE_ID.DIZ"));  // keeps the table square
  EXPECT_EQ(results,
            (std::vector<std::string>{kDiz, "advert\r\n", kDiz, "advert\r\n", kDiz, kDiz}));
  EXPECT_TRUE(notices_.empty());
}

TEST_F(InterpreterTest, HostileNamesRunAndCreateNothingElse) {
  // Whatever a shell would make of these names, it would run PWN.
  Script("PWN", "touch \"$HOME_DIR/PWNED\"\n");
  Script("pwn", "touch \"$HOME_DIR/PWNED\"\n");
  setenv("HOME_DIR", root_.str().c_str(), 1);
  const std::string names[] = {"&$'()%^`.ZIP", "`PWN`.ZIP",   "$(PWN).ZIP", "A&PWN.ZIP",
                               "%PWN%.ZIP",    "'(PWN)'.ZIP", "A^&PWN.ZIP", "A;PWN.ZIP",
                               "A|PWN.ZIP",    "A>PWN.ZIP"};
  // Through this interpreter, and through a real shell named as COMSPEC.
  for (std::string comspec : {std::string("C:\\COMMAND.COM"), std::string("/bin/sh")}) {
    for (const auto& name : names) {
      SCOPED_TRACE(comspec + " " + name);
      testing::MakeZip(search_ / name, {{"FILE_ID.DIZ", kDiz}});
      WriteFile(search_ / "AD&PWN.TXT", "ad");
      RunCommandLine(
          comspec + " /C PKUNZIP " + QuoteArgument(name + "   ") + " FILE_ID.DIZ /O > NUL", ctx_);
      RunCommandLine(comspec + " /C PKZIP " + QuoteArgument(name) + " DUMMY$$.$$$ " +
                         QuoteArgument("AD&PWN.TXT"),
                     ctx_);
      std::vector<std::string> expect = {"AD&PWN.TXT", name};
      if (comspec != "/bin/sh") expect = {"AD&PWN.TXT", "FILE_ID.DIZ", name};
      std::sort(expect.begin(), expect.end());
      EXPECT_EQ(testing::ListTree(search_), expect);
      EXPECT_FALSE(fs::exists(root_ / "PWNED"));
      fs::remove(search_ / name);
      fs::remove(search_ / "FILE_ID.DIZ");
    }
  }
}

TEST_F(InterpreterTest, RunsOtherCommandsFromPathWithAnArgumentVector) {
  Script("showargs",
         "for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; echo oops >&2; exit 3\n");
  CommandInterpreter interpreter(ctx_);
  EXPECT_EQ(interpreter.RunTail("SHOWARGS a \"b c\" \"$HOME\" & > OUT.TXT"), 3);
  EXPECT_EQ(ReadFile(search_ / "OUT.TXT"), "[a][b c][$HOME][&]\n");
  EXPECT_EQ(output_, "oops\n");
  EXPECT_EQ(interpreter.RunTail("NOSUCHCOMMAND x"), exit_code::kNotFound);
  EXPECT_NE(output_.find("Bad command or file name"), std::string::npos);
}

TEST_F(InterpreterTest, SpawnedProgramsGetNoDescriptorOfTheCaller) {
  WriteFile(root_ / "RULES", "held open by the caller");
  int fd = ::open((root_ / "RULES").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::dup2(fd, 77), 77);
  Script("fds", "ls /proc/$$/fd\n");
  CommandInterpreter interpreter(ctx_);
  EXPECT_EQ(interpreter.RunTail("FDS > FDS.TXT"), 0);
  ::close(77);
  ::close(fd);
  std::vector<std::string> fds = ReadLines(search_ / "FDS.TXT");
  EXPECT_FALSE(fds.empty());
  for (const auto& n : fds) EXPECT_NE(n, "77");
}

TEST_F(InterpreterTest, EndsHangingHelpersAfterTheTimeout) {
  ctx_.timeout_seconds = 1;
  // Each asks a question, gets no answer (its input is the null device) and
  // hangs in a process of its own. The mark in their environment finds them
  // all, however far each got before the time-out.
  const std::string body = "read answer\nsleep 30\n";
  const std::string mark = "DZ_HANGING_HELPER=" + root_.str();
  setenv("DZ_HANGING_HELPER", root_.str().c_str(), 1);
  WriteFile(search_ / "OLD.LZH", testing::Lh1Lzh("FILE_ID.DIZ", kDiz));
  WriteFile(search_ / "OLD.ZIP", testing::ShrunkZip("FILE_ID.DIZ", kDiz));
  WriteFile(search_ / "AD.TXT", "ad");
  std::string lzh_before = ReadFile(search_ / "OLD.LZH");
  Script("lha", body);
  Script("unzip", body);
  Script("waiter", body);
  for (const char* tail :
       {"LHA E OLD.LZH FILE_ID.DIZ > NUL", "PKUNZIP OLD.ZIP FILE_ID.DIZ /O > NUL", "WAITER"}) {
    SCOPED_TRACE(tail);
    EXPECT_EQ(CommandInterpreter(ctx_).RunTail(tail), exit_code::kTimedOut);
    // Killed, they are gone as soon as they are scheduled again.
    std::vector<int> live;
    EXPECT_TRUE(testing::WaitUntil([&] {
      live = testing::LiveProcessesWithEnvironment(mark);
      return live.empty();
    })) << live.size()
        << " processes of the helper live on";
  }
  unsetenv("DZ_HANGING_HELPER");
  EXPECT_EQ(testing::ListTree(search_), (std::vector<std::string>{"AD.TXT", "OLD.LZH", "OLD.ZIP"}));
  EXPECT_EQ(ReadFile(search_ / "OLD.LZH"), lzh_before);
}

TEST_F(InterpreterTest, RedirectsOutputToAFileOrNowhere) {
  testing::MakeZip(search_ / "FOO.ZIP", {{"FILE_ID.DIZ", kDiz}});
  CommandInterpreter interpreter(ctx_);
  EXPECT_EQ(interpreter.RunTail("PKUNZIP FOO.ZIP FILE_ID.DIZ /O > LOG.TXT"), 0);
  EXPECT_EQ(ReadFile(search_ / "LOG.TXT"), " Extracting: FILE_ID.DIZ\n");
  EXPECT_EQ(interpreter.RunTail("PKUNZIP FOO.ZIP FILE_ID.DIZ /O >> LOG.TXT"), 0);
  EXPECT_EQ(ReadFile(search_ / "LOG.TXT"), " Extracting: FILE_ID.DIZ\n Extracting: FILE_ID.DIZ\n");
  EXPECT_EQ(interpreter.RunTail("PKUNZIP FOO.ZIP FILE_ID.DIZ /O > nul"), 0);
  EXPECT_EQ(output_, "");
  EXPECT_FALSE(fs::exists(search_ / "nul"));
  EXPECT_EQ(interpreter.RunTail("PKUNZIP FOO.ZIP FILE_ID.DIZ /O"), 0);
  EXPECT_EQ(output_, " Extracting: FILE_ID.DIZ\n");
}

TEST_F(InterpreterTest, RefusesUnknownSwitchesAndVerbs) {
  testing::MakeZip(search_ / "FOO.ZIP", {{"FILE_ID.DIZ", kDiz}});
  CommandInterpreter interpreter(ctx_);
  for (std::string tail : {"PKUNZIP FOO.ZIP FILE_ID.DIZ /Q", "ARJ X FOO.ARJ", "LHA",
                           "PKZIP -Z FOO.ZIP AD.TXT", "PKUNZIP FOO.ZIP"}) {
    EXPECT_EQ(interpreter.RunTail(tail), exit_code::kBadCommand) << tail;
  }
  EXPECT_EQ(testing::ListTree(search_), std::vector<std::string>{"FOO.ZIP"});
}

}  // namespace
}  // namespace dz
