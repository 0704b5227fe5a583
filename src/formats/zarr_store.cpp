/*
 * Recognises a Zarr store behind a path, builds the name under which netCDF-C opens it, looks for
 * array layouts that cannot be read, and sums up a store as one FileIdentity. A path may be a
 * plain directory or a file URL; netcdf_open_name uses zarr_directory to tell stores from other
 * plain paths. The two path functions answer with strings, zarr_array_problem returns a reason or
 * an empty string, and store_identity throws FormatError.
 */
#include "formats/zarr_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>

#include "formats/file_identity.hpp"

namespace metoz::formats {

namespace {

constexpr std::string_view kFileScheme = "file://";

// The most entries walked for an identity: far beyond a local test or
// sample store, short of walking a whole archive on every request.
constexpr long long kMaxEntries = 1LL << 20;

// The largest .zarray read: a few hundred bytes in real stores.
constexpr std::size_t kMaxMetadataBytes = 1 << 16;

// One marker is enough. stat follows symbolic links, so a link to a regular file counts too.
bool holds_zarr_metadata(const std::string &dir) {
  static constexpr std::array<const char *, 3> kMarkers = {".zgroup", ".zarray", ".zmetadata"};
  return std::any_of(kMarkers.begin(), kMarkers.end(), [&](const char *m) {
    struct stat st {};
    return ::stat((dir + "/" + m).c_str(), &st) == 0 && S_ISREG(st.st_mode);
  });
}

}  // namespace

std::string zarr_directory(const std::string &path) {
  std::string dir = path;
  if (path.rfind(kFileScheme, 0) == 0) {
    dir = path.substr(kFileScheme.size());
    // Cuts the fragment: a.zarr#mode=zarr gives a.zarr. Without a '#', find returns npos and the
    // whole text stays.
    dir = dir.substr(0, dir.find('#'));
  }
  struct stat st {};
  // An empty result means that the path is no local Zarr store; it is not reported as an error.
  if (dir.empty() || ::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
  return holds_zarr_metadata(dir) ? dir : std::string();
}

// netCDF-C 4.9.0 loops for ever inferring the storage of a URL whose mode
// names no storage ("#mode=zarr", "#mode=nczarr,zarr"): "file" is added
// to every mode list.
std::string netcdf_open_name(const std::string &path) {
  if (path.rfind(kFileScheme, 0) == 0) {
    const auto mode = path.find("#mode=");
    if (mode == std::string::npos) return path + "#mode=nczarr,zarr,file";
    const std::size_t first = mode + 6;
    // The mode list ends at the next '&' or at the end of the name; npos is the largest size_t, so
    // min covers both cases.
    const std::size_t end = std::min(path.find('&', first), path.size());
    // The added commas make the search match whole words: "zarr,file" is found as ",file,", while
    // "zarr,myfile" is not.
    std::string list = "," + path.substr(first, end - first) + ",";
    if (list.find(",file,") != std::string::npos) return path;
    // Inserted at the end of the list and not of the name: "#mode=zarr&x=1" becomes
    // "#mode=zarr,file&x=1".
    return path.substr(0, end) + ",file" + path.substr(end);
  }
  const std::string dir = zarr_directory(path);
  if (dir.empty()) return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(dir, error);
  return std::string(kFileScheme) + (error ? dir : absolute.lexically_normal().string()) +
         "#mode=nczarr,zarr,file";
}

// Searches the metadata as plain text and does not parse the JSON, so a key is taken where its
// quoted name first appears.
std::string zarr_array_problem(const std::string &dir, const std::string &variable) {
  const std::string where = dir + "/" + variable + "/.zarray";
  std::ifstream in(where, std::ios::binary);
  if (!in) return "Zarr array " + variable + " has no readable .zarray";
  // One byte more than the limit tells a full file from an oversized one: 65536 bytes pass, 65537
  // are refused, and no more than that is ever read.
  std::string text(kMaxMetadataBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxMetadataBytes)
    return "Zarr array " + variable + " has a .zarray of more than " +
           std::to_string(kMaxMetadataBytes) + " bytes";
  // Where the value of a key starts, or npos.
  auto value_at = [&](const char *key) -> std::size_t {
    const auto at = text.find("\"" + std::string(key) + "\"");
    if (at == std::string::npos) return at;
    const auto colon = text.find(':', at);
    if (colon == std::string::npos) return colon;
    return text.find_first_not_of(" \t\r\n", colon + 1);
  };
  // The first quoted string from `at` on.
  auto quoted = [&](std::size_t at) -> std::string {
    const auto open = text.find('"', at);
    const auto close = open == std::string::npos ? open : text.find('"', open + 1);
    if (close == std::string::npos) return "?";
    return text.substr(open + 1, std::min<std::size_t>(close - open - 1, 32));
  };
  for (const char *key : {"compressor", "filters"}) {
    const auto at = value_at(key);
    // A key that is absent counts the same as one set to null: no codec.
    if (at == std::string::npos || text.compare(at, 4, "null") == 0) continue;
    const auto id = text.find("\"id\"", at);
    const std::string codec = id == std::string::npos ? "?" : quoted(text.find(':', id));
    return "Zarr array " + variable + " has its chunks encoded (" + key + " \"" + codec +
           "\"); netCDF-C decodes no Zarr codec here, so only uncompressed chunks are read";
  }
  // The quotes are part of the comparison, so the value must be exactly "C"; an absent order is
  // accepted.
  if (const auto at = value_at("order");
      at != std::string::npos && text.compare(at, 3, "\"C\"") != 0)
    return "Zarr array " + variable + " stores its chunks in order \"" + quoted(at) +
           "\"; only C order is read";
  return {};
}

// Starts from the identity of the top directory, then replaces its size by the sum over regular
// files and its time by the latest found. With the directory at time 5 and files at 3 and 9, the
// time is 9.
FileIdentity store_identity(const std::string &dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    throw FormatError(Failure::file, dir + ": cannot be opened: " + std::strerror(errno));
  FileIdentity id = identity_of(st);
  id.size = 0;
  std::error_code error;
  long long entries = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    // Leaves `error` clear, so a store over the limit still gets an identity, made from the
    // entries met so far.
    if (++entries > kMaxEntries) break;
    struct stat entry {};
    // lstat describes a link itself and not its target. An entry that cannot be examined, such as
    // one deleted during the walk, is skipped.
    if (::lstat(it->path().c_str(), &entry) != 0) continue;
    const FileIdentity one = identity_of(entry);
    id.mtime_ns = std::max(id.mtime_ns, one.mtime_ns);
    if (S_ISREG(entry.st_mode)) id.size += one.size;
  }
  if (error)
    throw FormatError(Failure::file, dir + ": Zarr store cannot be walked: " + error.message());
  return id;
}

}  // namespace metoz::formats
