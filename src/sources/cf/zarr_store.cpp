#include "sources/cf/zarr_store.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "sources/cf/source_identity.hpp"

namespace metoz::formats {

namespace {

constexpr std::string_view kFileScheme = "file://";

// The most entries walked for an identity: far beyond a local test or
// sample store, short of walking a whole archive on every request.
constexpr long long kMaxEntries = 1LL << 20;

// The largest .zarray read: a few hundred bytes in real stores.
constexpr std::size_t kMaxMetadataBytes = 1 << 16;

// The largest metadata file checked, and the deepest nesting: far beyond
// real stores' metadata.
constexpr std::uintmax_t kMaxJsonBytes = 16u << 20;
// Bounds the recursion of JsonParser::value, so that deeply nested brackets cannot exhaust the
// stack. The outermost value has depth 0, so depth 64 is still read and depth 65 is refused.
constexpr int kMaxJsonDepth = 64;

// A JSON value as far as the checks need it: its kind ('{', '[', '"', 'n'
// for a number, 'l' for a literal), a string's or number's text, an
// object's keys and its values or an array's items.
struct Json {
  char kind = 'l';
  std::string text;
  // For an object, keys[k] names items[k], so the two must grow together; an array leaves keys
  // empty.
  std::vector<std::string> keys;
  std::vector<Json> items;

  // The first of duplicate keys wins. The pointer refers into items and lasts only while this
  // value is neither changed nor destroyed. On anything but an object the result is nullptr, since
  // keys is empty.
  const Json *member(std::string_view key) const {
    for (std::size_t k = 0; k < keys.size(); ++k)
      if (keys[k] == key) return &items[k];
    return nullptr;
  }
};

// A recursive-descent parser of JSON text (RFC 8259 syntax, NaN and
// Infinity as zarr-python writes them): netCDF-C's own parser reads past
// the end of unterminated text.
struct JsonParser {
  // A view only: the text must outlive the parser. After a failure `at` stays where parsing
  // stopped, which zarr_metadata_problem reports as the byte position.
  std::string_view s;
  std::size_t at = 0;

  void blanks() {
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t' || s[at] == '\n' || s[at] == '\r')) ++at;
  }
  // Moves `at` only on a full match, so callers can try one alternative after another from the
  // same place. Near the end substr yields a shorter piece, which simply does not match.
  bool word(std::string_view w) {
    if (s.substr(at, w.size()) != w) return false;
    at += w.size();
    return true;
  }
  bool string(std::string *out) {
    if (!word("\"")) return false;
    while (at < s.size()) {
      // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and fail the control
      // character test below.
      const auto c = static_cast<unsigned char>(s[at++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (at >= s.size()) return false;
        const char e = s[at++];
        if (e == 'u') {
          // The bounds test comes first in the condition, so text that ends inside the four hex
          // digits fails without reading past it.
          for (int k = 0; k < 4; ++k)
            if (at >= s.size() || !std::isxdigit(static_cast<unsigned char>(s[at++]))) return false;
        } else if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
          return false;
        }
        out->push_back('?');
        continue;
      }
      out->push_back(static_cast<char>(c));
    }
    return false;
  }
  bool digits() {
    const std::size_t from = at;
    while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at]))) ++at;
    return at > from;
  }
  // Keeps the number as written instead of converting it, so later checks compare text: "2" and
  // "2.0" differ. "Infinity" and "-Infinity" are taken here, whereas NaN is matched as a literal
  // in value().
  bool number(std::string *out) {
    const std::size_t from = at;
    word("-");
    if (!word("Infinity")) {
      if (!digits()) return false;
      if (word(".") && !digits()) return false;
      if (at < s.size() && (s[at] == 'e' || s[at] == 'E')) {
        ++at;
        if (!word("+")) word("-");
        if (!digits()) return false;
      }
    }
    *out = std::string(s.substr(from, at - from));
    return true;
  }
  bool value(int depth, Json *out) {
    if (depth > kMaxJsonDepth) return false;
    blanks();
    if (at >= s.size()) return false;
    const char c = s[at];
    out->kind = c;
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++at;
      blanks();
      // The empty container is handled before the loop, because the loop demands a value after
      // every comma and so refuses "[1,]".
      if (word(std::string_view(&close, 1))) return true;
      for (;;) {
        Json item;
        if (c == '{') {
          std::string key;
          blanks();
          if (!string(&key)) return false;
          blanks();
          // The key is stored only once its value has parsed, which keeps keys and items the same
          // length.
          if (!word(":") || !value(depth + 1, &item)) return false;
          out->keys.push_back(std::move(key));
          out->items.push_back(std::move(item));
        } else {
          if (!value(depth + 1, &item)) return false;
          out->items.push_back(std::move(item));
        }
        blanks();
        if (word(std::string_view(&close, 1))) return true;
        if (!word(",")) return false;
      }
    }
    if (c == '"') return string(&out->text);
    out->kind = 'l';
    for (const char *literal : {"true", "false", "null", "NaN"}) {
      if (word(literal)) {
        out->text = literal;
        return true;
      }
    }
    out->kind = 'n';
    return number(&out->text);
  }
  // Only blanks may follow the value: "{} x" fails with `at` at 3, on the x.
  bool document(Json *out) {
    if (!value(0, out)) return false;
    blanks();
    return at == s.size();
  }
};

bool is_format_2(const Json &z) {
  const Json *format = z.member("zarr_format");
  return format != nullptr && format->kind == 'n' && format->text == "2";
}

// What a .zarray lacks of what netCDF-C takes for granted (it dereferences
// the keys it expects without looking): every key of a version 2 array,
// zarr_format 2, shape and chunks as arrays of as many whole numbers
// (chunks of at least 1), dtype and order strings.
std::string zarray_shape_problem(const Json &z) {
  if (z.kind != '{') return "is not a JSON object";
  // This has to run before the checks below, which dereference the result of member() without
  // testing it. A key whose value is null counts as present, as with "compressor": null.
  for (const char *key :
       {"zarr_format", "shape", "chunks", "dtype", "compressor", "fill_value", "order", "filters"})
    if (z.member(key) == nullptr) return std::string("has no ") + key;
  if (!is_format_2(z)) return "does not say zarr_format 2";
  if (z.member("order")->kind != '"') return "has no order string";
  // netCDF-C crashes cleaning up after a dtype it does not map.
  static constexpr std::array<std::string_view, 11> kTypes = {"i1", "u1", "i2", "u2", "i4", "u4",
                                                              "i8", "u8", "f4", "f8", "S1"};
  const Json *type = z.member("dtype");
  // The length is tested before text[0] is read. What passes is a byte order character and a
  // listed type: "<f4" and "|S1" do, "<U8" does not.
  if (type->kind != '"' || type->text.size() != 3 ||
      std::string_view("<>|").find(type->text[0]) == std::string_view::npos ||
      std::find(kTypes.begin(), kTypes.end(), std::string_view(type->text).substr(1)) ==
          kTypes.end())
    return "has a dtype netCDF-C does not read (" + type->text.substr(0, 16) + ")";
  const Json *dtype = z.member("dtype");
  if (dtype == nullptr || dtype->kind != '"') return "has no dtype string";
  const Json *shape = z.member("shape"), *chunks = z.member("chunks");
  // The ranks must agree so that one index can walk both lists below. Two empty lists, an array of
  // rank 0, are accepted.
  if (shape == nullptr || chunks == nullptr || shape->kind != '[' || chunks->kind != '[' ||
      shape->items.size() != chunks->items.size())
    return "has no shape and chunks of one rank";
  auto whole = [](const Json &v, bool positive) {
    // Twelve digits at most keep std::stoll within range, here and in zarr_array_problem. Signs,
    // fractions and exponents are refused, so "1e3" is no size. A shape may hold 0, a chunk may
    // not.
    if (v.kind != 'n' || v.text.empty() || v.text.size() > 12 ||
        v.text.find_first_not_of("0123456789") != std::string::npos)
      return false;
    return !positive || std::stoll(v.text) > 0;
  };
  for (std::size_t k = 0; k < shape->items.size(); ++k)
    if (!whole(shape->items[k], false) || !whole(chunks->items[k], true))
      return "has a shape or chunk size that is not a whole number (chunks at least 1)";
  return {};
}

bool is_metadata_name(const std::string &name) {
  return name == ".zarray" || name == ".zattrs" || name == ".zgroup" || name == ".zmetadata";
}

// One marker is enough, and it must be a regular file or a link to one. A folder holding only
// .zattrs is not taken for a store.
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
    dir = dir.substr(0, dir.find('#'));
  }
  struct stat st {};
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
    const std::size_t end = std::min(path.find('&', first), path.size());
    // The commas put around the list let "file" match only as a whole entry. "#mode=zarr" gives
    // ",zarr,", which lacks it, so the URL ends up with "#mode=zarr,file"; anything from the next
    // '&' on is kept after it.
    std::string list = "," + path.substr(first, end - first) + ",";
    if (list.find(",file,") != std::string::npos) return path;
    return path.substr(0, end) + ",file" + path.substr(end);
  }
  const std::string dir = zarr_directory(path);
  if (dir.empty()) return path;
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(dir, error);
  // When the absolute path cannot be formed, the folder goes into the URL as it was given.
  return std::string(kFileScheme) + (error ? dir : absolute.lexically_normal().string()) +
         "#mode=nczarr,zarr,file";
}

// Walks the whole store and returns the first problem met; files with other names, such as chunks,
// are passed over.
std::string zarr_metadata_problem(const std::string &dir) {
  std::error_code error;
  long long entries = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (++entries > kMaxEntries) break;
    const std::string name = it->path().filename().string();
    if (!is_metadata_name(name)) continue;
    // Cuts the store's folder off the message: with dir "/d/s.zarr", "/d/s.zarr/t/.zarray" is
    // reported as "/t/.zarray".
    const std::string where = it->path().string().substr(dir.size());
    std::error_code size_error;
    const std::uintmax_t bytes = std::filesystem::file_size(it->path(), size_error);
    if (size_error || !it->is_regular_file(size_error))
      return "Zarr metadata " + where + " is not a readable file";
    if (bytes > kMaxJsonBytes)
      return "Zarr metadata " + where + " has more than " + std::to_string(kMaxJsonBytes) +
             " bytes";
    std::ifstream in(it->path(), std::ios::binary);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file that shrank after its size was taken gives a short read and is refused, rather than
    // parsed with zero bytes at its end.
    if (static_cast<std::uintmax_t>(in.gcount()) != bytes)
      return "Zarr metadata " + where + " cannot be read";
    JsonParser parser{text};
    Json json;
    if (!parser.document(&json))
      return "Zarr metadata " + where + " is not well-formed JSON (at byte " +
             std::to_string(parser.at) + ")";
    if (name == ".zarray") {
      if (const std::string why = zarray_shape_problem(json); !why.empty())
        return "Zarr metadata " + where + " " + why;
    } else if (json.kind != '{') {
      return "Zarr metadata " + where + " is not a JSON object";
    } else if (name == ".zgroup" && !is_format_2(json)) {
      return "Zarr metadata " + where + " does not say zarr_format 2";
    } else if (const Json *dims = json.member("_ARRAY_DIMENSIONS"); name == ".zattrs" && dims) {
      // The kind is tested first, since items of an object are its values. An empty list passes.
      if (dims->kind != '[' || std::any_of(dims->items.begin(), dims->items.end(),
                                           [](const Json &d) { return d.kind != '"'; }))
        return "Zarr metadata " + where + " has _ARRAY_DIMENSIONS that are not names";
    }
  }
  // A failure to open or advance the walk ends the loop quietly, so it has to be looked at here,
  // or a partly walked store would count as having no problem.
  if (error) return "Zarr store cannot be walked: " + error.message();
  return {};
}

std::string zarr_array_problem(const std::string &dir, const std::string &variable) {
  const std::string array = dir + "/" + variable;
  std::ifstream in(array + "/.zarray", std::ios::binary);
  if (!in) return "Zarr array " + variable + " has no readable .zarray";
  // One byte more than the limit is asked for, so that a larger file shows by its length without a
  // separate size query.
  std::string text(kMaxJsonBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  JsonParser parser{text};
  Json z;
  if (text.size() > kMaxJsonBytes || !parser.document(&z) || !zarray_shape_problem(z).empty())
    return "Zarr array " + variable + " has a .zarray that is not one of version 2";
  for (const char *key : {"compressor", "filters"}) {
    const Json *codec = z.member(key);
    if ((codec->kind == 'l' && codec->text == "null") ||
        (codec->kind == '[' && codec->items.empty()))
      continue;  // no codec
    const Json *id = codec->kind == '{' ? codec->member("id") : nullptr;
    // An array that gets here has at least one item, as the empty one was skipped above. Only its
    // first codec is named in the message.
    if (codec->kind == '[' && codec->items[0].kind == '{') id = codec->items[0].member("id");
    return "Zarr array " + variable + " has its chunks encoded (" + key + " \"" +
           (id != nullptr && id->kind == '"' ? id->text.substr(0, 32) : std::string("?")) +
           "\"); netCDF-C decodes no Zarr codec here, so only uncompressed chunks are read";
  }
  if (z.member("order")->text != "C")
    return "Zarr array " + variable + " stores its chunks in order \"" +
           z.member("order")->text.substr(0, 8) + "\"; only C order is read";
  // Every chunk file holds a whole chunk: netCDF-C copies a chunk's size
  // out of whatever the file holds.
  std::uintmax_t bytes = static_cast<std::uintmax_t>(z.member("dtype")->text[2] - '0');
  // `bytes` starts as the digit that ends the dtype, the size of one number. For "<f4" with chunks
  // [10, 20] it goes from 4 to 40 to 800, and every chunk file must then have exactly 800 bytes.
  for (const Json &c : z.member("chunks")->items) {
    bytes *= static_cast<std::uintmax_t>(std::stoll(c.text));
    if (bytes > (std::uintmax_t{1} << 40)) return "Zarr array " + variable + " has huge chunks";
  }
  std::error_code error;
  for (auto it = std::filesystem::directory_iterator(array, error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    // Names with a leading dot are metadata such as .zarray, not chunks. Only files that exist are
    // compared, so an absent chunk is not reported.
    if (name.empty() || name[0] == '.') continue;
    std::error_code size_error;
    if (!it->is_regular_file(size_error)) continue;
    const std::uintmax_t size = std::filesystem::file_size(it->path(), size_error);
    if (size_error || size != bytes)
      return "Zarr array " + variable + " has a chunk " + name + " of " +
             std::to_string(size_error ? 0 : size) + " bytes where a chunk has " +
             std::to_string(bytes);
  }
  return {};
}

FileIdentity store_identity(const std::string &dir) {
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0)
    throw Error(METOZ_ERR_FILE, dir + ": cannot be opened: " + std::strerror(errno));
  FileIdentity id = identity_of(st);
  // The folder's own size is dropped, so that size becomes the sum of the regular files below it:
  // files of 100 and 250 bytes give 350.
  id.size = 0;
  std::error_code error;
  long long entries = 0;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, error);
       !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    if (++entries > kMaxEntries) break;
    struct stat entry {};
    // lstat describes a link itself, not its target. An entry that can no longer be examined, for
    // example one deleted during the walk, is left out.
    if (::lstat(it->path().c_str(), &entry) != 0) continue;
    const FileIdentity one = identity_of(entry);
    // The newest time in the tree wins, starting from the folder's own. Subfolders and links count
    // here but add nothing to the size.
    id.mtime_ns = std::max(id.mtime_ns, one.mtime_ns);
    if (S_ISREG(entry.st_mode)) id.size += one.size;
  }
  // An identity from an incomplete walk could match a store that differs in the part not reached,
  // so a walk error throws.
  if (error) throw Error(METOZ_ERR_FILE, dir + ": Zarr store cannot be walked: " + error.message());
  return id;
}

}  // namespace metoz::formats
