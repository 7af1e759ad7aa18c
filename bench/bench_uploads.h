// The uploads and rule files the benchmarks are timed over: ZIPs like a
// board's (a README, a program, mostly a FILE_ID.DIZ), and rules whose words
// no description holds, so that a run pays for trying them and nothing else.
#pragma once

#include <sqlite3.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "rules/rule_file.h"

namespace dz::bench {

inline std::string UploadDiz(int i) {
  return "UPLOAD " + std::to_string(i) +
         " - a program of the early nineties\r\nfor the board's file area\r\n"
         "shareware, register for the full version\r\n";
}

inline void MakeUploadZip(const std::filesystem::path& path, int i, bool with_diz) {
  static const std::string readme(6000, 'r');
  const std::string diz = UploadDiz(i);
  int err = 0;
  zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
  zip_file_add(za, "README.TXT", zip_source_buffer(za, readme.data(), readme.size(), 0), 0);
  if (with_diz)
    zip_file_add(za, "FILE_ID.DIZ", zip_source_buffer(za, diz.data(), diz.size(), 0), 0);
  zip_file_add(za, "PROGRAM.EXE", zip_source_buffer(za, readme.data(), 3000, 0), 0);
  zip_close(za);
}

// `total` uploads in `up`: 80 % ZIP with FILE_ID.DIZ, 10 % ZIP without, 10 %
// plain files, named in that rotation.
inline void MakeMixedUploads(const std::filesystem::path& up, int total) {
  char name[16];
  for (int i = 0; i < total; ++i) {
    const int kind = i % 10;
    if (kind == 9) {
      std::snprintf(name, sizeof name, "P%07d.TXT", i);
      std::ofstream(up / name) << "plain upload " << i << "\n";
    } else {
      std::snprintf(name, sizeof name, "Z%07d.ZIP", i);
      MakeUploadZip(up / name, i, kind != 8);
    }
  }
}

// A rule file of `rules` rules that match nothing, made in one transaction;
// every third rule has one word, the others two.
inline void MakeNoMatchRuleFile(const std::filesystem::path& path, int rules) {
  std::filesystem::remove(path);
  dz::RuleFile file(path.string(), path.string());
  if (!file.Create().ok()) std::exit(1);
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO SMART VALUES (?1, ?2, ?3, 'C:\\X.DIR', 'C:\\X\\')", -1, &st,
                     nullptr);
  for (int i = 0; i < rules; ++i) {
    const std::string one = "NOWORD" + std::to_string(i);
    const std::string two = i % 3 == 0 ? "" : "OTHER" + std::to_string(i);
    sqlite3_bind_int(st, 1, i % 256);
    sqlite3_bind_text(st, 2, one.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, two.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(st) != SQLITE_DONE) std::exit(1);
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

}  // namespace dz::bench
