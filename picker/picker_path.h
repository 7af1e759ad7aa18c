// The texts the picker writes: the directory it shows, and the path of the
// file chosen, each in the form the operator recognises and the run resolves.
// Reads directories (through the DOS layer's path resolution) to check that a
// text leads back to where the picker is; changes nothing.
#pragma once

#include <string>

#include "picker/picker_listing.h"
#include "services/dos/dos_path.h"

namespace dz {

// `host_dir` (a native path) in DOS form under its drive with a final
// backslash (C:\PCB\MAIN\, C:\), or else native with a final slash.
std::string PickerDirectoryText(const DriveTable& drives, const std::string& host_dir);

// The path of `file` in `host_dir`: DOS form (C:\PCB\MAIN\PRIVATE) when the
// directory has one, else the native path. Empty when no text would lead the
// run back to that very file (a name holding a backslash, say).
std::string ChosenPathText(const DriveTable& drives, const std::string& host_dir,
                           const PickerEntry& file);

}  // namespace dz
