// Listing records as a run reads them back: any bytes as a text file of
// 80-column records (CR LF, LF, Ctrl-Z, overlong lines), each line taken
// apart as a listing entry, and the files already listed taken off a list.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "finder/file_list.h"
#include "finder/listing_format.h"
#include "fuzz/fuzz_support.h"
#include "services/files/text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dz;
  const std::string path = fuzz::WriteInput("FILES.DIR", data, size);
  TextFile listing(kListingWidth);
  if (!listing.Open(path, ShareMode::FromDosCode(0x22)).ok()) return 0;
  std::string line;
  int lines = 0;
  while (!listing.AtEnd()) {
    if (!listing.ReadNext(line).ok()) break;
    if (line.size() != kListingWidth) __builtin_trap();
    ListingRecord record = ListingRecord::FromLine(line);
    (void)IsEntryFirstLine(record);
    (void)IsPlaceholder(record);
    if (++lines > 1'000'000) __builtin_trap();  // the reads must end
  }
  std::vector<FileEntry> files(3);
  files[0].name = "A.ZIP";
  files[1].name = "FOO.ZIP";
  files[2].name = "ZED.ARJ";
  RemoveListedFiles(files, listing, /*recheck=*/(size % 2) == 0);
  // Appending after whatever the file ends with keeps what was there.
  (void)listing.Append("NEW.ZIP            1  01-01-93  appended");
  return 0;
}
