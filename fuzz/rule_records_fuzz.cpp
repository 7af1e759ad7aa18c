// Rule records read from a mutated rule file: any bytes as SMARTDIR, opened
// as every station opens it, mended when its key is invalid, and read from
// the start to the end in key order. The reads must end: each record is read
// once at most.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "rules/rule_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dz;
  const std::string path = fuzz::WriteInput("SMARTDIR", data, size);
  ::unlink((path + "-journal").c_str());
  RuleFile rules(path, "SMARTDIR");
  rules.SetBusyTimeout(0);
  Status s = rules.Open(RuleFile::kShared);
  if (s.code() == err::kKeyInvalid) {
    if (rules.Open(RuleFile::kExclusive).code() == err::kKeyInvalid) (void)rules.RebuildKeys();
    rules.Close();
    s = rules.Open(RuleFile::kShared);
  }
  if (!s.ok()) return 0;
  const std::uint32_t records = rules.Records();
  if (!rules.SetByKey().ok()) return 0;
  std::uint32_t reads = 0;
  while (!rules.AtEnd()) {
    Status r = rules.Next();
    if (r.code() == err::kFileNotFound) break;
    if (!r.ok() && r.code() != err::kLayoutMismatch) break;
    if (++reads > records) __builtin_trap();  // a record read twice: the loop never ends
  }
  (void)rules.Get(1);
  (void)rules.IsDuplicate();
  rules.record().Clear();
  (void)rules.SetByKeyFromRecord();
  (void)rules.Next();
  return 0;
}
