#include "services/command/zip_writer.h"

#include <zip.h>

#include <memory>

namespace dz {

namespace {

std::string ZipError(int code) {
  zip_error_t e;
  zip_error_init_with_code(&e, code);
  std::string text = zip_error_strerror(&e);
  zip_error_fini(&e);
  return text;
}

}  // namespace

Status AddToZip(const std::string& archive, const std::vector<FileToAdd>& files) {
  int code = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_CREATE, &code);
  if (!za) return Status::Error(err::kLayoutMismatch, ZipError(code), archive);
  auto fail = [&](std::string text) {
    zip_discard(za);
    return Status::Error(err::kIoError, std::move(text), archive);
  };
  for (const auto& f : files) {
    zip_source_t* src = zip_source_file(za, f.host_path.c_str(), 0, -1);
    if (!src) return fail(std::string(zip_strerror(za)) + ": " + f.host_path);
    zip_int64_t index = zip_name_locate(za, f.stored_name.c_str(), ZIP_FL_NOCASE);
    if (index >= 0) {
      if (zip_file_replace(za, static_cast<zip_uint64_t>(index), src, 0) != 0 ||
          zip_file_rename(za, static_cast<zip_uint64_t>(index), f.stored_name.c_str(), 0) != 0) {
        zip_source_free(src);
        return fail(zip_strerror(za));
      }
    } else if (zip_file_add(za, f.stored_name.c_str(), src, 0) < 0) {
      zip_source_free(src);
      return fail(zip_strerror(za));
    }
  }
  if (zip_close(za) != 0) return fail(zip_strerror(za));
  return Status::Ok();
}

}  // namespace dz
