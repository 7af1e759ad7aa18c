#include "shell/options.h"

#include <array>
#include <string_view>

namespace dz {

namespace {

enum class Kind { kFlag, kFile };

struct OptionSpec {
  std::string_view name;
  Kind kind;
};

constexpr std::array<OptionSpec, 5> kOptions = {{
    {"--config", Kind::kFile},
    {"--log", Kind::kFile},
    {"--report", Kind::kFile},
    {"--timestamps", Kind::kFlag},
    {"--dry-run", Kind::kFlag},
}};

const OptionSpec* Find(std::string_view name) {
  for (const OptionSpec& o : kOptions)
    if (o.name == name) return &o;
  return nullptr;
}

// Where an option's value is kept, or its flag.
std::optional<std::string>* FileOf(ProgramOptions& o, std::string_view name) {
  if (name == "--config") return &o.config_file;
  return name == "--log" ? &o.log_file : &o.report_file;
}

bool* FlagOf(ProgramOptions& o, std::string_view name) {
  return name == "--timestamps" ? &o.timestamps : &o.dry_run;
}

}  // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
  ParsedOptions out;
  ProgramOptions& o = out.options;
  bool options_ended = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_ended || arg.empty() || arg[0] != '-') {
      o.words.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::string_view name = arg;
    std::optional<std::string> inline_value;
    if (std::size_t eq = arg.find('='); eq != std::string::npos && arg.starts_with("--")) {
      name = std::string_view(arg).substr(0, eq);
      inline_value = arg.substr(eq + 1);
    }
    const OptionSpec* spec = Find(name);
    if (spec == nullptr) {
      out.error = "unknown option " + arg;
      return out;
    }
    if (spec->kind == Kind::kFlag) {
      bool* flag = FlagOf(o, name);
      if (inline_value) {
        out.error = std::string(name) + " takes no value";
        return out;
      }
      if (*flag) {
        out.error = std::string(name) + " is given twice";
        return out;
      }
      *flag = true;
      continue;
    }
    std::optional<std::string>* file = FileOf(o, name);
    if (file->has_value()) {
      out.error = std::string(name) + " is given twice";
      return out;
    }
    if (!inline_value) {
      if (i + 1 >= args.size()) {
        out.error = std::string(name) + " needs a file name";
        return out;
      }
      inline_value = args[++i];
    }
    if (inline_value->empty()) {
      out.error = std::string(name) + " needs a file name";
      return out;
    }
    *file = std::move(*inline_value);
  }
  return out;
}

}  // namespace dz
