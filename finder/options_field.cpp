#include "finder/options_field.h"

#include "services/text/fixed_text.h"

namespace dz {

namespace {

bool IsYes(std::string_view value) { return UpperAZ(TrimRight(value)) == "YES"; }

}  // namespace

FinderOptions FinderOptionsFrom(const StartupValues& values, std::uint8_t debug_level) {
  FinderOptions o;
  o.line_limit = static_cast<std::uint8_t>(TextToNumber(values.FromSettings("LIMIT")) & 0xFF);
  o.filter = !StartsWithIgnoringCase(values.FromSettings("FILTER"), "OFF");
  std::string skip = values.FromSettings("SKIPEXT");
  o.skip_ext = !skip.empty() && UpperAZ(skip[0]) == 'Y';
  o.readme = IsYes(values.FromSettings("README"));
  o.no_diz = IsYes(values.FromSettings("NODIZ"));
  o.debug = debug_level == 1;
  return o;
}

std::string BuildOptionsField(const RunSettings& settings, const StartupValues& values,
                              const FinderOptions& options, bool rules_present) {
  std::string f;
  if (settings.use_smart == "Y" && rules_present) f += " Smart";
  if (!IsBlank(settings.add_spec)) f += " AddSpec";
  if (!IsBlank(settings.add_msg)) f += " AddMsg";
  if (!IsBlank(settings.add_diz)) f += " AddDiz";
  if (options.filter) {
    f += " Filter";
    if (!IsBlank(values.FromSettings("GONE"))) f += " (Gone)";
  }
  if (options.line_limit > 0) f += " Limit=" + std::to_string(options.line_limit);
  if (options.skip_ext) f += " SkipExt";
  if (options.readme) f += " ReadMe";
  if (options.debug) f += " Debug";
  if (settings.recheck == 1) f += " Recheck";
  if (options.no_diz) f += " NoDiz";
  f += ' ';
  f += TrimRight(settings.search_directory);
  f += ' ';
  f += TrimRight(settings.import_spec);
  f += ' ';
  f += settings.export_file;
  return f;
}

}  // namespace dz
