// The set-up screen through the scripted backend: its layout, its starting
// values, and the field-and-key table that decides whether the finder runs.

#include "shell/setup_screen.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "rules/rule_browse.h"
#include "rules/rule_file.h"
#include "services/dos/dos_path.h"
#include "services/forms/backend.h"
#include "services/forms/forms.h"
#include "services/text/fixed_text.h"
#include "tests/rules/rule_screen_support.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

using Grid = std::vector<std::string>;

void Put(Grid& g, int row, int col, const std::string& text) {
  g[row - 1].replace(static_cast<std::size_t>(col - 1), text.size(), text);
}

Grid ExpectedSetupScreen() {
  Grid g(25, std::string(80, ' '));
  const std::string top = "\xDB" + std::string(78, '\xDF') + "\xDB";
  const std::string bottom = "\xDB" + std::string(78, '\xDC') + "\xDB";
  Put(g, 1, 1, top);
  Put(g, 2, 1, "\xDB");
  Put(g, 2, 80, "\xDB");
  Put(g, 3, 1, bottom);
  for (int row = 4; row <= 24; ++row) {
    Put(g, row, 1, "\xDB");
    Put(g, row, 80, "\xDB");
  }
  Put(g, 25, 1, bottom);
  Put(g, 2, 9, "DIZSCOUT - Grab either FILE_ID.DIZ or Description in Text Files");
  Put(g, 5, 6, "Directory to Search?");
  Put(g, 6, 9, Fit(CurrentDirectory(), 60));
  Put(g, 7, 9, "Where the files that you have received are located.");
  Put(g, 8, 6, "E");
  Put(g, 8, 7, "xport Descriptions to?");
  Put(g, 9, 9, Fit("C:\\PCB\\MAIN\\PRIVATE.", 63));
  Put(g, 10, 9, "The name of the text file/upload DIR file to place found");
  Put(g, 11, 9, "descriptions in. Press F5 for a file list.");
  Put(g, 12, 6, "Import from?");
  Put(g, 13, 9, Fit("*.TXT", 64));
  Put(g, 14, 9, "The name of the text file/capture file to search for descriptions");
  Put(g, 15, 9, "for files that do not contain a FILE_ID.DIZ. You can specify");
  Put(g, 16, 9, "a file mask here if you wish to search multiple files. I.E.");
  Put(g, 17, 9, "CR*.TXT will search CR000.TXT, CREDIT.TXT, and CRAMMED.TXT.");
  Put(g, 18, 9, "Press F5 for a file list.");
  Put(g, 19, 6, "Use Smart Directories?");
  Put(g, 19, 29, "\x07Yes");  // the mark of the chosen option stands before it
  Put(g, 19, 40, "No");
  Put(g, 20, 9, "Press F5 to Add/Change Smart Directory Redirection.");
  Put(g, 22, 24, " Ok |");
  Put(g, 22, 48, " Cancel |");
  Put(g, 24, 3, "F1 Help  F5 List  Ctrl+Enter/Ctrl+R Run  Ctrl+Esc/F10 Leave  Esc Back");
  return g;
}

struct Outcome {
  int finder_runs = 0;
  std::size_t keys_left = 0;
  RunSettings settings;
  std::vector<Grid> seen;
  RunSettings at_run;
};

// `runs` are what the finder's runs return, in turn (none given: a run that
// found its directory).
Outcome RunWithKeys(const std::vector<KeyCode>& keys, const SetupActions& actions = {},
                    std::vector<RunSummary> runs = {}) {
  auto backend = std::make_unique<ScriptedBackend>();
  ScriptedBackend& script = *backend;
  Forms forms(std::move(backend));
  for (KeyCode k : keys) script.Push(k);
  Outcome out;
  out.settings.use_smart = "Y";  // as start-up sets it
  RunSetupScreen(
      forms, out.settings,
      [&] {
        ++out.finder_runs;
        out.at_run = out.settings;
        RunSummary run;
        if (!runs.empty()) {
          run = runs.front();
          runs.erase(runs.begin());
        }
        return run;
      },
      actions);
  out.keys_left = script.keys_left();
  out.seen = script.seen_at_key();
  return out;
}

TEST(SetupScreen, ShowsTheLayoutWithTheStartingValues) {
  Outcome o = RunWithKeys({key::kEsc});
  const Grid expected = ExpectedSetupScreen();
  ASSERT_EQ(o.seen.size(), 1u);
  for (int row = 1; row <= 25; ++row)
    EXPECT_EQ(o.seen[0][row - 1], expected[row - 1]) << "row " << row;
  EXPECT_EQ(o.settings.recheck, 1);
  EXPECT_EQ(o.settings.search_directory, Fit(CurrentDirectory(), 60));
  EXPECT_EQ(o.settings.export_file, "C:\\PCB\\MAIN\\PRIVATE.");
  EXPECT_EQ(o.settings.import_spec, Fit("*.TXT", 64));
  EXPECT_EQ(o.settings.use_smart, "Y");
  EXPECT_TRUE(IsBlank(o.settings.add_diz) && IsBlank(o.settings.add_msg) &&
              IsBlank(o.settings.add_spec));
}

// Fields: 1 search directory, 2 export file, 3 import mask, 4 smart switch,
// 5 Ok, 6 Cancel. Tab leaves fields 1 to 4 (a reported pass each) and moves
// between the buttons without a report.
TEST(SetupScreen, TheReportedFieldAndKeyDecide) {
  using namespace key;  // NOLINT: the table reads better with bare key names
  struct Case {
    const char* name;
    std::vector<KeyCode> keys;
    int finder_runs;
  };
  const Case cases[] = {
      {"Esc on field 1 leaves without a run", {kEsc}, 0},
      {"Esc on a later field walks back, then leaves", {kEnter, kEnter, kEsc, kEsc, kEsc}, 0},
      {"F5 on field 1 does nothing", {kF5, kF5, kEsc}, 0},
      {"Enter on Ok runs the finder", {kTab, kTab, kTab, kTab, kEnter}, 1},
      {"F5 with Ok the reported field runs the finder", {kTab, kTab, kTab, kTab, kF5}, 1},
      {"F5 on Cancel leaves", {kTab, kTab, kTab, kTab, kTab, kF5}, 0},
      {"Enter on Cancel leaves", {kTab, kTab, kTab, kTab, kTab, kEnter}, 0},
      {"Alt+O presses Ok from field 1", {Alt('O')}, 1},
      {"Alt+C presses Cancel", {Alt('C')}, 0},
      {"Ctrl+Enter on field 1 runs once", {kCtrlEnter}, 1},
      {"Ctrl+Enter on field 3 runs once", {kEnter, kEnter, kCtrlEnter}, 1},
      {"Ctrl+Enter on the Cancel button still runs", {kTab, kTab, kTab, kTab, kTab, kCtrlEnter}, 1},
      {"Ctrl+Esc leaves from any field", {kEnter, kEnter, kEnter, kCtrlEsc}, 0},
      {"Esc on the Ok button only moves back",
       {kTab, kTab, kTab, kTab, kEsc, kEsc, kEsc, kEsc, kEsc},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome o = RunWithKeys(c.keys);
    EXPECT_EQ(o.finder_runs, c.finder_runs);
    EXPECT_EQ(o.keys_left, 0u) << "the screen was left after exactly these keys";
  }
}

TEST(SetupScreen, ValuesTypedAreStoredBeforeTheFinderRuns) {
  std::vector<KeyCode> keys;
  auto type = [&](std::string_view s) {
    for (char c : s) keys.push_back(key::Char(static_cast<unsigned char>(c)));
  };
  keys.push_back(key::kDel);  // the cursor stands after the text: clear it first
  for (int i = 0; i < 80; ++i) keys.push_back(key::kBackspace);
  type("/srv/bbs/upload");
  keys.push_back(key::kEnter);
  for (int i = 0; i < 30; ++i) keys.push_back(key::kBackspace);
  type("/srv/bbs/FILES.DIR");
  keys.push_back(key::kEnter);
  for (int i = 0; i < 10; ++i) keys.push_back(key::kBackspace);
  type("CR*.TXT");
  keys.push_back(key::kEnter);
  keys.push_back(key::kRight);  // Yes -> No
  keys.push_back(key::kCtrlEnter);
  Outcome o = RunWithKeys(keys);
  ASSERT_EQ(o.finder_runs, 1);
  EXPECT_EQ(o.at_run.search_directory, Fit("/srv/bbs/upload", 60));
  EXPECT_EQ(o.at_run.export_file, "/srv/bbs/FILES.DIR") << "zero-terminated: no padding";
  EXPECT_EQ(o.at_run.import_spec, Fit("CR*.TXT", 64));
  EXPECT_EQ(o.at_run.use_smart, "N") << "the radio's change is in place before Ctrl+Enter";
  EXPECT_EQ(o.settings.use_smart, "N") << "the settings keep their values after the screen";
}

TEST(SetupScreen, SmartSwitchStoresYOrN) {
  Outcome no = RunWithKeys({key::kTab, key::kTab, key::kTab, key::kRight, key::kTab, key::kEnter});
  EXPECT_EQ(no.settings.use_smart, "N");
  Outcome yes = RunWithKeys(
      {key::kTab, key::kTab, key::kTab, key::kRight, key::kRight, key::kEnter, key::kCtrlEsc});
  EXPECT_EQ(yes.settings.use_smart, "Y");
}

TEST(SetupScreen, F5WithoutItsListShowsNoNotAvailableBox) {
  // Without pickers or browse given (the program always gives all three) F5
  // does nothing: each key finds the screen as the first one did.
  Outcome o =
      RunWithKeys({key::kTab, key::kF5, key::kTab, key::kF5, key::kTab, key::kF5, key::kCtrlEsc});
  EXPECT_EQ(o.keys_left, 0u);
  ASSERT_EQ(o.seen.size(), 7u);
  for (std::size_t i = 1; i < o.seen.size(); ++i) {
    for (int row = 9; row <= 17; ++row)
      EXPECT_EQ(o.seen[i][row - 1].substr(13, 53), o.seen[0][row - 1].substr(13, 53))
          << "key " << i << ", row " << row;
  }
}

// F5 on the smart-directory field runs the real rule browse over a real rule
// file; Exit comes back to the set-up screen with that field active.
TEST(SetupScreen, F5OnTheSmartFieldOpensTheRuleBrowseAndComesBackToTheField) {
  testing::TempDir dir;
  RuleFile rules((dir / "SMARTDIR").string(), "SMARTDIR");
  ASSERT_TRUE(rules.Create().ok());
  ASSERT_TRUE(rules.Open(RuleFile::kShared).ok());
  rules.record().word_one = Fit("ARJ", RuleRecord::kWordWidth);
  ASSERT_TRUE(rules.Add().ok());

  // Keys arrive one by one, as the operator types them, so none is served
  // while the browse is still reading the file.
  auto backend = std::make_unique<testing::PacedBackend>();
  testing::PacedBackend& script = *backend;
  Forms forms(std::move(backend));
  script.Keys({key::kTab, key::kTab, key::kTab, key::kF5, key::Alt('X'), key::kRight, key::kEnter,
               key::Alt('C')});
  RunSettings settings;
  settings.use_smart = "Y";
  SetupActions actions;
  actions.rule_browse = [&] { RunRuleBrowse(forms, rules); };
  int finder_runs = 0;
  RunSetupScreen(
      forms, settings,
      [&] {
        ++finder_runs;
        return RunSummary{};
      },
      actions);

  EXPECT_EQ(script.keys_left(), 0u);
  const auto& seen = script.seen_at_key();
  ASSERT_EQ(seen.size(), 8u);
  EXPECT_EQ(seen[4][1].substr(3, 73),
            "SMART DIRECTORY REDIRECTION - Add file to the correct file list, and move");
  EXPECT_EQ(seen[4][3].substr(3, 7), "  0 ARJ");
  EXPECT_EQ(seen[5], seen[3]) << "the set-up screen is back as it was";
  EXPECT_EQ(settings.use_smart, "N") << "Right went to the smart-directory field";
  EXPECT_EQ(finder_runs, 0);
}

TEST(SetupScreen, ACurrentDirectoryTooLongForTheFieldIsNotCutSilently) {
  testing::TempDir dir;
  std::filesystem::path deep = dir.path() / std::string(40, 'd') / std::string(30, 'e');
  std::filesystem::create_directories(deep);
  const std::filesystem::path before = std::filesystem::current_path();
  std::filesystem::current_path(deep);
  Outcome o = RunWithKeys({key::kEnter, key::kEsc});  // Ok of the notice, then leave
  std::filesystem::current_path(before);
  EXPECT_EQ(o.keys_left, 0u);
  ASSERT_GE(o.seen.size(), 1u);
  EXPECT_EQ(o.seen[0][10].substr(17, 45), Fit("The current directory is longer than 60", 45));
  EXPECT_EQ(o.seen[0][11].substr(17, 45), Fit("characters; the directory to search shown is", 45));
  EXPECT_EQ(o.seen[0][12].substr(17, 45), Fit("cut. Type the directory to search.", 45));
  EXPECT_EQ(o.finder_runs, 0);
}

TEST(SetupScreen, F5RunsTheListOfItsFieldAndComesBackToIt) {
  std::vector<std::string> calls;
  SetupActions actions;
  actions.export_picker = [&] { calls.push_back("export"); };
  actions.import_picker = [&] { calls.push_back("import"); };
  actions.rule_browse = [&] { calls.push_back("rules"); };
  Outcome o = RunWithKeys({key::kEnter, key::kF5, key::kEnter, key::kF5, key::kF5, key::kEnter,
                           key::kF5, key::kEsc, key::kEsc, key::kEsc, key::kEsc},
                          actions);
  EXPECT_EQ(calls, (std::vector<std::string>{"export", "import", "import", "rules"}));
  EXPECT_EQ(o.finder_runs, 0);
  EXPECT_EQ(o.keys_left, 0u);
}

TEST(SetupScreen, ARunThatFindsNoSearchDirectoryIsToldInABoxAndTheScreenStays) {
  RunSummary missing;
  missing.missing_search_directory = "/srv/bbs/UPLAODS";
  // Ok: the box; Enter closes it; the cursor is back in the search
  // directory, where a new one is typed, and Ctrl+Enter runs again.
  std::vector<KeyCode> keys = {key::kTab,   key::kTab,   key::kTab,     key::kTab,
                               key::kEnter, key::kEnter, key::Ctrl('U')};
  for (char c : std::string_view("/srv/bbs/UPLOADS")) keys.push_back(key::Char(c));
  keys.push_back(key::kCtrlEnter);
  Outcome o = RunWithKeys(keys, {}, {missing});
  EXPECT_EQ(o.finder_runs, 2) << "the screen stayed for a second run";
  EXPECT_EQ(o.at_run.search_directory, Fit("/srv/bbs/UPLOADS", 60));
  EXPECT_EQ(o.keys_left, 0u);
  ASSERT_GE(o.seen.size(), 6u);
  const Grid& box = o.seen[5];  // the box, when the key that closes it was taken
  std::string shown;
  for (int row = 10; row <= 13; ++row)
    shown += std::string(TrimRight(box[row].substr(17, 45))) + " ";
  EXPECT_NE(shown.find("SEARCH DIRECTORY NOT FOUND: " +
                       std::string(TrimRight(Fit(CurrentDirectory(), 60)))),
            std::string::npos)
      << shown;
  EXPECT_NE(shown.find("(/srv/bbs/UPLAODS)"), std::string::npos) << shown;
  EXPECT_EQ(o.seen[6], o.seen[4]) << "the set-up screen is back as it was";
}

}  // namespace
}  // namespace dz

namespace dz {
namespace {

// Each field starts from DIZSCOUT.INI where it sets the word, else from the
// interactive default; a value too long for its field is never cut.
TEST(SetupStartValues, ComeFromTheSettingsFileElseTheDefaults) {
  const std::string here = Fit(CurrentDirectory(), 60);
  struct Case {
    const char* name;
    std::vector<std::string> ini;
    std::string directory, export_file, import_spec, smart;
    std::vector<std::string> too_long;
  };
  const Case cases[] = {
      {"no settings file", {}, here, "C:\\PCB\\MAIN\\PRIVATE.", "*.TXT", "Y", {}},
      {"every word set",
       {"D=C:\\UPLOADS", "E=C:\\PCB\\MAIN\\NEW.DIR", "I=CR*.TXT", "S=NO"},
       "C:\\UPLOADS",
       "C:\\PCB\\MAIN\\NEW.DIR",
       "CR*.TXT",
       "N",
       {}},
      {"S=ON and only I",
       {"S=on", "I=CAP.TXT"},
       here,
       "C:\\PCB\\MAIN\\PRIVATE.",
       "CAP.TXT",
       "Y",
       {}},
      {"blank values keep the defaults",
       {"D=", "E=   ", "S="},
       here,
       "C:\\PCB\\MAIN\\PRIVATE.",
       "*.TXT",
       "Y",
       {}},
      {"too long for its field",
       {"D=C:\\" + std::string(58, 'D'), "E=C:\\" + std::string(61, 'E'), "I=X.TXT"},
       here,
       "C:\\PCB\\MAIN\\PRIVATE.",
       "X.TXT",
       "Y",
       {"D", "E"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunSettings s;
    s.use_smart = "Y";  // as start-up sets it
    const StartupValues ini({}, c.ini, [](std::string_view) { return std::string(); });
    EXPECT_EQ(SetupStartValues(ini, s), c.too_long);
    EXPECT_EQ(s.search_directory, Fit(c.directory, 60));
    EXPECT_EQ(s.export_file, c.export_file);
    EXPECT_EQ(s.import_spec, Fit(c.import_spec, 64));
    EXPECT_EQ(s.use_smart, c.smart);
    EXPECT_EQ(s.recheck, 1);
  }
}

}  // namespace
}  // namespace dz
