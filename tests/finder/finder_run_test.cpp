// End-to-end batch runs: the listing is compared byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "finder/options_field.h"
#include "finder/run_date.h"
#include "services/dos/share.h"
#include "tests/finder/finder_fixture.h"

namespace dz {
namespace {

using testing::BatchRun;
using testing::ReadFile;
using testing::ReadLines;
using testing::WriteFile;

// A sparse file of `size` bytes: the size is what the listing shows.
void MakeSized(const std::filesystem::path& p, std::int64_t size) {
  WriteFile(p, "");
  std::filesystem::resize_file(p, static_cast<std::uintmax_t>(size));
}

std::string NotFound(std::string name, std::string size_field) {
  name.resize(12, ' ');
  return name + size_field + "  " + BatchRun::EntryDate() + "  ** Description Not Found **";
}

TEST(FinderRun, WritesNotFoundEntriesInTheListingColumnsInNameOrder) {
  BatchRun run;
  run.Settings();
  MakeSized(run.up() / "B.TXT", 999999999);
  MakeSized(run.up() / "A.TXT", 0);
  MakeSized(run.up() / "C.DAT", 12345);
  WriteFile(run.up() / "SKIP.$$$", "x");
  std::filesystem::create_directory(run.up() / "SUBDIR.ZIP");

  auto r = run.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  std::string expected = NotFound("A.TXT", "        0") + "\r\n" + NotFound("B.TXT", "999999999") +
                         "\r\n" + NotFound("C.DAT", "    12345") + "\r\n";
  EXPECT_EQ(ReadFile(run.listing()), expected);
}

TEST(FinderRun, SizesOfTenDigitsTakeColumn22) {
  BatchRun run;
  run.Settings();
  MakeSized(run.up() / "BIG.ISO", 1000000000);
  MakeSized(run.up() / "HUGE.ISO", 4294967296 + 5);
  ASSERT_EQ(run.Run().exit_code, 0);
  auto lines = ReadLines(run.listing());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "BIG.ISO     1000000000 " + BatchRun::EntryDate() + "  ** Description Not Found **");
  EXPECT_EQ(lines[1],
            "HUGE.ISO    4294967301 " + BatchRun::EntryDate() + "  ** Description Not Found **");
}

TEST(FinderRun, EmptySearchDirectoryLeavesTheListingUncreated) {
  BatchRun run;
  run.Settings();
  WriteFile(run.up() / "ONLY.$$$", "x");
  std::filesystem::create_directory(run.up() / "SUB");
  auto r = run.Run();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_FALSE(std::filesystem::exists(run.listing()));
}

TEST(FinderRun, LeavesOutFilesAlreadyListedAndAppendsAfterTheOldEntries) {
  BatchRun run;
  run.Settings();
  for (const char* n : {"FOO.ZIP", "BAR.TXT", "NEW.TXT", "LOW.TXT", "README.TXT", "PCT.TXT"})
    WriteFile(run.up() / n, "x");
  std::string old =
      "FOO.ZIP           100  01-01-94  Real description\r\n"
      "                               | continued\r\n"
      "BAR.TXT           100  01-01-94  ** Description Not Found **\r\n"
      "low.txt           100  01-01-94  lower-case name column does not match\r\n"
      "README                           not a first line: no dot\r\n"
      "%PCT.TXT          100  01-01-94  not a first line: percent sign\r\n"
      "\r\n"
      "                               | NEW.TXT in a continuation line\r\n";
  WriteFile(run.listing(), old);
  ASSERT_EQ(run.Run().exit_code, 0);
  std::string all = ReadFile(run.listing());
  ASSERT_EQ(all.substr(0, old.size()), old);
  auto added = all.substr(old.size());
  EXPECT_EQ(added, NotFound("LOW.TXT", "        1") + "\r\n" + NotFound("NEW.TXT", "        1") +
                       "\r\n" + NotFound("PCT.TXT", "        1") + "\r\n" +
                       NotFound("README.TXT", "        1") + "\r\n");
}

TEST(FinderRun, DescribesPlaceholderEntriesAgainOnlyWithRecheck) {
  for (bool recheck : {false, true}) {
    BatchRun run;
    run.Settings({recheck ? "R=YES" : "R=NO"});
    WriteFile(run.up() / "BAR.TXT", "x");
    WriteFile(run.up() / "FOO.TXT", "x");
    std::string old =
        "BAR.TXT             1  01-01-94  ** Description Not Found **\r\n"
        "FOO.TXT             1  01-01-94  A real one\r\n";
    WriteFile(run.listing(), old);
    ASSERT_EQ(run.Run().exit_code, 0);
    std::string expected = old + (recheck ? NotFound("BAR.TXT", "        1") + "\r\n" : "");
    EXPECT_EQ(ReadFile(run.listing()), expected) << "recheck " << recheck;
  }
}

TEST(FinderRun, ListingInTheSearchDirectoryIsNeverTakenForAnUpload) {
  BatchRun run;
  WriteFile(run.dir() / "DIZSCOUT.INI",
            "D=" + run.up().string() + "\r\nI=NONE.TXT\r\nE=FILES.DIR\r\n");
  WriteFile(run.up() / "A.TXT", "x");
  WriteFile(run.up() / "FILES.DIR", "Uploads\r\n");
  auto r = run.Run();
  ASSERT_EQ(r.exit_code, 0);
  auto lines = ReadLines(run.up() / "FILES.DIR");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], NotFound("A.TXT", "        1"));
  EXPECT_NE(r.out.find("NOT AN UPLOAD, LEFT OUT: FILES.DIR (the export listing)\n"),
            std::string::npos)
      << r.out;
}

TEST(FinderRun, SecondStationIsRefusedAndTheFirstListingStaysIntact) {
  BatchRun run;
  run.Settings();
  WriteFile(run.up() / "A.TXT", "x");
  std::string old = "OLD.ZIP             1  01-01-94  Kept\r\n";
  WriteFile(run.listing(), old);
  SharedFile first_station;
  ASSERT_TRUE(
      SharedFile::Open(run.listing().string(), ShareMode::FromDosCode(0x22), &first_station).ok());

  auto r = run.Run();
  // Said in the log as well as the report, with the sharing error's exit
  // code: a refused run is not a success.
  EXPECT_EQ(r.exit_code, 32);
  EXPECT_NE(r.out.find("EXPORT LISTING IN USE BY ANOTHER STATION: "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find(run.listing().string()), std::string::npos) << r.err;
  EXPECT_EQ(ReadFile(run.listing()), old);
  EXPECT_EQ(ReadFile(run.up() / "A.TXT"), "x");
}

TEST(FinderRun, NamesLongHostNamesOnceAndLeavesThemUntouched) {
  BatchRun run;
  run.Settings();
  WriteFile(run.up() / "a long name.zip", "x");
  WriteFile(run.up() / "A.TXT", "x");
  auto r = run.Run();
  ASSERT_EQ(r.exit_code, 0);
  auto first = r.out.find("a long name.zip");
  ASSERT_NE(first, std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("a long name.zip", first + 1), std::string::npos);
  EXPECT_EQ(ReadLines(run.listing()).size(), 1u);
  EXPECT_TRUE(std::filesystem::exists(run.up() / "a long name.zip"));
}

TEST(FinderRun, RefusesASettingLongerThanItsFieldAndTouchesNothing) {
  BatchRun run;
  std::string long_dir = "/" + std::string(69, 'd');
  WriteFile(run.dir() / "DIZSCOUT.INI",
            "D=" + long_dir + "\r\nI=X\r\nE=" + run.listing().string() + "\r\n");
  auto r = run.Run();
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_NE(r.err.find("D"), std::string::npos);
  EXPECT_NE(r.err.find("longer than its field"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(run.listing()));
}

TEST(FinderRun, PrintsTheOptionsRowHeadless) {
  BatchRun run;
  run.Settings({"LIMIT=300", "NODIZ=yes"});
  WriteFile(run.up() / "A.TXT", "x");
  auto r = run.Run();
  ASSERT_EQ(r.exit_code, 0);
  EXPECT_NE(r.out.find("Options:  Filter Limit=44 NoDiz "), std::string::npos) << r.out;
}

TEST(OptionsField, ShowsTheSwitchesInTheirOrder) {
  struct Case {
    std::vector<std::string> ini;
    std::string smart;
    bool rules;
    std::string expected_start;
  } cases[] = {
      {{}, "Y", false, " Filter "},
      {{}, "Y", true, " Smart Filter "},
      {{"LIMIT=300"}, "N", false, " Filter Limit=44 "},
      {{"LIMIT=5", "GONE=X"}, "N", false, " Filter (Gone) Limit=5 "},
      {{"FILTER=off", "GONE=X"}, "N", false, " /up "},
      {{"NODIZ=yes", "SKIPEXT=y", "README=Yes  "}, "N", false, " Filter SkipExt ReadMe NoDiz "},
  };
  for (const auto& c : cases) {
    StartupValues values({}, c.ini, nullptr);
    RunSettings s;
    s.use_smart = c.smart;
    s.search_directory = Fit("/up", 60);
    s.import_spec = Fit("*.TXT", 64);
    s.export_file = "/bbs/FILES.DIR";
    std::string f = BuildOptionsField(s, values, FinderOptionsFrom(values, 0), c.rules);
    EXPECT_EQ(f.substr(0, c.expected_start.size()), c.expected_start) << f;
    EXPECT_EQ(f.substr(f.size() - 25), " /up *.TXT /bbs/FILES.DIR") << f;
  }
}

TEST(OptionsField, AllWordsInOrder) {
  StartupValues values({}, {"GONE=A", "LIMIT=7", "SKIPEXT=Y", "README=YES", "NODIZ=YES"}, nullptr);
  RunSettings s;
  s.use_smart = "Y";
  s.add_spec = Fit("spec", 46);
  s.add_msg = Fit("m", 60);
  s.add_diz = "Y";
  s.recheck = 1;
  s.search_directory = Fit("/a/very/long/search/directory/name", 60);
  s.import_spec = Fit("CR*.TXT", 64);
  s.export_file = "/x";
  std::string f = BuildOptionsField(s, values, FinderOptionsFrom(values, 1), true);
  EXPECT_EQ(f,
            " Smart AddSpec AddMsg AddDiz Filter (Gone) Limit=7 SkipExt ReadMe Debug Recheck NoDiz"
            " /a/very/long/search/directory/name CR*.TXT /x");
}

TEST(RunDate, IsTheDayAfterAcrossMonthAndYearEnds) {
  using namespace std::chrono;
  struct Case {
    year_month_day today;
    const char* expected;
  } cases[] = {
      {year{1993} / 2 / 28, "03/01/93"},  {year{1996} / 2 / 28, "02/29/96"},
      {year{2000} / 2 / 28, "02/29/00"},  {year{1900} / 2 / 28, "03/01/00"},
      {year{1993} / 12 / 31, "01/01/94"}, {year{1999} / 12 / 31, "01/01/00"},
      {year{2026} / 4 / 30, "05/01/26"},
  };
  for (const auto& c : cases) EXPECT_EQ(RunDateAfter(c.today), c.expected);
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST(FinderRun, NamesAnEntryThatCannotBeAppendedAndLeavesTheListingAsItWas) {
  testing::BatchRun run;
  run.Settings();
  testing::WriteFile(run.up() / "A.TXT", "x");
  testing::WriteFile(run.up() / "B.TXT", "x");
  std::string old;
  while (old.size() < 64 * 1024) old += "OLD.ZIP             1  01-01-94  Kept\r\n";
  testing::WriteFile(run.listing(), old);
  // Past 32 KiB no write may go: the listing is as full as a full disk.
  auto r = testing::RunProgramWithFileSizeLimit({testing::BuiltProgram("dizscout")},
                                                run.dir().str(), 32 * 1024);
  EXPECT_EQ(r.exit_code, 4) << r.err;
  for (const char* name : {"A.TXT", "B.TXT"}) {
    EXPECT_NE(
        r.out.find(std::string("ENTRY FOR ") + name + " NOT WRITTEN TO " + run.listing().string()),
        std::string::npos)
        << r.out;
    // The whole reason, not cut at the screen's width.
    EXPECT_NE(r.out.find(std::string("NOT DONE: ") + name + ": ENTRY NOT WRITTEN TO " +
                         run.listing().string() + ": File too large\n"),
              std::string::npos)
        << r.out;
  }
  EXPECT_TRUE(r.out.ends_with("DONE: 2 FILES, 0 DESCRIBED, 2 NOT FOUND, 0 MOVED, 2 NOT DONE\n"))
      << r.out;
  EXPECT_EQ(testing::ReadFile(run.listing()), old);
}

TEST(FinderRun, AListingThatFillsUpKeepsEveryWholeEntryThatFitsAndNoPartOfOne) {
  testing::BatchRun run;
  run.Settings();
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) {
    names.push_back("F" + std::to_string(10 + i) + ".TXT");
    testing::WriteFile(run.up() / names.back(), "x");
  }
  std::string old;
  while (old.size() < 31 * 1024) old += "OLD.ZIP             1  01-01-94  Kept\r\n";
  testing::WriteFile(run.listing(), old);
  // Room for some entries, not for all of them (nor for the block of all).
  auto r = testing::RunProgramWithFileSizeLimit({testing::BuiltProgram("dizscout")},
                                                run.dir().str(), 32 * 1024);
  EXPECT_EQ(r.exit_code, 4) << r.err;
  const std::string listing = testing::ReadFile(run.listing());
  ASSERT_EQ(listing.substr(0, old.size()), old);
  std::vector<std::string> lines = testing::ReadLines(run.listing());
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(old.size() / 39));
  ASSERT_GT(lines.size(), 0u) << r.out;
  ASSERT_LT(lines.size(), names.size());
  EXPECT_TRUE(listing.ends_with("\r\n"));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const bool written = i < lines.size();
    if (written) {
      EXPECT_EQ(lines[i].substr(0, names[i].size()), names[i]) << lines[i];
    }
    EXPECT_EQ(r.out.find("ENTRY FOR " + names[i] + " NOT WRITTEN TO ") != std::string::npos,
              !written)
        << names[i] << r.out;
  }
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

TEST(FinderRun, SaysSoWhenNoCaptureFileMatchesTheImportSetting) {
  testing::BatchRun run;
  testing::WriteFile(run.dir() / "capture listing 2024.txt", "A.TXT   1  01-01-94  Found\r\n");
  std::string spec = (run.dir() / "capture listing 2024.txt").string();
  testing::WriteFile(run.dir() / "DIZSCOUT.INI", "D=" + run.up().string() + "\r\nI=" + spec +
                                                     "\r\nE=" + run.listing().string() + "\r\n");
  testing::WriteFile(run.up() / "A.TXT", "x");
  auto r = run.Run();
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_NE(r.out.find("NO CAPTURE FILE MATCHES " + spec), std::string::npos) << r.out;
}

}  // namespace
}  // namespace dz
