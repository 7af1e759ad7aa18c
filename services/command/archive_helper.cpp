#include "services/command/archive_helper.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string_view>
#include <vector>

#include "services/command/helper_process.h"
#include "services/dos/environment.h"
#include "services/files/file_descriptor.h"

namespace dz {

namespace {

// What the helper's own code, libraries and stack take before it reads a
// byte; the decoders get the budget's memory on top.
constexpr std::uint64_t kHelperBase = std::uint64_t{56} << 20;
constexpr std::string_view kMagic = "DZSCAN1\n";

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

std::string Field(std::uint64_t n) { return std::to_string(n) + " "; }

// The scan as the helper writes it: a header line of numbers, then each
// text as its length and bytes.
std::string Encode(const MemberScan& scan, const MemberWishList& wishes) {
  std::string out(kMagic);
  out += Field(scan.readable) + Field(scan.encrypted) + Field(static_cast<int>(scan.limit)) +
         Field(scan.error.size()) + Field(scan.undecodable.size());
  std::size_t chosen = 0;
  for (const auto& w : wishes.wishes()) chosen += w.chosen;
  out += Field(chosen) + Field(scan.damage.size()) + "\n" + scan.error;
  for (const std::string& d : scan.damage) out += Field(d.size()) + "\n" + d;
  for (const auto& [wish, name] : scan.undecodable)
    out += Field(static_cast<std::uint64_t>(wish)) + Field(name.size()) + "\n" + name;
  for (std::size_t i = 0; i < wishes.wishes().size(); ++i) {
    const auto& w = wishes.wishes()[i];
    if (!w.chosen) continue;
    out += Field(i) + Field(w.stored_name.size()) + Field(w.bytes.size()) + "\n" + w.stored_name +
           w.bytes;
  }
  return out;
}

class Decoder {
 public:
  explicit Decoder(std::string_view in) : in_(in) {}
  bool Number(std::uint64_t& n) {
    const char* end = in_.data() + in_.size();
    auto [p, ec] = std::from_chars(in_.data(), end, n);
    if (ec != std::errc() || p == end || (*p != ' ' && *p != '\n')) return false;
    in_.remove_prefix(static_cast<std::size_t>(p - in_.data()) + 1);
    return true;
  }
  bool EndOfLine() {
    if (in_.empty() || in_[0] != '\n') return false;
    in_.remove_prefix(1);
    return true;
  }
  bool Text(std::uint64_t n, std::string& out) {
    if (n > in_.size()) return false;
    out.assign(in_.substr(0, n));
    in_.remove_prefix(n);
    return true;
  }
  bool Prefix(std::string_view p) {
    if (!in_.starts_with(p)) return false;
    in_.remove_prefix(p.size());
    return true;
  }

 private:
  std::string_view in_;
};

bool Decode(std::string_view bytes, MemberScan& scan, MemberWishList& wishes) {
  Decoder d(bytes);
  std::uint64_t readable, encrypted, limit, error_size, undecodable, chosen, damage;
  if (!d.Prefix(kMagic) || !d.Number(readable) || !d.Number(encrypted) || !d.Number(limit) ||
      !d.Number(error_size) || !d.Number(undecodable) || !d.Number(chosen) || !d.Number(damage) ||
      !d.EndOfLine() || limit > static_cast<std::uint64_t>(DecodeLimit::kOverlap) ||
      !d.Text(error_size, scan.error))
    return false;
  for (std::uint64_t i = 0; i < damage; ++i) {
    std::uint64_t size;
    std::string text;
    if (!d.Number(size) || !d.EndOfLine() || !d.Text(size, text)) return false;
    scan.damage.push_back(std::move(text));
  }
  scan.readable = readable != 0;
  scan.encrypted = encrypted != 0;
  scan.limit = static_cast<DecodeLimit>(limit);
  const std::size_t count = wishes.wishes().size();
  for (std::uint64_t i = 0; i < undecodable; ++i) {
    std::uint64_t wish, size;
    std::string name;
    if (!d.Number(wish) || !d.Number(size) || !d.EndOfLine() || !d.Text(size, name) ||
        wish >= count)
      return false;
    scan.undecodable.emplace_back(static_cast<int>(wish), std::move(name));
  }
  for (std::uint64_t i = 0; i < chosen; ++i) {
    std::uint64_t wish, name_size, size;
    std::string name, member;
    if (!d.Number(wish) || !d.Number(name_size) || !d.Number(size) || !d.EndOfLine() ||
        !d.Text(name_size, name) || !d.Text(size, member) || wish >= count)
      return false;
    wishes.Choose(static_cast<int>(wish), std::move(name), std::move(member));
  }
  return true;
}

bool ParseNumber(std::string_view text, std::uint64_t& n) {
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  return ec == std::errc() && p == text.data() + text.size();
}

bool WriteOut(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(1, bytes.data(), bytes.size());
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

MemberScan ScanInHelper(CommandIo& io, ArchiveType type, const std::string& archive,
                        MemberWishList& wishes, const DecodeLimits& limits, std::size_t cap) {
  MemberScan scan;
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(limits.deadline - DecodeClock::now());
  if (left.count() <= 0) {
    scan.limit = DecodeLimit::kTime;
    return scan;
  }
  SpawnRequest req;
  req.program = io.ctx().builtin_path.empty() ? BuiltinInterpreterPath() : io.ctx().builtin_path;
  req.args = {"dizscout-command",
              std::string(kScanHelperWord),
              std::to_string(static_cast<int>(type)),
              std::to_string(cap),
              std::to_string(limits.memory),
              std::to_string(limits.unpacked),
              std::to_string(limits.read),
              std::to_string(limits.nesting),
              std::to_string(limits.members),
              std::to_string(left.count()),
              archive};
  for (const auto& w : wishes.wishes()) req.args.push_back(w.name);
  req.deadline = limits.deadline;
  req.cpu_seconds_limit = static_cast<int>(left.count() / 1000) + 1;
  if (kSanitized) {
    // The sanitizer's shadow memory takes more address space than any
    // limit leaves; its allocator refuses the large blocks instead.
    const char* given = std::getenv("ASAN_OPTIONS");
    req.environment.push_back(std::string("ASAN_OPTIONS=") + (given ? given : "") +
                              ":allocator_may_return_null=1:max_allocation_size_mb=" +
                              std::to_string(limits.memory >> 20));
  } else {
    req.address_space_limit = kHelperBase + limits.memory;
  }
  std::string out;
  const std::size_t most = (wishes.wishes().size() + 1) * (cap + 4096) + 65536;
  bool too_much = false;
  SpawnResult r = Spawn(req, [&](int stream, std::string_view text) {
    if (stream == 2) return io.Write(2, text);
    if (out.size() + text.size() > most) too_much = true;
    if (!too_much) out.append(text);
  });
  if (!r.started) {
    scan.error = "archive helper could not start";
    return scan;
  }
  if (r.timed_out || r.exit_code == 128 + SIGXCPU) {
    scan.limit = DecodeLimit::kTime;
    return scan;
  }
  MemberWishList got = wishes;
  if (too_much || r.exit_code != 0 || !Decode(out, scan, got)) {
    scan = MemberScan{};
    scan.error = "archive helper failed (exit " + std::to_string(r.exit_code) + ")";
    return scan;
  }
  wishes = std::move(got);
  return scan;
}

int RunScanHelper(std::span<const std::string> args) {
  std::uint64_t type, cap, memory, unpacked, read, nesting, members, ms;
  const ArchiveFormat* format = nullptr;
  if (args.size() >= 10 && ParseNumber(args[0], type) &&
      type <= static_cast<std::uint64_t>(ArchiveType::kCab))
    format = FormatFor(static_cast<ArchiveType>(type));
  if (format == nullptr || !ParseNumber(args[1], cap) || !ParseNumber(args[2], memory) ||
      !ParseNumber(args[3], unpacked) || !ParseNumber(args[4], read) ||
      !ParseNumber(args[5], nesting) || !ParseNumber(args[6], members) ||
      !ParseNumber(args[7], ms)) {
    std::fputs("dizscout-command: the archive helper mode is for the program's own use\n", stderr);
    return 2;
  }
  DecodeLimits limits;
  limits.deadline = DecodeClock::now() + std::chrono::milliseconds(ms);
  limits.memory = memory;
  limits.unpacked = unpacked;
  limits.read = read;
  limits.nesting = static_cast<int>(nesting);
  limits.members = members;
  DecodeBudget budget(limits);
  const std::vector<std::string> names(args.begin() + 9, args.end());
  MemberWishList wishes(names);
  MemberScan scan;
  const UniqueFd file(::open(args[8].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (!file.ok() || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    scan.error = format->CannotOpen(args[8]);
  } else {
    try {
      FileByteSource source(file.get(), static_cast<std::uint64_t>(st.st_size));
      source.set_decode_budget(&budget);
      scan = format->Scan(source, wishes, static_cast<std::size_t>(cap));
      if (scan.limit == DecodeLimit::kNone) scan.limit = budget.met();
    } catch (const std::bad_alloc&) {
      scan = MemberScan{};
      scan.limit = DecodeLimit::kMemory;
      wishes = MemberWishList(names);
    }
  }
  return WriteOut(Encode(scan, wishes)) ? 0 : 1;
}

}  // namespace dz
