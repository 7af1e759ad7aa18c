// The command interpreter's command-line parser: a "/C" tail split into
// words and redirections, and a program line split into program and tail.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "services/command/command_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dz;
  const std::string_view text = fuzz::AsText(data, size);
  ParsedTail tail = ParseTail(text);
  bool operators = false;
  for (const std::string& w : tail.words) operators |= w == ">" || w == ">>";
  if (tail.ok() && !operators) {
    // A line built from the parsed words must parse to the same words.
    const std::string again = JoinArguments(tail.words);
    ParsedTail reparsed = ParseTail(again);
    if (!reparsed.ok() || reparsed.words != tail.words) __builtin_trap();
  }
  (void)SplitProgramLine(text);
  (void)QuoteArgument(text);
  return 0;
}
