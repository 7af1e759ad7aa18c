// Reads a capture listing of a million lines through TextFile and lists a
// directory of ten thousand uploads through the DOS view, printing the time
// each takes. Writes its fixtures to a temporary directory and removes them.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench/bench_support.h"
#include "services/dos/dos_path.h"
#include "services/dos/dos_view.h"
#include "services/files/text_file.h"

namespace {}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::string tmpl = (fs::temp_directory_path() / "dzbench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path dir = tmpl;

  const std::string capture = (dir / "CAPTURE.TXT").string();
  {
    std::ofstream out(capture, std::ios::binary);
    for (int i = 0; i < 1000000; ++i) {
      out << "FILE" << i << ".ZIP     123456  01-02-93  A description of the upload, line " << i
          << "\r\n";
    }
  }
  auto start = std::chrono::steady_clock::now();
  dz::TextFile f(80);
  if (!f.Open(capture, dz::ShareMode::FromDosCode(0x20)).ok()) return 1;
  std::string record;
  long lines = 0;
  while (!f.AtEnd() && f.ReadNext(record).ok()) ++lines;
  std::printf("read %ld lines in %.3f s\n", lines, dz::bench::Seconds(start));

  const fs::path uploads = dir / "uploads";
  fs::create_directory(uploads);
  for (int i = 0; i < 10000; ++i) std::ofstream(uploads / ("up" + std::to_string(i) + ".zip"));
  start = std::chrono::steady_clock::now();
  dz::DirectoryView view = dz::ListDirectory(uploads.string(), "*.*");
  std::printf("listed %zu files in %.3f s\n", view.entries.size(), dz::bench::Seconds(start));

  // Resolving names that do not exist yet scans the directory once each.
  dz::DriveTable drives;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000; ++i)
    (void)dz::ResolvePath(drives, (uploads / ("NEW" + std::to_string(i) + ".ZIP")).string());
  std::printf("resolved 1000 new names in a directory of 10000 in %.3f s\n",
              dz::bench::Seconds(start));

  fs::remove_all(dir);
  return 0;
}
