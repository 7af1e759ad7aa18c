#include "services/archive/decode_budget.h"

#include <algorithm>

namespace dz {

namespace {

std::string Mb(std::uint64_t bytes) { return std::to_string(bytes >> 20) + " MB"; }

}  // namespace

DecodeLimits DecodeLimits::For(std::uint64_t size, DecodeClock::time_point deadline, int seconds) {
  DecodeLimits l;
  l.deadline = deadline;
  l.seconds = seconds;
  // Seeking formats read some parts twice; nothing sound reads more.
  l.read = std::max(l.read, size * 4);
  l.unpacked = std::max(l.unpacked, size * 16);
  return l;
}

std::string DescribeLimit(DecodeLimit limit, const DecodeLimits& limits) {
  switch (limit) {
    case DecodeLimit::kNone:
      break;
    case DecodeLimit::kTime:
      return "TIME LIMIT OF " + std::to_string(limits.seconds) + " SECONDS";
    case DecodeLimit::kMemory:
      return "NEEDS MORE THAN " + Mb(limits.memory) + " OF MEMORY";
    case DecodeLimit::kRead:
      return "MORE THAN " + Mb(limits.read) + " READ";
    case DecodeLimit::kUnpacked:
      return "MORE THAN " + Mb(limits.unpacked) + " UNPACKED";
    case DecodeLimit::kNesting:
      return "PACKED MORE THAN " + std::to_string(limits.nesting) + " TIMES OVER";
    case DecodeLimit::kMembers:
      return "MORE THAN " + std::to_string(limits.members) + " MEMBERS";
    case DecodeLimit::kOverlap:
      return "MEMBERS SHARE THEIR BYTES";
  }
  return {};
}

bool DecodeBudget::InTime() {
  if (met_ != DecodeLimit::kNone) return false;
  if (DecodeClock::now() >= limits_.deadline) Meet(DecodeLimit::kTime);
  return met_ == DecodeLimit::kNone;
}

}  // namespace dz
