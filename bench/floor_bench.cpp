// The floor of a batch run: a program doing only the work no run can do
// without for a directory of uploads (read the directory, one fstatat each,
// read a ZIP's tail and central directory, inflate its FILE_ID.DIZ, write one
// buffered 80-column entry each), run side by side with dizscout over the same
// uploads, both as whole processes with a warm cache, the best of 5 of each
// taken in turns. The mix: 80 % ZIP with FILE_ID.DIZ, 10 % ZIP without, 10 %
// plain files. Prints both times and their ratio, for 1,000 and 10,000
// uploads, with smart redirection off and with 1,000 and 10,000 rules that
// match nothing, and what those rules add per upload. `floor_bench --floor DIR LISTING` is the
// floor program itself.
#include <dirent.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/bench_uploads.h"
#include "rules/rule_file.h"

namespace {

namespace fs = std::filesystem;

std::uint32_t Le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint16_t Le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// FILE_ID.DIZ of the ZIP open as `fd`, inflated; empty when it has none.
std::string Diz(int fd, off_t size) {
  if (size < 22) return {};
  std::vector<unsigned char> tail(static_cast<std::size_t>(std::min<off_t>(size, 65557)));
  const off_t tail_at = size - static_cast<off_t>(tail.size());
  if (pread(fd, tail.data(), tail.size(), tail_at) != static_cast<ssize_t>(tail.size())) return {};
  std::size_t end = tail.size() - 22;
  while (Le32(&tail[end]) != 0x06054b50) {
    if (end == 0) return {};
    --end;
  }
  const std::uint32_t cd_size = Le32(&tail[end + 12]);
  const std::uint32_t cd_at = Le32(&tail[end + 16]);
  std::vector<unsigned char> cd;
  const unsigned char* p;
  if (cd_at >= tail_at) {
    p = &tail[cd_at - static_cast<std::uint32_t>(tail_at)];
  } else {
    cd.resize(cd_size);
    if (pread(fd, cd.data(), cd_size, cd_at) != static_cast<ssize_t>(cd_size)) return {};
    p = cd.data();
  }
  const unsigned char* cd_end = p + cd_size;
  while (p + 46 <= cd_end && Le32(p) == 0x02014b50) {
    const std::uint16_t method = Le16(p + 10);
    const std::uint32_t packed = Le32(p + 20), unpacked = Le32(p + 24);
    const std::uint16_t n = Le16(p + 28), extra = Le16(p + 30), comment = Le16(p + 32);
    const std::uint32_t local = Le32(p + 42);
    if (n == 11 && strncasecmp(reinterpret_cast<const char*>(p + 46), "FILE_ID.DIZ", 11) == 0) {
      std::vector<unsigned char> member(30 + n + 512 + packed);
      const ssize_t got = pread(fd, member.data(), member.size(), local);
      if (got < 30) return {};
      const std::size_t data = 30 + Le16(&member[26]) + Le16(&member[28]);
      if (data + packed > static_cast<std::size_t>(got)) return {};
      std::string out(unpacked, '\0');
      if (method == 0) {
        std::memcpy(out.data(), &member[data], packed);
        return out;
      }
      z_stream z{};
      inflateInit2(&z, -MAX_WBITS);
      z.next_in = &member[data];
      z.avail_in = packed;
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = unpacked;
      inflate(&z, Z_FINISH);
      inflateEnd(&z);
      return out;
    }
    p += 46 + n + extra + comment;
  }
  return {};
}

// The floor itself: every upload of `dir` in name order, one entry each.
int Floor(const char* dir, const char* listing) {
  DIR* d = opendir(dir);
  if (d == nullptr) return 1;
  const int dfd = dirfd(d);
  std::vector<std::string> names;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.emplace_back(e->d_name);
  }
  std::sort(names.begin(), names.end());
  std::FILE* out = std::fopen(listing, "wb");
  static char buffer[1 << 16];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);
  for (const std::string& name : names) {
    struct stat st;
    if (fstatat(dfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string diz;
    if (name.ends_with(".ZIP")) {
      const int fd = openat(dfd, name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) {
        diz = Diz(fd, st.st_size);
        close(fd);
      }
    }
    // First line: name, size and date, then the description 46 columns a line.
    std::size_t at = 0;
    auto next_line = [&] {
      std::size_t nl = diz.find('\n', at);
      if (nl == std::string::npos) nl = diz.size();
      std::string line = diz.substr(at, nl - at);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      at = nl + 1;
      return line.substr(0, 46);
    };
    std::fprintf(out, "%-12s %8lld  01-02-94  %s\r\n", name.c_str(),
                 static_cast<long long>(st.st_size),
                 diz.empty() ? "** Description Not Found **" : next_line().c_str());
    while (at < diz.size()) std::fprintf(out, "%31s| %s\r\n", "", next_line().c_str());
  }
  std::fclose(out);
  closedir(d);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--floor") return Floor(argv[2], argv[3]);
  const std::string self = fs::absolute(argv[0]).string();
  const std::string program = dz::bench::ProgramBeside(argv[0], "dizscout");
  int failures = 0;
  std::printf("Floor and dizscout side by side, warm cache, best of 5 each, in turns\n");
  for (int total : {1000, 10000}) {
    const fs::path dir = dz::bench::ScratchDir();
    fs::create_directory(dir / "UP");
    dz::bench::MakeMixedUploads(dir / "UP", total);
    double off = 0;
    for (int rules : {-1, 1000, 10000}) {
      dz::bench::MakeNoMatchRuleFile(dir / "SMARTDIR", std::max(rules, 0));
      std::ofstream(dir / "DIZSCOUT.INI")
          << "D=" << (dir / "UP").string() << "\r\nI=NONE.TXT\r\nE=" << (dir / "FILES.DIR").string()
          << "\r\nS=" << (rules < 0 ? "N" : "Y") << "\r\n";
      dz::bench::Measured floor, run;
      for (int i = 0; i < 6; ++i) {  // the first of each warms the cache
        dz::bench::Measured f = dz::bench::RunMeasured(
            {self, "--floor", (dir / "UP").string(), (dir / "FLOOR.DIR").string()}, dir.string());
        fs::remove(dir / "FILES.DIR");
        dz::bench::Measured r = dz::bench::RunMeasured({program}, dir.string());
        failures += f.exit_code != 0 || r.exit_code != 0;
        if (i == 0) continue;
        dz::bench::KeepFastest(floor, f, i == 1, &dz::bench::Measured::seconds);
        dz::bench::KeepFastest(run, r, i == 1, &dz::bench::Measured::seconds);
      }
      char what[40];
      if (rules < 0) {
        off = run.seconds;
        std::snprintf(what, sizeof what, "smart redirection off");
      } else {
        std::snprintf(what, sizeof what, "%d rules matching none", rules);
      }
      std::printf("  %6d uploads, %-26s floor %.3f s, dizscout %.3f s: %.2fx, peak %ld KiB", total,
                  what, floor.seconds, run.seconds, run.seconds / floor.seconds, run.peak_kib);
      if (rules >= 0)
        std::printf(", rules add %.1f us per upload", (run.seconds - off) / total * 1e6);
      std::printf("\n");
    }
    fs::remove_all(dir);
  }
  return failures == 0 ? 0 : 1;
}
