// The archive phase of whole batch runs over a mix of 10,000 uploads (70 %
// ZIP with FILE_ID.DIZ, 10 % ZIP without, 8 % ARJ, 4 % LZH, 8 % plain files),
// side by side with two baselines in the same directory: one archiver
// process per upload, and a bare in-process libarchive loop that only takes
// FILE_ID.DIZ out (spawning arj for the ARJ uploads, which it cannot read). The archive phase's
// cost is a run's time minus that of the same run with NODIZ=YES (which skips only the probes, so
// the listing, the sorting and the not-found entries are paid in both); per type it comes from runs
// over directories holding uploads of that type alone.
#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/baseline_extract.h"
#include "bench/bench_support.h"
#include "bench/bench_uploads.h"
#include "services/archive/lzh_archive.h"
#include "services/command/helper_process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

void MakeLzh(const fs::path& path, int i) {
  std::string lzh = dz::StoredLzhMember("README.TXT", std::string(6000, 'r'), 773000000) +
                    dz::StoredLzhMember("FILE_ID.DIZ", dz::bench::UploadDiz(i), 773000000) +
                    std::string(1, '\0');
  std::ofstream(path, std::ios::binary) << lzh;
}

// Runs argv in cwd as the quickest peers start a helper (posix_spawn, no
// copy of the memory map), output to the null device, and waits for it.
void SpawnQuiet(const std::vector<std::string>& argv, const std::string& cwd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  std::vector<char*> av;
  for (const auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, av[0], &actions, nullptr, av.data(), environ) == 0) {
    int status;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

struct Batch {
  fs::path dir;  // holds UP/, DIZSCOUT.INI and the listing
  int uploads = 0;
  fs::path up() const { return dir / "UP"; }
};

Batch NewBatch() {
  Batch b{dz::bench::ScratchDir()};
  fs::create_directory(b.up());
  return b;
}

struct PhaseCost {
  dz::bench::Measured full, nodiz;
  double per_upload = 0;  // seconds
};

PhaseCost Measure(const Batch& b, const std::string& program) {
  auto settings = [&](bool nodiz) {
    std::ofstream(b.dir / "DIZSCOUT.INI")
        << "D=" << b.up().string() << "\r\nI=NONE.TXT\r\nE=" << (b.dir / "FILES.DIR").string()
        << "\r\n"
        << (nodiz ? "NODIZ=YES\r\n" : "");
  };
  auto fresh = [&] { fs::remove(b.dir / "FILES.DIR"); };
  PhaseCost c;
  settings(true);
  c.nodiz = dz::bench::BestOf(3, {program}, b.dir.string(), fresh);
  settings(false);
  c.full = dz::bench::BestOf(3, {program}, b.dir.string(), fresh);
  c.per_upload = (c.full.seconds - c.nodiz.seconds) / b.uploads;
  return c;
}

// Today's formats: 7-Zip and TAR.GZ uploads, each kind alone in a
// directory, read by the built-in TAR -xf. A 7-Zip upload is one solid
// block, its FILE_ID.DIZ after a README and a program, as in the ZIPs.
void MakeModern(const fs::path& path, int i, bool seven_zip) {
  static const std::string readme(6000, 'r');
  const std::string diz = dz::bench::UploadDiz(i);
  archive* a = archive_write_new();
  if (seven_zip) {
    archive_write_set_format_7zip(a);
  } else {
    archive_write_set_format_pax_restricted(a);
    archive_write_add_filter_gzip(a);
  }
  archive_write_open_filename(a, path.c_str());
  for (const auto& [member, bytes] :
       {std::pair<const char*, std::string_view>{"README.TXT", readme},
        {"PROGRAM.EXE", std::string_view(readme).substr(0, 3000)},
        {"FILE_ID.DIZ", diz}}) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, member);
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(bytes.size()));
    archive_write_header(a, e);
    archive_write_data(a, bytes.data(), bytes.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
}

struct ModernShare {
  const char* what;
  Batch batch;
  PhaseCost cost;
};

std::vector<ModernShare> MeasureModernShares(const std::string& program, int uploads) {
  std::vector<ModernShare> shares;
  for (bool seven_zip : {true, false}) {
    ModernShare share{seven_zip ? "7-Zip" : "TAR.GZ", NewBatch(), {}};
    char name[16];
    for (int i = 0; i < uploads; ++i) {
      std::snprintf(name, sizeof name, seven_zip ? "S%07d.7Z" : "T%07d.TGZ", i);
      MakeModern(share.batch.up() / name, i, seven_zip);
    }
    share.batch.uploads = uploads;
    share.cost = Measure(share.batch, program);
    shares.push_back(std::move(share));
  }
  return shares;
}

// Prints each share against ZIP's; true when every upload was described.
bool PrintModernShares(const std::vector<ModernShare>& shares, const PhaseCost& zip) {
  bool all = true;
  for (const ModernShare& s : shares) {
    std::ifstream in(s.batch.dir / "FILES.DIR");
    int described = 0;
    for (std::string line; std::getline(in, line);)
      described += line.size() > 12 && line[0] != ' ' &&
                   line.find("** Description Not Found") == std::string::npos;
    all = all && s.cost.full.exit_code == 0 && described == s.batch.uploads;
    std::printf(
        "  %-6s uploads alone (%d, TAR -xf)       %8.1f us per upload (%.2fx ZIP's), "
        "peak %ld KiB, %d described\n",
        s.what, s.batch.uploads, s.cost.per_upload * 1e6, s.cost.per_upload / zip.per_upload,
        s.cost.full.peak_kib, described);
    fs::remove_all(s.batch.dir);
  }
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  const int total = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string program = dz::bench::ProgramBeside(argv[0], "dizscout");
  const std::string arj = dz::FindOnPath("arj");
  const std::string unzip = dz::FindOnPath("unzip");

  const std::string lha = dz::FindOnPath("lha");

  // The mix: 70 % ZIP with FILE_ID.DIZ, 10 % ZIP without, 8 % ARJ, 4 % LZH and
  // 8 % plain files.
  const int arjs = total * 8 / 100, lzhs = total * 4 / 100, plain = total * 8 / 100,
            bare = total / 10;
  const int zips = total - arjs - lzhs - plain - bare;
  Batch mix = NewBatch();
  Batch zip_only = NewBatch();
  Batch lzh_only = NewBatch();
  Batch arj_only = NewBatch();
  std::vector<std::string> zip_names, lzh_names, arj_names;
  fs::path arj_template;
  {
    const fs::path stage = dz::bench::ScratchDir();
    std::ofstream(stage / "FILE_ID.DIZ", std::ios::binary)
        << "AN ARJ UPLOAD - packed the DOS way\r\nsecond line\r\n";
    dz::bench::RunMeasured({arj, "a", (stage / "TEMPLATE.ARJ").string(), "FILE_ID.DIZ"},
                           stage.string());
    arj_template = mix.dir / "TEMPLATE.ARJ";
    fs::copy_file(stage / "TEMPLATE.ARJ", arj_template);
    fs::remove_all(stage);
  }
  char name[16];
  for (int i = 0; i < zips; ++i) {
    std::snprintf(name, sizeof name, "Z%07d.ZIP", i);
    zip_names.emplace_back(name);
    dz::bench::MakeUploadZip(mix.up() / name, i, true);
    fs::create_hard_link(mix.up() / name, zip_only.up() / name);
  }
  std::vector<std::string> bare_names, plain_names;
  for (int i = 0; i < bare; ++i) {
    std::snprintf(name, sizeof name, "N%07d.ZIP", i);
    bare_names.emplace_back(name);
    dz::bench::MakeUploadZip(mix.up() / name, i, false);
  }
  for (int i = 0; i < lzhs; ++i) {
    std::snprintf(name, sizeof name, "L%07d.LZH", i);
    lzh_names.emplace_back(name);
    MakeLzh(mix.up() / name, i);
    fs::create_hard_link(mix.up() / name, lzh_only.up() / name);
  }
  for (int i = 0; i < arjs; ++i) {
    std::snprintf(name, sizeof name, "A%07d.ARJ", i);
    arj_names.emplace_back(name);
    fs::copy_file(arj_template, mix.up() / name);
    fs::create_hard_link(mix.up() / name, arj_only.up() / name);
  }
  for (int i = 0; i < plain; ++i) {
    std::snprintf(name, sizeof name, "P%07d.TXT", i);
    plain_names.emplace_back(name);
    std::ofstream(mix.up() / name) << "plain upload " << i << "\n";
  }
  mix.uploads = total;
  zip_only.uploads = zips;
  lzh_only.uploads = lzhs;
  arj_only.uploads = arjs;

  // Whole batch runs.
  PhaseCost mix_cost = Measure(mix, program);
  PhaseCost zip_cost = Measure(zip_only, program);
  PhaseCost lzh_cost = Measure(lzh_only, program);
  PhaseCost arj_cost = Measure(arj_only, program);
  const std::vector<ModernShare> modern = MeasureModernShares(program, std::max(1, total / 20));

  // The baselines, in the mixed directory.
  const fs::path up = mix.up();
  std::string kept;
  int found = 0;
  for (const auto& n : zip_names)
    found += dz::bench::BaselineExtractDiz((up / n).string(), dz::bench::BaselineFormat::kZipOrLzh,
                                           &kept);  // warm
  // The loops are timed as the runs are: the best of three.
  auto best_loop = [&](const std::vector<std::string>& names, int& hits) {
    double best = 0;
    for (int round = 0; round < 3; ++round) {
      hits = 0;
      const auto begin = std::chrono::steady_clock::now();
      for (const auto& n : names)
        hits += dz::bench::BaselineExtractDiz((up / n).string(),
                                              dz::bench::BaselineFormat::kZipOrLzh, &kept);
      const double seconds = dz::bench::Seconds(begin);
      if (round == 0 || seconds < best) best = seconds;
    }
    return best / static_cast<double>(names.size());
  };
  const double zip_loop = best_loop(zip_names, found);
  int found_lzh = 0;
  const double lzh_loop = best_loop(lzh_names, found_lzh);

  const int sample = std::min(zips, 500);
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < sample; ++i) {
    dz::bench::RunMeasured(
        {unzip, "-o", "-qq", zip_names[static_cast<std::size_t>(i)], "FILE_ID.DIZ"}, up.string());
  }
  const double unzip_process = dz::bench::Seconds(start) / sample;
  fs::remove(up / "FILE_ID.DIZ");
  const int arj_sample = std::min(arjs, 200);
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < arj_sample; ++i) {
    dz::bench::RunMeasured({arj, "e", "-y", arj_names[static_cast<std::size_t>(i)], "FILE_ID.DIZ"},
                           up.string());
  }
  const double arj_process = dz::bench::Seconds(start) / arj_sample;
  fs::remove(up / "FILE_ID.DIZ");
  // lha shows the all-capital names of DOS archives in lower case and matches
  // its arguments against that.
  const int lzh_sample = std::min(lzhs, 200);
  int lha_found = 0;
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < lzh_sample; ++i) {
    dz::bench::RunMeasured({lha, "-efq", lzh_names[static_cast<std::size_t>(i)], "file_id.diz"},
                           up.string());
    lha_found += fs::remove(up / "file_id.diz");
  }
  const double lha_process = dz::bench::Seconds(start) / std::max(1, lzh_sample);

  // The whole mix, in name order as a run takes it: the in-process loop
  // (which still needs an arj process for each ARJ upload), and one archiver
  // process per upload (every tenth upload, for time).
  std::vector<std::string> all;
  for (const auto* names : {&zip_names, &bare_names, &lzh_names, &arj_names, &plain_names})
    all.insert(all.end(), names->begin(), names->end());
  std::sort(all.begin(), all.end());
  auto is = [](const std::string& n, const char* ext) { return n.ends_with(ext); };
  start = std::chrono::steady_clock::now();
  for (const auto& n : all) {
    if (is(n, ".ARJ")) {
      SpawnQuiet({arj, "e", "-y", n, "FILE_ID.DIZ"}, up.string());
    } else if (!is(n, ".TXT")) {
      dz::bench::BaselineExtractDiz((up / n).string(), dz::bench::BaselineFormat::kZipOrLzh, &kept);
    }
  }
  const double mix_loop = dz::bench::Seconds(start) / total;
  fs::remove(up / "FILE_ID.DIZ");
  int processes = 0;
  start = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < all.size(); i += 10, ++processes) {
    const std::string& n = all[i];
    if (is(n, ".ARJ")) {
      SpawnQuiet({arj, "e", "-y", n, "FILE_ID.DIZ"}, up.string());
    } else if (is(n, ".LZH")) {
      SpawnQuiet({lha, "-efq", n, "file_id.diz"}, up.string());
      fs::remove(up / "file_id.diz");
    } else if (is(n, ".ZIP")) {
      SpawnQuiet({unzip, "-o", "-qq", n, "FILE_ID.DIZ"}, up.string());
    }
    fs::remove(up / "FILE_ID.DIZ");
  }
  const double mix_process = dz::bench::Seconds(start) / processes;

  auto us = [](double s) { return s * 1e6; };
  std::printf("Archive phase of whole batch runs (best of 3; run minus the same run with NODIZ)\n");
  std::printf(
      "  mix of %d uploads (%d ZIP with FILE_ID.DIZ, %d ZIP without, %d ARJ, %d LZH, %d "
      "plain)\n",
      total, zips, bare, arjs, lzhs, plain);
  std::printf("    run %.3f s, NODIZ run %.3f s: %8.1f us per upload, peak %ld KiB\n",
              mix_cost.full.seconds, mix_cost.nodiz.seconds, us(mix_cost.per_upload),
              mix_cost.full.peak_kib);
  std::printf("    in-process libarchive loop, arj spawned %7.1f us per upload (%.3fx)\n",
              us(mix_loop), mix_cost.per_upload / mix_loop);
  std::printf("    one archiver process per upload        %8.1f us per upload (%.3fx)\n",
              us(mix_process), mix_cost.per_upload / mix_process);
  std::printf("  ZIP uploads alone (%d)                   %8.1f us per upload, peak %ld KiB\n",
              zips, us(zip_cost.per_upload), zip_cost.full.peak_kib);
  std::printf("    in-process libarchive loop             %8.1f us per upload (%.2fx)\n",
              us(zip_loop), zip_cost.per_upload / zip_loop);
  std::printf("    unzip -o -qq process per upload        %8.1f us per upload (%.1fx faster)\n",
              us(unzip_process), unzip_process / zip_cost.per_upload);
  std::printf("  LZH uploads alone (%d)                   %8.1f us per upload, peak %ld KiB\n",
              lzhs, us(lzh_cost.per_upload), lzh_cost.full.peak_kib);
  std::printf("    in-process libarchive loop             %8.1f us per upload (%.2fx)\n",
              us(lzh_loop), lzh_cost.per_upload / lzh_loop);
  std::printf(
      "    lha -efq process per upload            %8.1f us per upload (%.1fx faster), %d of %d "
      "found\n",
      us(lha_process), lha_process / lzh_cost.per_upload, lha_found, lzh_sample);
  std::printf("  ARJ uploads alone (%d)                   %8.1f us per upload, peak %ld KiB\n",
              arjs, us(arj_cost.per_upload), arj_cost.full.peak_kib);
  std::printf("    arj process per upload (in the mix)    %8.1f us per upload (%.3fx)\n",
              us(arj_process), arj_cost.per_upload / arj_process);
  std::printf("    ZIP uploads alone                      %8.1f us per upload (%.2fx)\n",
              us(zip_cost.per_upload), arj_cost.per_upload / zip_cost.per_upload);

  const bool modern_ok = PrintModernShares(modern, zip_cost);

  // The runs must have described what the loop found.
  auto entries = [](const Batch& b) {
    std::ifstream in(b.dir / "FILES.DIR");
    int n = 0;
    for (std::string line; std::getline(in, line);)
      n += line.size() > 12 && line[0] != ' ' &&
           line.find("** Description Not Found") == std::string::npos;
    return n;
  };
  const int described = entries(mix);
  std::printf("  described in the mix: %d (libarchive loop found %d ZIP, %d LZH)\n", described,
              found, found_lzh);
  const bool ok = mix_cost.full.exit_code == 0 && described == zips + lzhs + arjs && modern_ok &&
                  lha_found == lzh_sample;
  for (const Batch* b : {&mix, &zip_only, &lzh_only, &arj_only}) fs::remove_all(b->dir);
  return ok ? 0 : 1;
}
