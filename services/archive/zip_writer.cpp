#include "services/archive/zip_writer.h"

#include <zip.h>

#include <memory>

#include "services/files/temp_file.h"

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
  // libzip writes the new archive beside the one it opened, under that name
  // and six characters more, and renames it over that name. Opened through
  // a second name of the program's temporary pattern, what a kill leaves is
  // recognised and removed by a later run; the archive's own name changes
  // only at the end, in one rename.
  TempFile second_name;
  const bool linked = TempFile::LinkTo(archive, second_name).ok();
  const std::string opened = linked ? second_name.path() : archive;
  int code = 0;
  zip_t* za = zip_open(opened.c_str(), ZIP_CREATE, &code);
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
  if (!linked) return Status::Ok();
  Status s = second_name.PlaceAs(archive, Placing::kReplace);
  return s.ok() ? s : Status::Error(s.code(), s.text(), archive);
}

Status CheckZipHeaders(const std::string& path) {
  int code = 0;
  // Consistency checking compares every local header with the central directory.
  zip_t* za = zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
  if (za == nullptr) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    Status s =
        Status::Error(err::kLayoutMismatch,
                      std::string("damaged ZIP archive (") + zip_error_strerror(&e) + ")", path);
    zip_error_fini(&e);
    return s;
  }
  zip_discard(za);
  return Status::Ok();
}

}  // namespace dz
