#pragma once
// The archive's central directory read into entry records, in one read of the
// directory's bytes. The end record is looked for from the back and every candidate
// is checked against the file, so a comment holding the end record's signature, data
// in front of the archive (a self-extractor stub) and a directory of more than 65,535
// entries without a zip64 record all read as their writers meant.

#include <vector>

#include "pkunzip/archive_file.h"
#include "pkunzip/entry_record.h"

namespace pkunzip {

// Throws Failure (BadArchive) naming the archive, with the one reason it cannot be read.
std::vector<EntryRecord> ReadCentralDirectory(const ArchiveFile& file);

}  // namespace pkunzip
