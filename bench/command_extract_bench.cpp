// FILE_ID.DIZ out of 10,000 ZIP uploads in one directory, side by side: a
// bare in-process libarchive loop, the built-in interpreter run the way the
// finder runs it (whole "<COMSPEC> /C PKUNZIP ..." lines, to disk and handed
// over in memory), and one unzip process per upload (on a sample); then
// LZH uploads against the same loop, and ARJ uploads against one arj process
// per upload.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/baseline_extract.h"
#include "bench/bench_support.h"
#include "services/archive/lzh_archive.h"
#include "services/command/helper_process.h"
#include "services/command/interpreter.h"

namespace {

namespace fs = std::filesystem;

void MakeUpload(const fs::path& path, int i) {
  static std::string readme(6000, 'r');
  std::string diz = "UPLOAD " + std::to_string(i) +
                    " - a program of the early nineties\r\nfor the board's file area\r\n"
                    "shareware, register for the full version\r\n";
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  zip_file_add(za, "README.TXT", zip_source_buffer(za, readme.data(), readme.size(), 0), 0);
  zip_file_add(za, "FILE_ID.DIZ", zip_source_buffer(za, diz.data(), diz.size(), 0), 0);
  zip_file_add(za, "PROGRAM.EXE", zip_source_buffer(za, readme.data(), 3000, 0), 0);
  zip_close(za);
}

}  // namespace

int main(int argc, char** argv) {
  const int uploads = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int process_sample = std::min(uploads, 500);
  const fs::path dir = dz::bench::ScratchDir();
  std::vector<std::string> names;
  for (int i = 0; i < uploads; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "U%07d.ZIP", i);
    names.emplace_back(name);
    MakeUpload(dir / name, i);
  }
  // Some LZH (stored members, as this program writes them) and ARJ uploads
  // beside them.
  const int others = std::min(uploads, 500);
  std::vector<std::string> lzh_names, arj_names;
  const std::string arj = dz::FindOnPath("arj");
  {
    const fs::path stage = dz::bench::ScratchDir();
    std::FILE* f = std::fopen((stage / "FILE_ID.DIZ").c_str(), "wb");
    std::fputs("AN ARJ UPLOAD - packed the DOS way\r\nsecond line\r\n", f);
    std::fclose(f);
    dz::bench::RunMeasured({arj, "a", (stage / "TEMPLATE.ARJ").string(), "FILE_ID.DIZ"},
                           stage.string());
    for (int i = 0; i < others; ++i) {
      char name[16];
      std::snprintf(name, sizeof name, "A%07d.ARJ", i);
      arj_names.emplace_back(name);
      fs::copy_file(stage / "TEMPLATE.ARJ", dir / name);
      std::snprintf(name, sizeof name, "L%07d.LZH", i);
      lzh_names.emplace_back(name);
      std::string lzh = dz::StoredLzhMember("README.TXT", std::string(6000, 'r'), 773000000) +
                        dz::StoredLzhMember("FILE_ID.DIZ", "AN LZH UPLOAD\r\n", 773000000) +
                        std::string(1, '\0');
      std::FILE* out = std::fopen((dir / name).c_str(), "wb");
      std::fwrite(lzh.data(), 1, lzh.size(), out);
      std::fclose(out);
    }
    fs::remove_all(stage);
  }
  const std::string interpreter = dz::bench::ProgramBeside(argv[0], "dizscout-command");
  fs::current_path(dir);
  for (const auto& n : names)
    dz::bench::BaselineExtractDiz(n, dz::bench::BaselineFormat::kZip, nullptr);  // warm the cache
  unlink("FILE_ID.DIZ");

  int found = 0;
  auto start = std::chrono::steady_clock::now();
  for (const auto& n : names) {
    found += dz::bench::BaselineExtractDiz(n, dz::bench::BaselineFormat::kZip, nullptr);
    unlink("FILE_ID.DIZ");
  }
  const double baseline = dz::bench::Seconds(start) / uploads;

  std::string kept;
  int found_kept = 0;
  start = std::chrono::steady_clock::now();
  for (const auto& n : names)
    found_kept += dz::bench::BaselineExtractDiz(n, dz::bench::BaselineFormat::kZip, &kept);
  const double baseline_memory = dz::bench::Seconds(start) / uploads;

  dz::CommandContext ctx;
  ctx.builtin_path = interpreter;
  ctx.output = [](int, std::string_view) {};
  dz::CommandInterpreter to_disk(ctx);
  int found_disk = 0;
  start = std::chrono::steady_clock::now();
  for (const auto& n : names) {
    to_disk.RunProgramLine(ctx.builtin_path + " /C PKUNZIP " + dz::QuoteArgument(n) +
                           " FILE_ID.DIZ /O > NUL");
    found_disk += unlink("FILE_ID.DIZ") == 0;
  }
  const double disk = dz::bench::Seconds(start) / uploads;

  std::string member;
  ctx.take_member = [&](std::string_view, std::string_view bytes) {
    member.assign(bytes);
    return true;
  };
  dz::CommandInterpreter in_memory(ctx);
  int found_memory = 0;
  start = std::chrono::steady_clock::now();
  for (const auto& n : names) {
    member.clear();
    in_memory.RunProgramLine(ctx.builtin_path + " /C PKUNZIP " + dz::QuoteArgument(n) +
                             " FILE_ID.DIZ /O > NUL");
    found_memory += !member.empty();
  }
  const double memory = dz::bench::Seconds(start) / uploads;

  // LZH: the bare loop against the interpreter, both keeping the member.
  start = std::chrono::steady_clock::now();
  int found_lzh_loop = 0;
  for (const auto& n : lzh_names)
    found_lzh_loop += dz::bench::BaselineExtractDiz(n, dz::bench::BaselineFormat::kLzh, &kept);
  const double lzh_loop = dz::bench::Seconds(start) / others;
  start = std::chrono::steady_clock::now();
  int found_lzh = 0;
  for (const auto& n : lzh_names) {
    member.clear();
    in_memory.RunProgramLine(ctx.builtin_path + " /C LHA E " + dz::QuoteArgument(n) +
                             " FILE_ID.DIZ > NUL");
    found_lzh += !member.empty();
  }
  const double lzh = dz::bench::Seconds(start) / others;

  // ARJ: one arj process per upload in the big directory, against the
  // interpreter (header read here, arj in a one-file scratch directory).
  start = std::chrono::steady_clock::now();
  for (const auto& n : arj_names) {
    dz::bench::RunMeasured({arj, "e", "-y", n, "FILE_ID.DIZ"}, dir.string());
    unlink("FILE_ID.DIZ");
  }
  const double arj_process = dz::bench::Seconds(start) / others;
  start = std::chrono::steady_clock::now();
  int found_arj = 0;
  for (const auto& n : arj_names) {
    member.clear();
    in_memory.RunProgramLine(ctx.builtin_path + " /C ARJ E " + dz::QuoteArgument(n) +
                             " FILE_ID.DIZ /Y > NUL");
    found_arj += !member.empty();
  }
  const double arj_interpreter = dz::bench::Seconds(start) / others;

  const std::string unzip = dz::FindOnPath("unzip");
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < process_sample; ++i) {
    dz::bench::RunMeasured({unzip, "-o", "-qq", names[static_cast<std::size_t>(i)], "FILE_ID.DIZ"},
                           dir.string());
    unlink("FILE_ID.DIZ");
  }
  const double process = dz::bench::Seconds(start) / process_sample;

  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%d ZIP uploads in one directory (found: loop %d, interpreter %d / %d)\n", uploads,
              found, found_disk, found_memory);
  std::printf("  in-process libarchive loop, member to disk    %8.1f us per upload\n",
              baseline * 1e6);
  std::printf("  in-process libarchive loop, member in memory  %8.1f us per upload\n",
              baseline_memory * 1e6);
  std::printf(
      "  interpreter, member to disk                   %8.1f us per upload (%.2fx its loop)\n",
      disk * 1e6, disk / baseline);
  std::printf(
      "  interpreter, member in memory                 %8.1f us per upload (%.2fx its loop)\n",
      memory * 1e6, memory / baseline_memory);
  std::printf(
      "  unzip process per upload                      %8.1f us per upload (sample of %d; %.0fx "
      "the interpreter in memory)\n",
      process * 1e6, process_sample, process / memory);
  std::printf("%d LZH uploads (found: loop %d, interpreter %d)\n", others, found_lzh_loop,
              found_lzh);
  std::printf("  in-process libarchive loop, member in memory  %8.1f us per upload\n",
              lzh_loop * 1e6);
  std::printf(
      "  interpreter, member in memory                 %8.1f us per upload (%.2fx its loop)\n",
      lzh * 1e6, lzh / lzh_loop);
  std::printf("%d ARJ uploads (found by the interpreter: %d)\n", others, found_arj);
  std::printf("  arj process per upload in the directory       %8.1f us per upload\n",
              arj_process * 1e6);
  std::printf("  interpreter (arj in a scratch directory)      %8.1f us per upload (%.2fx)\n",
              arj_interpreter * 1e6, arj_interpreter / arj_process);
  std::printf("  peak memory %ld KiB\n", usage.ru_maxrss);
  fs::current_path("/");
  fs::remove_all(dir);
  return found == uploads && found_kept == uploads && found_lzh == others && found_arj == others &&
                 found_disk == uploads && found_memory == uploads
             ? 0
             : 1;
}
