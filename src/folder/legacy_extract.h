// Extraction of the plaintext ZIP file of a version-1 vault straight into the folder, after
// every entry has been checked for a safe path and for a name that already exists.
#pragma once

#include <string>
#include <vector>

#include "base/result.h"
#include "vault/zip_reader.h"

namespace zv {

// Extracts every entry of the ZIP file into folder. Nothing is written unless every entry
// is safe and none exists yet; the extracted files are durable when this returns.
Status extractZip(const std::string& zipPath, const std::string& folder);

// root is folder made absolute and cleaned; it may end in a separator (a drive's root).
Status checkRestoreConflicts(const std::vector<ZipEntry>& entries, const std::string& folder,
                             const std::string& root);

}  // namespace zv
