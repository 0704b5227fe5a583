// The messages of a GRIB file, grouped by ecCodes' shortName: edition,
// product, level, unit, grid and the span of their validity times.  This is
// the tool's only ecCodes translation unit.
#include <eccodes.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "info.hpp"

namespace tool::info {

namespace {

// A key that is absent, or whose text does not fit the 128 bytes, gives "?" rather than an error,
// so one odd message does not stop the listing.
std::string text_of(codes_handle *h, const char *key) {
  char buf[128] = {};
  size_t len = sizeof buf;
  if (codes_get_string(h, key, buf, &len) != 0) return "?";
  return std::string(buf, strnlen(buf, sizeof buf));
}

// The default of -1 lets callers tell an absent key from a real 0, which is a valid value for
// discipline or validityTime.
long long_of(codes_handle *h, const char *key, long missing = -1) {
  long v = 0;
  return codes_get_long(h, key, &v) == 0 ? v : missing;
}

double double_of(codes_handle *h, const char *key) {
  double v = 0;
  return codes_get_double(h, key, &v) == 0 ? v : NAN;
}

// The texts and first_valid are taken from the first message of the group; later messages change
// only count and last_valid.
struct Group {
  std::string first_line;  // edition, product, level, unit
  std::string grid;
  long count = 0;
  std::string first_valid, last_valid;
};

// "2024-03-15T06:00Z" from the message's validity date and time.
std::string valid_at(codes_handle *h) {
  // Both keys are decimal numbers taken apart by division: 20240315 gives 2024, 3 and 15, and 600
  // gives 06:00. Midnight is 0, so only negative values count as missing.
  const long date = long_of(h, "validityDate"), time = long_of(h, "validityTime");
  if (date < 0 || time < 0) return "?";
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04ld-%02ld-%02ldT%02ld:%02ldZ", date / 10000, date / 100 % 100,
                date % 100, time / 100, time % 100);
  return buf;
}

// Describes the grid from the message's header keys alone, without decoding its values or
// coordinates.
std::string grid_text(codes_handle *h) {
  const std::string type = text_of(h, "gridType");
  std::string s = type;
  const long ni = long_of(h, "Ni"), nj = long_of(h, "Nj");
  // A reduced grid has rows of different lengths and so no single Ni; ecCodes then reports the key
  // as missing, which as a long is a large positive number. That is why this case has to be tested
  // before the plain nj x ni one.
  if (nj > 0 && (ni <= 0 || ni == CODES_MISSING_LONG)) {
    s += ", " + std::to_string(nj) + " rows of varying length";
  } else if (ni > 0 && nj > 0) {
    s += ", " + std::to_string(nj) + " x " + std::to_string(ni);
  }
  if (type == "regular_gg" || type == "reduced_gg") s += ", N " + std::to_string(long_of(h, "N"));
  const double la1 = double_of(h, "latitudeOfFirstGridPointInDegrees");
  const double la2 = double_of(h, "latitudeOfLastGridPointInDegrees");
  const double lo1 = double_of(h, "longitudeOfFirstGridPointInDegrees");
  const double lo2 = double_of(h, "longitudeOfLastGridPointInDegrees");
  char buf[160];
  // Row order follows from the first and last latitude: 90 to -90 reads "rows from the north".
  // Longitudes -180 to 179.75 start below zero and read "from -180", while 0 to 359.75 reads "0 to
  // 360".
  std::snprintf(buf, sizeof buf, ", rows from the %s (%g to %g), longitudes %g to %g (%s)",
                la1 >= la2 ? "north" : "south", la1, la2, lo1, lo2,
                lo1 < 0.0 || lo2 < lo1 ? "from -180" : "0 to 360");
  return s + buf;
}

}  // namespace

std::string grib_label(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "GRIB";
  unsigned char head[8] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  // The first eight bytes of a GRIB message are laid out alike in editions 1 and 2, with the
  // edition number in the eighth, so no ecCodes call is needed. A shorter or unreadable file gets
  // the plain label.
  if (got < 8) return "GRIB";
  return "GRIB edition " + std::to_string(head[7]);
}

void print_grib_messages(const std::string &path) {
  std::FILE *f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return;
  // An ordered map, so groups are printed sorted by shortName and edition, not in file order.
  std::map<std::string, Group> groups;
  std::set<long> editions;
  int err = 0;
  // Each call reads the next message from f and returns a new handle that this loop owns. It
  // returns null at the end of the file or on an error, and err tells the two apart.
  for (codes_handle *h = nullptr;
       (h = codes_handle_new_from_file(nullptr, f, PRODUCT_GRIB, &err)) != nullptr;) {
    const long edition = long_of(h, "edition");
    editions.insert(edition);
    const std::string name = text_of(h, "shortName");
    // The edition is part of the key, so "t 1" and "t 2" stay separate groups. A new key creates a
    // Group with count 0, which triggers the block that fills in its texts.
    Group &g = groups[name + " " + std::to_string(edition)];
    if (g.count == 0) {
      // The two editions number their products differently: edition 1 by table and parameter,
      // edition 2 by discipline, category and number, printed like 0/0/0.
      std::string product = edition == 1 ? "table " + std::to_string(long_of(h, "table2Version")) +
                                               ", parameter " +
                                               std::to_string(long_of(h, "indicatorOfParameter"))
                                         : std::to_string(long_of(h, "discipline")) + "/" +
                                               std::to_string(long_of(h, "parameterCategory")) +
                                               "/" + std::to_string(long_of(h, "parameterNumber"));
      g.first_line = name + " (paramId " + std::to_string(long_of(h, "paramId")) + "), edition " +
                     std::to_string(edition) + ", " + product + ", level " +
                     text_of(h, "typeOfLevel") + ", unit \"" + text_of(h, "units") + "\"";
      g.grid = grid_text(h);
      g.first_valid = valid_at(h);
    }
    ++g.count;
    // Overwritten by every message, so it ends as the time of the group's last message in file
    // order.
    g.last_valid = valid_at(h);
    // Handles hold a whole message in memory and are freed here on every pass. The group keeps
    // only strings, so nothing refers to the handle afterwards.
    codes_handle_delete(h);
  }
  std::fclose(f);
  std::printf("  messages:\n");
  for (const auto &[key, g] : groups) {
    std::printf("    %s\n      grid: %s\n      %ld message%s, valid %s%s%s\n", g.first_line.c_str(),
                g.grid.c_str(), g.count, g.count == 1 ? "" : "s", g.first_valid.c_str(),
                g.count > 1 ? " to " : "", g.count > 1 ? g.last_valid.c_str() : "");
  }
  if (groups.empty())
    std::printf("    (none%s)\n",
                err != 0 ? (std::string(": ") + codes_get_error_message(err)).c_str() : "");
  if (editions.size() > 1) std::printf("    (messages of GRIB editions 1 and 2)\n");
}

}  // namespace tool::info
