// What ships beside the program, tried as a sysop would: the man pages
// render, the systemd units and the cron line run the real program on a
// board as written (only their paths moved into a temporary directory), and
// the Debian package builds, holds what it should and runs.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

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

std::string Replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& by) {
  for (const auto& [from, to] : by)
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
      text.replace(at, from.size(), to);
  return text;
}

// The value of `key=` in a unit file.
std::string UnitValue(const std::string& unit, const std::string& key) {
  std::istringstream in(unit);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// A file area as the recipes expect it: /srv/bbs/main with its uploads, and
// /etc/dizscout/main.ini, both under `root`.
void MainArea(const fs::path& root) {
  fs::create_directories(root / "srv/bbs/main/UP");
  fs::create_directories(root / "etc/dizscout");
  fs::create_directories(root / "var/log/dizscout");
  WriteFile(root / "srv/bbs/main/UP/NEW.TXT", "new upload");
  WriteFile(root / "etc/dizscout/main.ini",
            "D=" + (root / "srv/bbs/main/UP").string() +
                "\r\nI=NONE.TXT\r\nE=" + (root / "srv/bbs/main/UPLOADS.DIR").string() + "\r\n");
}

std::vector<std::pair<std::string, std::string>> Moved(const fs::path& root) {
  return {{"/usr/bin/dizscout", testing::BuiltProgram("dizscout")},
          {"/srv/", (root / "srv").string() + "/"},
          {"/etc/dizscout/", (root / "etc/dizscout").string() + "/"},
          {"/var/log/", (root / "var/log").string() + "/"}};
}

TEST(Install, ManPagesRenderWithoutWarnings) {
  for (const char* page : {"dizscout.1", "dizscout-command.1"}) {
    SCOPED_TRACE(page);
    const fs::path built = fs::path(testing::BuiltProgram("man")) / page;
    ASSERT_TRUE(fs::exists(built));
    ProgramResult r =
        RunProgram({"/usr/bin/man", "--warnings=all", "-l", built.string()}, ".", {"MANWIDTH=80"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    for (const char* section : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "SEE ALSO"})
      EXPECT_NE(r.out.find(std::string("\n") + section + "\n"), std::string::npos) << section;
    EXPECT_EQ(r.out.find("@VERSION@"), std::string::npos);
  }
  ProgramResult r = RunProgram(
      {"/usr/bin/man", "-l", (fs::path(testing::BuiltProgram("man")) / "dizscout.1").string()}, ".",
      {"MANWIDTH=80"});
  for (const char* option : {"--config", "--log", "--timestamps", "command line first"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

TEST(Install, TheSystemdUnitsPassVerifyAndTheServiceRunsAsWritten) {
  TempDir dir;
  const fs::path units = testing::SourceDir() / "examples/systemd";
  MainArea(dir.path());
  for (const char* kind : {"service", "timer"}) {
    std::string text = ReadFile(units / (std::string("dizscout@.") + kind));
    WriteFile(dir / (std::string("dizscout@main.") + kind), Replaced(text, Moved(dir.path())));
  }
  ProgramResult verify =
      RunProgram({"/usr/bin/systemd-analyze", "verify", "--man=no",
                  (dir / "dizscout@main.service").string(), (dir / "dizscout@main.timer").string()},
                 dir.str());
  EXPECT_EQ(verify.exit_code, 0) << verify.err;
  EXPECT_EQ(verify.err, "") << "a setting systemd ignores";

  // Unchanged, the units are only wrong where no board is installed.
  WriteFile(dir / "plain@main.service", ReadFile(units / "dizscout@.service"));
  ProgramResult plain = RunProgram(
      {"/usr/bin/systemd-analyze", "verify", "--man=no", (dir / "plain@main.service").string()},
      dir.str());
  if (!fs::exists("/usr/bin/dizscout")) {
    EXPECT_NE(plain.err.find("/usr/bin/dizscout"), std::string::npos) << plain.err;
  }

  // The service's command in its working directory, %i being the area.
  const std::string service = ReadFile(dir / "dizscout@main.service");
  const std::string cwd = Replaced(UnitValue(service, "WorkingDirectory"), {{"%i", "main"}});
  std::vector<std::string> argv =
      Words(Replaced(UnitValue(service, "ExecStart"), {{"%i", "main"}}));
  ASSERT_FALSE(argv.empty());
  ProgramResult run = RunProgram(argv, cwd);
  ASSERT_EQ(run.exit_code, 0) << run.out << run.err;
  EXPECT_EQ(ReadLines(dir / "srv/bbs/main/UPLOADS.DIR").size(), 1u);
  EXPECT_TRUE(fs::exists(dir / "srv/bbs/main/SMARTDIR")) << "the rule file in the area";
}

TEST(Install, TheCronLineRunsAsWritten) {
  TempDir dir;
  MainArea(dir.path());
  std::string line;
  for (const std::string& l : ReadLines(testing::SourceDir() / "examples/cron/dizscout"))
    if (!l.empty() && l[0] != '#') line = l;
  std::vector<std::string> fields = Words(line);
  ASSERT_GT(fields.size(), 6u) << line;
  EXPECT_EQ(fields[5], "bbs") << "an /etc/cron.d line names its user";
  std::string command = line.substr(line.find(fields[6], line.find(fields[5]) + fields[5].size()));
  command = Replaced(command, Moved(dir.path()));
  ProgramResult r = RunProgram({"/bin/sh", "-c", command}, dir.str());
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "") << "cron would mail it";
  EXPECT_EQ(ReadLines(dir / "srv/bbs/main/UPLOADS.DIR").size(), 1u);
  const std::string log = ReadFile(dir / "var/log/dizscout/main.log");
  EXPECT_NE(log.find(" NO FILE_ID.DIZ CONTAINED WITHIN NEW.TXT\n"), std::string::npos) << log;
}

TEST(Install, TheDebianPackageBuildsAndItsDizscoutRuns) {
  const fs::path work = fs::path(testing::BuiltProgram("package-check"));
  ProgramResult r = RunProgram(
      {"/bin/bash", (testing::SourceDir() / "scripts/check-package.sh").string(), work.string()},
      testing::SourceDir().string(), {"DZ_PACKAGE_JOBS=2"}, 900);
  ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("unpacked: dizscout "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("package checked"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace dz
