// Uploads another process changes while a batch run goes on, after the run
// has listed the directory: the real program holds before its last
// archive's command (COMSPEC waits on a FIFO) until this test has changed
// two uploads already probed, and their entries, written after, give each
// file as it stands, as a run that looked at it only then would.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/finder/finder_fixture.h"
#include "tests/testing/archive_fixtures.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::BatchRun;
using testing::ProgramResult;
using testing::RunningProgram;
using testing::WriteFile;

TEST(ChangedUploadRun, AnUploadChangedAfterTheDirectoryWasListedIsListedAsItStands) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> change;
  };
  const Case cases[] = {
      {"appended to", [](const fs::path& p) { std::ofstream(p, std::ios::app) << "more bytes"; }},
      {"cut short", [](const fs::path& p) { fs::resize_file(p, 3); }},
      {"replaced by a larger file",
       [](const fs::path& p) {
         WriteFile(p.string() + ".NEW", std::string(5000, 'n'));
         fs::rename(p.string() + ".NEW", p);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BatchRun run;
    run.Settings();
    testing::MakeZip(run.up() / "A.ZIP", {{"FILE_ID.DIZ", "Described in its archive\r\n"}});
    testing::MakeZip(run.up() / "N.ZIP", {{"README.1ST", "no description here"}});
    WriteFile(run.up() / "P.TXT", "a plain upload");
    testing::MakeZip(run.up() / "Z.ZIP", {{"FILE_ID.DIZ", "The last archive\r\n"}});
    const fs::path gate_path = run.dir() / "GATE";
    ASSERT_EQ(::mkfifo(gate_path.c_str(), 0600), 0);

    RunningProgram program(
        {testing::BuiltProgram("dizscout")}, run.dir().str(),
        {"COMSPEC=" + testing::GatedInterpreter(run.dir().path(), "Z.ZIP", gate_path)});
    const int gate = testing::OpenFifoOnceRead(gate_path, program);
    ASSERT_GE(gate, 0) << "Z.ZIP's command never came\n" << program.Output();
    for (const char* name : {"N.ZIP", "P.TXT"}) c.change(run.up() / name);
    ASSERT_EQ(::write(gate, "\n", 1), 1);
    ::close(gate);
    ProgramResult r = program.Wait(60);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;

    const std::vector<std::string> listed = testing::ReadLines(run.listing());
    for (const char* name : {"N.ZIP", "P.TXT"}) {
      const std::string want =
          BatchRun::NotFoundLine(name, static_cast<std::int64_t>(fs::file_size(run.up() / name)));
      EXPECT_NE(std::find(listed.begin(), listed.end(), want), listed.end())
          << name << " as it stands: " << want << "\n"
          << r.out;
    }
  }
}

}  // namespace
}  // namespace dz
