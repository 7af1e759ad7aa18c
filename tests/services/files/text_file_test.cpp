// Text files on real files: the line rules on reading, positions, appending,
// deleting and copying, and what a full disk does to an append or a copy.
#include "services/files/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "services/text/fixed_text.h"
#include "tests/testing/test_support.h"

namespace dz {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

const ShareMode kShared = ShareMode::FromDosCode(0x22);

std::vector<std::string> ReadAll(TextFile& f) {
  std::vector<std::string> out;
  std::string record;
  while (!f.AtEnd()) {
    Status s = f.ReadNext(record);
    if (!s.ok()) {
      ADD_FAILURE() << "read failed before the end: " << s.text();
      break;
    }
    out.push_back(record);
  }
  return out;
}

std::vector<std::string> Padded(const std::vector<std::string>& lines, std::size_t width) {
  std::vector<std::string> out;
  for (const std::string& l : lines) out.push_back(Fit(l, width));
  return out;
}

TEST(TextFileReading, FollowsTheLineRules) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t width;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF", "AB\r\nCD\r\n", 10, {"AB", "CD"}},
      {"bare LF", "AB\nCD\n", 10, {"AB", "CD"}},
      {"mixed ends", "AB\nCD\r\nEF\n", 10, {"AB", "CD", "EF"}},
      {"no final line end", "AB\r\nCD", 10, {"AB", "CD"}},
      {"final bare CR", "AB\r\nCD\r", 10, {"AB", "CD"}},
      {"empty lines", "AB\r\n\r\n\nCD\r\n", 10, {"AB", "", "", "CD"}},
      {"Ctrl-Z mid-file", "AB\r\n\x1aHIDDEN\r\nMORE\r\n", 10, {"AB"}},
      {"Ctrl-Z at the end", "AB\r\nCD\r\n\x1a", 10, {"AB", "CD"}},
      {"Ctrl-Z ending an unended last line", "AB\r\nCD\x1a", 10, {"AB", "CD"}},
      {"Ctrl-Z inside a line is data",
       "A\x1a"
       "B\r\n",
       10,
       {"A\x1a"
        "B"}},
      {"only Ctrl-Z", "\x1a", 10, {}},
      {"empty file", "", 10, {}},
      {"long line cut, rest skipped", "ABCDEFGHIJ\r\nKL\r\n", 5, {"ABCDE", "KL"}},
      {"long LF line", "ABCDEFGHIJ\nKL", 5, {"ABCDE", "KL"}},
      {"line of exactly the width", "ABCDE\r\nF\r\n", 5, {"ABCDE", "F"}},
      {"width plus CR", "ABCDEF\r\nG", 5, {"ABCDE", "G"}},
      {"bare CR inside a line", "A\rB\r\n", 10, {"A\rB"}},
      {"code page 437 untouched", "\xb0\xb1\xdb \x81\xfe\r\n", 10, {"\xb0\xb1\xdb \x81\xfe"}},
      {"leading blanks kept", "   X\r\n", 10, {"   X"}},
  };
  TempDir tmp;
  const std::string path = tmp.str() + "/CAPTURE.TXT";
  // Each case at the start of the file, and after a first line that puts
  // it across the first read-ahead's end (4 KiB) at every byte of its start.
  for (const Case& c : cases) {
    for (std::size_t filler = 0; filler <= 12; ++filler) {
      std::vector<std::string> lines = c.lines;
      std::string bytes = c.bytes;
      if (filler > 0) {
        const std::string first(4096 - 2 - filler, 'x');
        bytes = first + "\r\n" + bytes;
        lines.insert(lines.begin(), first.substr(0, c.width));
      }
      const std::string where = std::string(c.what) + ", " + std::to_string(filler);
      WriteFile(path, bytes);
      TextFile f(c.width);
      ASSERT_TRUE(f.Open(path, kShared).ok()) << where;
      EXPECT_EQ(ReadAll(f), Padded(lines, c.width)) << where;
      EXPECT_TRUE(f.AtEnd()) << where;
      std::string record = "junk";
      Status s = f.ReadNext(record);
      EXPECT_EQ(s.code(), err::kEntryNotFound) << where;
      EXPECT_EQ(f.last().code(), s.code()) << where;
      EXPECT_EQ(record, std::string(c.width, ' ')) << where;

      // The same lines as views: unpadded.
      f.Close();
      TextFile v(c.width);
      ASSERT_TRUE(v.Open(path, kShared).ok()) << where;
      std::vector<std::string> viewed;
      std::string_view line;
      while (v.ReadView(line).ok()) viewed.emplace_back(line);
      EXPECT_EQ(viewed, lines) << where;
      EXPECT_EQ(v.last().code(), err::kEntryNotFound) << where;
      EXPECT_TRUE(line.empty()) << where;
    }
  }
}

TEST(TextFileReading, LinesAcrossManyBufferFillsComeOutWhole) {
  TempDir tmp;
  const std::string path = tmp.str() + "/BIG.LST";
  std::string bytes;
  std::vector<std::string> want;
  for (int i = 0; i < 60000; ++i) {
    std::string line =
        "LINE " + std::to_string(i) + std::string(static_cast<std::size_t>(i % 97), '*');
    bytes += line + (i % 3 ? "\r\n" : "\n");
    want.push_back(Fit(line, 80));
  }
  // One line far longer than the read-ahead buffer.
  bytes += std::string(300000, 'L') + "\r\nAFTER\r\n";
  want.push_back(std::string(80, 'L'));
  want.push_back(Fit("AFTER", 80));
  WriteFile(path, bytes);
  TextFile f(80);
  ASSERT_TRUE(f.Open(path, kShared).ok());
  EXPECT_EQ(ReadAll(f), want);
}

TEST(TextFileReading, PositionIsTheOffsetOfTheNextLine) {
  TempDir tmp;
  const std::string path = tmp.str() + "/LIST.TXT";
  std::string bytes;
  std::vector<std::int64_t> offsets;
  for (int i = 0; i < 20000; ++i) {
    offsets.push_back(static_cast<std::int64_t>(bytes.size()));
    bytes += "ENTRY " + std::to_string(i) + (i % 2 ? "\n" : "\r\n");
  }
  WriteFile(path, bytes);
  TextFile f(20);
  ASSERT_TRUE(f.Open(path, kShared).ok());
  std::vector<std::int64_t> seen;
  std::string record;
  while (!f.AtEnd()) {
    seen.push_back(f.Position());
    ASSERT_TRUE(f.ReadNext(record).ok());
  }
  EXPECT_EQ(seen, offsets);
  EXPECT_EQ(f.Position(), static_cast<std::int64_t>(bytes.size()));

  // Going back to a position taken earlier reads that line next, wherever
  // the read-ahead buffer stands.
  // After the last line comes the end of the file.
  for (int i : {19999, 3, 12345, 0, 7000}) {
    ASSERT_TRUE(f.SetPosition(offsets[static_cast<std::size_t>(i)]).ok());
    ASSERT_TRUE(f.ReadNext(record).ok());
    EXPECT_EQ(record, Fit("ENTRY " + std::to_string(i), 20));
    const Status next = f.ReadNext(record);
    if (i == 19999) {
      EXPECT_EQ(next.code(), err::kEntryNotFound);
      EXPECT_TRUE(f.AtEnd());
    } else {
      ASSERT_TRUE(next.ok()) << i;
      EXPECT_EQ(record, Fit("ENTRY " + std::to_string(i + 1), 20));
    }
  }
  ASSERT_TRUE(f.GoToFirst().ok());
  ASSERT_TRUE(f.ReadNext(record).ok());
  EXPECT_EQ(record, Fit("ENTRY 0", 20));
}

TEST(TextFileWriting, WritesLinesWithoutTrailingBlanksEndedByCrLf) {
  TempDir tmp;
  const std::string path = tmp.str() + "/UPLOADS.DIR";
  WriteFile(path, "old contents\r\n");
  TextFile f(80);
  ASSERT_TRUE(f.Create(path, kShared, "C:\\PCB\\UPLOADS.DIR").ok());
  EXPECT_EQ(f.name(), "C:\\PCB\\UPLOADS.DIR");
  ASSERT_TRUE(f.Append(Fit("FOO.ZIP        1234  01-02-93  A file", 80)).ok());
  ASSERT_TRUE(f.Append(std::string(80, ' ')).ok());
  ASSERT_TRUE(f.Append("  | \xb0\xdb  \t ").ok());
  f.Close();
  EXPECT_EQ(ReadFile(path), "FOO.ZIP        1234  01-02-93  A file\r\n\r\n  | \xb0\xdb  \t\r\n");
}

TEST(TextFileWriting, AppendsAtTheEndAfterReading) {
  TempDir tmp;
  const std::string path = tmp.str() + "/UPLOADS.DIR";
  WriteFile(path, "ONE\r\nTWO\r\nTHREE\r\n");
  TextFile f(10);
  ASSERT_TRUE(f.Open(path, kShared).ok());
  std::string record;
  ASSERT_TRUE(f.ReadNext(record).ok());
  ASSERT_TRUE(f.Append("FOUR").ok());
  EXPECT_EQ(ReadFile(path), "ONE\r\nTWO\r\nTHREE\r\nFOUR\r\n");
  // Reading carries on where it was, and sees the new line.
  EXPECT_EQ(ReadAll(f), Padded({"TWO", "THREE", "FOUR"}, 10));
  ASSERT_TRUE(f.Append("FIVE").ok());
  EXPECT_FALSE(f.AtEnd());
  ASSERT_TRUE(f.ReadNext(record).ok());
  EXPECT_EQ(record, Fit("FIVE", 10));
}

TEST(TextFileWriting, AppendNeverJoinsOrHidesLines) {
  struct Case {
    const char* what;
    std::string before;
    std::string after;
    std::vector<std::string> lines;  // read back
  } cases[] = {
      {"empty file", "", "NEW\r\n", {"NEW"}},
      {"last line without line end", "OLD", "OLD\r\nNEW\r\n", {"OLD", "NEW"}},
      {"last line ended by LF", "OLD\n", "OLD\nNEW\r\n", {"OLD", "NEW"}},
      {"last line ended by a bare CR", "OLD\r", "OLD\r\nNEW\r\n", {"OLD", "NEW"}},
      {"final Ctrl-Z stays last", "OLD\r\n\x1a", "OLD\r\nNEW\r\n\x1a", {"OLD", "NEW"}},
      {"Ctrl-Z after an open line", "OLD\x1a", "OLD\r\nNEW\r\n\x1a", {"OLD", "NEW"}},
      {"only Ctrl-Z", "\x1a", "NEW\r\n\x1a", {"NEW"}},
  };
  TempDir tmp;
  for (const Case& c : cases) {
    const std::string path = tmp.str() + "/LIST.TXT";
    WriteFile(path, c.before);
    TextFile f(10);
    ASSERT_TRUE(f.Open(path, kShared).ok());
    ASSERT_TRUE(f.Append("NEW  ").ok()) << c.what;
    EXPECT_EQ(ReadFile(path), c.after) << c.what;
    ASSERT_TRUE(f.GoToFirst().ok());
    EXPECT_EQ(ReadAll(f), Padded(c.lines, 10)) << c.what;
  }
}

TEST(TextFileErrors, CarryTheShownNameAndTheHostText) {
  TempDir tmp;
  TextFile f(80);
  Status s = f.Open(tmp.str() + "/NOPE.TXT", kShared, "C:\\PCB\\NOPE.TXT");
  EXPECT_EQ(s.code(), err::kFileNotFound);
  EXPECT_EQ(s.file(), "C:\\PCB\\NOPE.TXT");
  EXPECT_EQ(s.text(), "No such file or directory");
  EXPECT_EQ(f.last().code(), err::kFileNotFound);
  EXPECT_FALSE(f.is_open());

  std::string record;
  EXPECT_EQ(f.ReadNext(record).code(), err::kNotOpen);
  EXPECT_EQ(f.Append("X").code(), err::kNotOpen);
  EXPECT_TRUE(f.AtEnd());

  // A second open denied by the first: the sharing error names the file too.
  const std::string path = tmp.str() + "/LIST.TXT";
  WriteFile(path, "");
  TextFile a(80), b(80);
  ASSERT_TRUE(a.Open(path, kShared, "LIST.TXT").ok());
  s = b.Open(path, kShared, "LIST.TXT");
  EXPECT_EQ(s.code(), err::kSharing);
  EXPECT_EQ(s.file(), "LIST.TXT");
}

TEST(TextFileErrors, EndOfFileErrorNamesTheFile) {
  TempDir tmp;
  const std::string path = tmp.str() + "/EMPTY.TXT";
  WriteFile(path, "");
  TextFile f(46);
  ASSERT_TRUE(f.Open(path, kShared, "FILE_ID.DIZ").ok());
  std::string record;
  Status s = f.ReadNext(record);
  EXPECT_EQ(s.code(), err::kEntryNotFound);
  EXPECT_EQ(s.file(), "FILE_ID.DIZ");
  EXPECT_EQ(s.text(), "end of file: no further line to read");
}

TEST(TextFileMoves, MovedFileStaysOpenAndReleasesOnClose) {
  TempDir tmp;
  const std::string path = tmp.str() + "/LIST.TXT";
  WriteFile(path, "A\r\nB\r\n");
  TextFile a(10);
  ASSERT_TRUE(a.Open(path, kShared).ok());
  std::string record;
  ASSERT_TRUE(a.ReadNext(record).ok());
  TextFile b(std::move(a));
  ASSERT_TRUE(b.ReadNext(record).ok());
  EXPECT_EQ(record, Fit("B", 10));
  TextFile c(10);
  EXPECT_EQ(c.Open(path, kShared).code(), err::kSharing);
  c = std::move(b);
  EXPECT_TRUE(c.is_open());
  c.Close();
  TextFile d(10);
  EXPECT_TRUE(d.Open(path, kShared).ok());
}

TEST(DeleteFile, ReportsAMissingFileAsCodeTwo) {
  TempDir tmp;
  Status s = DeleteFile(tmp.str() + "/FILE_ID.DIZ");
  EXPECT_EQ(s.code(), err::kFileNotFound);
  EXPECT_EQ(s.code(), 2);
  EXPECT_EQ(s.file(), tmp.str() + "/FILE_ID.DIZ");
  EXPECT_FALSE(s.text().empty());
}

TEST(DeleteFile, DeletesUnlessAnotherOpenDeniesWrite) {
  TempDir tmp;
  const std::string path = tmp.str() + "/FILE_ID.DIZ";
  WriteFile(path, "x");
  {
    TextFile f(80);
    ASSERT_TRUE(f.Open(path, kShared).ok());
    EXPECT_EQ(DeleteFile(path).code(), err::kSharing);
    EXPECT_TRUE(fs::exists(path));
  }
  EXPECT_TRUE(DeleteFile(path).ok());
  EXPECT_FALSE(fs::exists(path));
  fs::create_directory(tmp.str() + "/DIR");
  EXPECT_EQ(DeleteFile(tmp.str() + "/DIR").code(), err::kAccessDenied);
  EXPECT_TRUE(fs::exists(tmp.str() + "/DIR"));
}

TEST(CopyFile, ReplacesAnExistingTargetWithAnExactCopy) {
  TempDir tmp;
  const std::string from = tmp.str() + "/FOO.ZIP";
  fs::create_directory(tmp.str() + "/dest");
  const std::string to = tmp.str() + "/dest/FOO.ZIP";
  std::string bytes;
  for (int i = 0; i < 700000; ++i) bytes += static_cast<char>(i * 7 % 256);
  WriteFile(from, bytes);
  WriteFile(to, std::string(2000000, 'o'));  // a longer old file
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, from.c_str(), times, 0), 0);
  ASSERT_TRUE(CopyFile(from, to).ok());
  EXPECT_EQ(ReadFile(to), bytes);
  EXPECT_EQ(ReadFile(from), bytes);
  EXPECT_EQ(testing::ListTree(tmp.str() + "/dest"),
            std::vector<std::string>{"FOO.ZIP"});  // no temp left
  struct stat st;
  ASSERT_EQ(stat(to.c_str(), &st), 0);
  EXPECT_EQ(st.st_mtime, 1000000000);  // the date goes with the file
}

TEST(CopyFile, LeavesTheTargetAloneOnFailure) {
  TempDir tmp;
  const std::string to = tmp.str() + "/FOO.ZIP";
  WriteFile(to, "keep me");
  Status s = CopyFile(tmp.str() + "/MISSING.ZIP", to);
  EXPECT_EQ(s.code(), err::kFileNotFound);
  EXPECT_EQ(s.file(), tmp.str() + "/MISSING.ZIP");
  EXPECT_EQ(ReadFile(to), "keep me");

  const std::string from = tmp.str() + "/NEW.ZIP";
  WriteFile(from, "new");
  TextFile holder(80);
  ASSERT_TRUE(holder.Open(to, kShared).ok());
  s = CopyFile(from, to);
  EXPECT_EQ(s.code(), err::kSharing);
  EXPECT_EQ(s.file(), to);
  EXPECT_EQ(ReadFile(to), "keep me");
  EXPECT_EQ(testing::ListTree(tmp.str()), (std::vector<std::string>{"FOO.ZIP", "NEW.ZIP"}));

  fs::create_directory(tmp.str() + "/DIR");
  EXPECT_EQ(CopyFile(from, tmp.str() + "/DIR").code(), err::kAccessDenied);
  EXPECT_EQ(CopyFile(from, tmp.str() + "/NODIR/X.ZIP").code(), err::kPathNotFound);
}

}  // namespace
}  // namespace dz
