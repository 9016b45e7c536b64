/*
 * Reads, writes and removes the per-user account file that holds the signed-in email. Each
 * function first finds the path through accountFilePath. If that fails, loadVIPEmail reads it as
 * signed out, while the other two return the error. loadVIPEmail swallows every failure, but
 * saveVIPEmail and clearVIPEmail report theirs.
 */
#include "recovery/account.h"

#include <nlohmann/json.hpp>

#include "base/paths.h"
#include "platform/fs.h"
#include "recovery/api_json.h"
#include "recovery/email.h"
#include "recovery/unicode_text.h"

namespace zv::recovery {

Result<std::string> accountFilePath() {
  ZV_ASSIGN_OR_RETURN(std::string config, fs::userConfigDir());
  return path::join(path::join(config, "Zorvane"), "account.json");
}

std::string loadVIPEmail(fs::FileSystem& fsys) {
  auto file = accountFilePath();
  if (!file) return {};
  auto bytes = fs::readWholeFile(fsys, *file);
  if (!bytes) return {};
  // With exceptions off, bad JSON gives a discarded value, which is not an object and so reads as
  // signed out.
  const auto doc = nlohmann::json::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions=*/false);
  if (!doc.is_object()) return {};
  const auto email = doc.find("email");
  if (email == doc.end() || !email->is_string()) return {};
  const std::string trimmed(trimSpace(email->get_ref<const std::string&>()));
  return isValidEmail(trimmed) ? trimmed : std::string();
}

Status saveVIPEmail(const std::string& email, fs::FileSystem& fsys) {
  ZV_ASSIGN_OR_RETURN(std::string file, accountFilePath());
  ZV_TRY(fsys.makeDirs(path::dirName(file), 0700));
  // A crash mid-write leaves a damaged file, which reads as signed out.
  const std::string text = compactJSONObject({{"email", std::string(trimSpace(email))}});
  ZV_ASSIGN_OR_RETURN(fs::File out, fsys.createTruncate(file, 0600));
  ZV_TRY(out.write(asBytes(text)));
  return out.close();
}

Status clearVIPEmail(fs::FileSystem& fsys) {
  ZV_ASSIGN_OR_RETURN(std::string file, accountFilePath());
  Status removed = fsys.removeFile(file);
  // A missing file counts as already cleared; any other removal error is passed on.
  if (!removed && removed.error().is(ErrorKind::NotFound)) return ok();
  return removed;
}

}  // namespace zv::recovery
