// The digest of a package folder: the item "BCON_<id>.DIGEST" inside the
// folder lists every regular file under it (the digest item itself
// excepted) as "<sha-256 in lower-case hex>  <path relative to the folder,
// '/' between levels>", one line each, sorted bytewise by path: the lines
// sha256sum prints.
//
// It lets the release refuse a folder that arrived incomplete or damaged (a
// partial copy, a lost or truncated file). It is no protection against
// deliberate change: whoever can change the folder can write the list again.
//
// Anything under the folder that is neither a regular file nor a directory
// (a link, a pipe), and a path holding a line end, cannot be listed: writing
// fails. A release reads the folder's items by name, so a link among them
// would bring in whatever it points at: checking refuses such an entry, and
// a folder that is itself a link, whether a digest item is there or not.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mv/files.h"
#include "mv/io.h"

struct stat;

namespace pkgdigest {

// "BCON_" + packageId + ".DIGEST"
std::string digestItemName(const std::string& packageId);

// Writes (replaces) the digest item of the folder.
mv::Result writePackageDigest(const std::string& folder, const std::string& packageId);

// A file this process has just written whole, with its bytes and its status
// as the write left it. The next digest written takes its hash from these
// bytes instead of reading the file back, as long as the file it lists has
// that name and the same device, inode, size and change times; any other
// file is read. The notes go with that digest.
void noteWrittenFile(const std::string& path, std::string_view bytes, const struct stat& written);

struct DigestCheck {
  // NotPlain: the folder is a link, or holds an entry that is neither a
  // regular file nor a folder (checked before the digest is looked for).
  enum Kind { Ok, NoDigest, Mismatch, NotPlain } kind = Ok;
  std::string detail;  // what is wrong, naming the first file that differs
  // With Ok: the sha-256 of the digest item itself, which tells one save's
  // folder from another's.
  std::string itemHash;
};

class CheckedPackage;

// Compares the folder with its digest item. Mismatch names the first
// missing, extra or changed file, in path order; NotPlain the first entry
// that is not plain. A folder that does not exist has no digest.
DigestCheck checkPackageDigest(const std::string& folder, const std::string& packageId);

// The same check of the folder open as `folder` (named `shown` in what it
// says), everything below it opened through that descriptor without
// following a link. With Ok and `keep`, the descriptor and the digest lines
// the check accepted go into `keep`, read from the very bytes whose hash
// is itemHash.
DigestCheck checkPackageFolderAt(mv::io::Fd folder, const std::string& shown, const std::string& packageId,
                                 CheckedPackage* keep = nullptr);

// A package folder as one check accepted it: the descriptor it was read
// through and the digest lines it compared. Whatever is taken from the
// folder afterwards is read through that descriptor (a folder exchanged
// for another by name since leaves it on the one checked) and compared with
// its line as it is read, so no byte the check did not accept is handed
// on. The refusals name the item as "<shown>/<path>":
//   "- NOT IN THE DIGEST"       there, but the digest lists no such item;
//   "- MISSING"                 listed, but gone;
//   "- CHANGED SINCE THE DIGEST CHECK"  its bytes differ from its line;
//   "- IS NO PLAIN FILE" / "- IS NO PLAIN FOLDER" / "- CANNOT BE READ: <why>".
class CheckedPackage {
 public:
  CheckedPackage() = default;
  CheckedPackage(CheckedPackage&&) = default;
  CheckedPackage& operator=(CheckedPackage&&) = default;

  bool checked() const { return folder_.valid(); }
  const std::string& shown() const { return shown_; }
  const std::string& itemHash() const { return itemHash_; }

  // The item at `path` ('/' between levels). An item neither there nor
  // listed is no refusal: `found` is false and `bytes` empty.
  mv::Result readItem(const std::string& path, std::string& bytes, bool& found) const;
  // Every item of the folder at `path` (one level; "" for the package
  // folder itself), by name, each compared: an entry the digest does not
  // list, or a listed item gone, refuses the lot. A folder neither there
  // nor holding any listed item leaves `found` false.
  mv::Result readFolder(const std::string& path, std::map<std::string, std::string>& items, bool& found) const;
  // The folder at `path` opened through the checked descriptor, for a
  // reader that must be handed a folder.
  mv::Result openFolder(const std::string& path, mv::io::Fd& out) const;

 private:
  friend DigestCheck checkPackageFolderAt(mv::io::Fd, const std::string&, const std::string&, CheckedPackage*);
  mv::io::Fd folder_;
  std::string shown_, itemHash_;
  std::map<std::string, std::string> lines_;  // path -> sha-256 hex
};

// The folder is no link and holds only regular files and folders (a folder
// that does not exist passes); the error names the first entry that is not.
// For folders read by name that no digest covers, such as the data-library
// packs a restore reads in place.
mv::Result checkPlainFolder(const std::string& folder);

}  // namespace pkgdigest
