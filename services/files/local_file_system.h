// File systems whose files only this machine's processes change, through its
// own page cache, so that what one process writes another sees at once (in a
// mapping, or as a change the kernel reports). Network shares are not among
// them: other machines write there unseen.
#pragma once

namespace dz {

// True for the file system types (statfs's f_type) known to be local.
bool IsLocalFileSystem(long fs_magic);

}  // namespace dz
