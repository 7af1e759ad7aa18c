#include "finder/run_report.h"

#include <cstdio>

#include "services/files/atomic_file.h"
#include "services/forms/log_output.h"
#include "services/text/fixed_text.h"
#include "services/text/unicode_text.h"

namespace dz {

namespace {

std::string JsonList(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ',';
    out += JsonString(items[i]);
  }
  return out + "]";
}

// A text field, or null when empty.
std::string JsonOrNull(const std::string& text) { return text.empty() ? "null" : JsonString(text); }

}  // namespace

std::string JsonString(std::string_view text) {
  const std::string utf8 = IsValidUtf8(text, false) ? std::string(text) : Cp437AsUtf8(text);
  std::string out = "\"";
  for (char c : utf8) {
    auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (byte < 0x20 || byte == 0x7F) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
          out += escaped;
        } else {
          out += c;
        }
    }
  }
  return out + "\"";
}

void RunReport::Begin(const std::vector<FileEntry>& files) {
  for (const FileEntry& f : files) For(f.name).size = f.size;
}

RunReport::Upload& RunReport::For(std::string_view name) {
  std::string key(TrimRight(name));
  auto [it, made] = by_name_.try_emplace(key, uploads_.size());
  if (made) {
    uploads_.emplace_back();
    uploads_.back().name = key;
  }
  return uploads_[it->second];
}

std::string RunReport::Text(const RunSummary& s, int exit_code, bool dry_run) const {
  std::string out;
  for (const Upload& u : uploads_) {
    std::vector<std::string> lines;
    for (const std::string& line : u.lines) lines.emplace_back(TrimRight(line));
    out += "{\"name\":" + JsonString(u.name) + ",\"size\":" + std::to_string(u.size) +
           ",\"outcome\":" + JsonString(u.outcome) + ",\"source\":" + JsonOrNull(u.source) +
           ",\"lines\":" + JsonList(lines) + ",\"listing\":" + JsonOrNull(u.listing) +
           ",\"moved_to\":" + JsonOrNull(u.moved_to) + ",\"added\":" + JsonList(u.added) +
           ",\"not_done\":" + JsonList(u.not_done) + "}\n";
  }
  out += "{\"run\":{\"files\":" + std::to_string(s.files) +
         ",\"described\":" + std::to_string(s.described) +
         ",\"not_found\":" + std::to_string(s.not_found) + ",\"moved\":" + std::to_string(s.moved) +
         ",\"not_done\":" + std::to_string(s.not_done.size()) +
         ",\"left_undone\":" + std::to_string(s.left_undone) +
         ",\"interrupted\":" + (s.interrupted ? "true" : "false") +
         ",\"dry_run\":" + (dry_run ? "true" : "false") +
         "},\"exit_code\":" + std::to_string(exit_code) + "}\n";
  return out;
}

Status RunReport::Write(const std::string& path, const RunSummary& summary, int exit_code,
                        bool dry_run) const {
  AtomicFile file;
  if (Status s = file.Open(path); !s.ok()) return s;
  if (Status s = file.Write(Text(summary, exit_code, dry_run)); !s.ok()) return s;
  return file.Commit();
}

}  // namespace dz
