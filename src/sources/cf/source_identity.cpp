/*
 * Builds a FileIdentity from what stat reports, without opening the file. A path that
 * zarr_directory resolves to a store folder goes to store_identity; any other must be a regular
 * file, or an Error saying what it is gets thrown.
 */
#include "sources/cf/source_identity.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "sources/cf/zarr_store.hpp"

namespace metoz::formats {

namespace {

const char *kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

void require_regular(const std::string &path, const struct stat &st) {
  if (!S_ISREG(st.st_mode))
    throw Error(METOZ_ERR_FILE, path + ": " + kind_of(st.st_mode) + ", not a regular file");
}

FileIdentity regular_file_identity(const std::string &path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted with its target's
  // identity.
  if (::stat(path.c_str(), &st) != 0)
    throw Error(METOZ_ERR_FILE, path + ": cannot be opened: " + std::strerror(errno));
  require_regular(path, st);
  return identity_of(st);
}

FileIdentity source_identity(const std::string &path) {
  const std::string dir = zarr_directory(path);
  return dir.empty() ? regular_file_identity(path) : store_identity(dir);
}

}  // namespace metoz::formats
