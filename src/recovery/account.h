// The account file: the email signed in for this user of the machine, the only user state
// the program keeps besides vault files. <config>/Zorvane/account.json holds
// {"email":"..."}.
#pragma once

#include <string>

#include "base/result.h"
#include "platform/fs.h"

namespace zv::recovery {

// The account file's path, or the error of finding the user's configuration directory.
Result<std::string> accountFilePath();

// The saved email, trimmed and valid; empty text when there is none or the file is
// missing, unreadable or damaged (all of which mean: signed out). Never an error.
std::string loadVIPEmail(fs::FileSystem& fsys);

// Writes the trimmed email (not validated: callers pass what the service accepted),
// creating the folder (0700) and creating or truncating the file (0600).
Status saveVIPEmail(const std::string& email, fs::FileSystem& fsys);

// Removes the file; a file or folder that is already gone is success.
Status clearVIPEmail(fs::FileSystem& fsys);

// The account email as the sign-in and recovery flows see it, so they can run against
// something other than this user's account file.
class AccountStore {
 public:
  virtual ~AccountStore() = default;
  // As loadVIPEmail: empty for signed out, never an error.
  virtual std::string load() const = 0;
  virtual Status save(const std::string& email) = 0;
  virtual Status clear() = 0;
};

// The account file above, on the file system given.
class AccountFile final : public AccountStore {
 public:
  explicit AccountFile(fs::FileSystem& fsys) : fsys_(fsys) {}
  std::string load() const override { return loadVIPEmail(fsys_); }
  Status save(const std::string& email) override { return saveVIPEmail(email, fsys_); }
  Status clear() override { return clearVIPEmail(fsys_); }

 private:
  fs::FileSystem& fsys_;
};

}  // namespace zv::recovery
