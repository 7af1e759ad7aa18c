// Archives for the interpreter's tests, built for real: ZIP through libzip
// (links and directories included), a ZIP whose member is shrunk (method 1,
// which no packer here writes), ARJ through the arj program, LZH through the
// stored writer and a hand-made level-2 header. Plus a scope that makes a
// directory current.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/testing/test_support.h"

namespace dz::testing {

struct ZipMember {
  std::string name;
  std::string bytes;
  enum class Kind { kFile, kSymlink, kDirectory } kind = Kind::kFile;
};

void MakeZip(const std::filesystem::path& archive, const std::vector<ZipMember>& members);
// A ZIP with one member packed by the shrink method (LZW, 9-bit codes).
std::string ShrunkZip(const std::string& name, const std::string& bytes);
// The same with the member imploded (method 6).
std::string ImplodedZip(const std::string& name, const std::string& bytes);

// Writes `files` (relative paths; a name ending in "/" is a directory) into
// a staging directory and runs `arj a <switches> archive <patterns>` there.
void MakeArj(const std::filesystem::path& archive,
             const std::vector<std::pair<std::string, std::string>>& files,
             const std::vector<std::string>& switches, const std::vector<std::string>& patterns);
// The real arj program (found before a test puts fakes on PATH).
std::string ArjProgram();
// An ARJ archive of stored members under any names at all (which the arj
// program would never store), every header with its right CRC.
std::string StoredArj(const std::vector<std::pair<std::string, std::string>>& members);

// An LZH archive of stored members with level-2 headers, `dir` the
// directory part of each name ("" for none).
std::string Level2Lzh(
    const std::vector<std::tuple<std::string, std::string, std::string>>& members);

// A valid LZH archive (lha tests it intact) of three stored members:
// README.TXT; a member written on an Amiga, its level-1 header holding a name
// with bytes above 127 and a file note, which libarchive's reader stops at;
// and last `last_name`.
std::string AmigaNoteLzh(const std::string& last_name, const std::string& last_bytes);

// An LZH archive of one member packed by -lh1- (LHarc 1.x: adaptive
// Huffman codes; here literals only), level-0 header.
std::string Lh1Lzh(const std::string& name, const std::string& bytes);

// Makes `dir` the current directory for the scope.
class CurrentDir {
 public:
  explicit CurrentDir(const std::filesystem::path& dir);
  ~CurrentDir();
  CurrentDir(const CurrentDir&) = delete;
  CurrentDir& operator=(const CurrentDir&) = delete;

 private:
  std::filesystem::path saved_;
};

// The members of a ZIP or LZH archive (any compression filter) by their
// stored names; empty when it cannot be read.
std::map<std::string, std::string> ReadArchiveMembers(const std::filesystem::path& path);

}  // namespace dz::testing
