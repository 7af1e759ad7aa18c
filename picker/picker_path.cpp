// Directory and file path texts of the picker.
#include "picker/picker_path.h"

namespace dz {
namespace {

std::string NativeJoin(const std::string& dir, const std::string& name) {
  // The root already ends in its slash, so "/" and "A" give "/A", not "//A"; ChosenPathText
  // compares this text exactly with what ResolvePath returns.
  return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace

std::string PickerDirectoryText(const DriveTable& drives, const std::string& host_dir) {
  std::string dos = DosFormOf(drives, host_dir);
  if (!dos.empty()) return WithFinalSeparator(dos);
  return host_dir == "/" ? host_dir : host_dir + "/";
}

std::string ChosenPathText(const DriveTable& drives, const std::string& host_dir,
                           const PickerEntry& file) {
  const std::string host_path = NativeJoin(host_dir, file.host_name);
  const std::string dos = DosFormOf(drives, host_dir);
  // A file without a DOS name, or whose DOS text resolves to a different path, falls through to
  // the native path, which must pass the same round trip.
  if (!dos.empty() && !file.dos_name.empty()) {
    std::string text = JoinPath(dos, file.dos_name);
    if (ResolvePath(drives, text) == host_path) return text;
  }
  if (ResolvePath(drives, host_path) == host_path) return host_path;
  return {};
}

}  // namespace dz
