// The kind of a file from its content, the choice among several candidate
// variables, and every refusal with the message that names what was found.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cf_writer.hpp"
#include "files.hpp"
#include "grib_writer.hpp"
#include "metoz.h"
#include "sources/cf/formats.hpp"
#include "temp_dir.hpp"
#include "text_files.hpp"

namespace {

using metoz::Error;
using metoz::formats::catalog;
using metoz::formats::FileKind;
using metoz::formats::read_step;
using metoz::formats::sniff;

void write_bytes(const std::string &path, const std::string &bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

using support::slurp;

// A small global field of 30 degrees, one step, float.
fixture::CfFile small_file(const char *standard_name, const char *units) {
  fixture::CfFile f;
  f.lat = fixture::spaced(90, -30, 7);
  f.lon = fixture::spaced(0, 30, 12);
  f.times = {1088736.0};
  fixture::CfVariable v;
  v.name = "field";
  v.standard_name = standard_name;
  v.units = units;
  v.stored = fixture::stored_values(f, [](int, int r, int c) { return r + c; });
  f.variables.push_back(v);
  return f;
}

// Sea-level pressure on the same grid.
fixture::GribField small_message() { return fixture::global_field(3, 1, 101, -1, 30); }

// ERA5's mean sea-level pressure in GRIB1 (table 128, parameter 151, on
// the surface level type), on the same grid, its values not all alike.
fixture::GribField small_grib1() {
  fixture::GribField f = small_message();
  f.edition = 1;
  f.indicator = 151;
  f.surface = 1;
  for (long k = 0; k < f.ni * f.nj; ++k) f.values.push_back(100000.0 + static_cast<double>(k));
  return f;
}

// The GRIB1 message of `path` with its section starting at `at` stating
// `length` (three octets).
void state_length(const std::string &path, std::size_t at, uint32_t length) {
  std::string bytes = slurp(path);
  for (int k = 0; k < 3; ++k)
    bytes[at + static_cast<std::size_t>(k)] = static_cast<char>(length >> (8 * (2 - k)) & 0xFF);
  write_bytes(path, bytes);
}

// The big-endian number of `n` octets at `at`.
uint32_t be_number(const std::string &bytes, std::size_t at, std::size_t n) {
  uint32_t v = 0;
  for (std::size_t k = 0; k < n; ++k) v = v << 8 | static_cast<unsigned char>(bytes[at + k]);
  return v;
}

uint32_t be24(const std::string &bytes, std::size_t at) { return be_number(bytes, at, 3); }

// Where the grid section of a GRIB2 message at byte 0 starts: after section
// 0 (16 octets) and section 1 (its length in its first four octets).
std::size_t grib2_grid_section(const std::string &bytes) { return 16 + be_number(bytes, 16, 4); }

struct Refusal {
  metoz_status failure;
  std::string message;
  bool absent = false;
};

Refusal refusal(const std::function<void()> &f) {
  try {
    f();
  } catch (const Error &e) {
    return {e.status(), e.what(), e.absent()};
  }
  ADD_FAILURE() << "not refused";
  return {};
}

TEST(Sniff, KindFromContentNotName) {
  fixture::TempDir dir;
  const std::string classic = dir.path("classic.grib2");  // the name misleads on purpose
  fixture::write_cf(classic, small_file("air_pressure_at_mean_sea_level", "Pa"));
  const std::string nc4 = dir.path("four.hdf");
  fixture::CfFile f4 = small_file("air_pressure_at_mean_sea_level", "Pa");
  f4.netcdf4 = true;
  fixture::write_cf(nc4, f4);
  const std::string grib = dir.path("grib.nc");
  fixture::write_grib(grib, {small_message()});
  const std::string hdf4 = dir.path("analysis.nc");
  fixture::NrtOptions o;
  o.nlat = 3;
  o.nlon = 4;
  o.geom = {20.0f, 90.0f, -20.0f, 0.0f};
  o.parms = {METOZ_PRESS};
  fixture::write_nrt(hdf4, o);
  const std::string user_block = dir.path("user_block");
  write_bytes(user_block, std::string(512, '\0') + slurp(nc4));

  const struct {
    std::string path;
    std::string bytes;  // written when not empty
    FileKind kind;
    std::string found;
  } cases[] = {
      {classic, "", FileKind::netcdf, "netCDF classic (CDF-1)"},
      {dir.path("cdf2"), std::string("CDF\x02", 4) + "rest", FileKind::netcdf,
       "netCDF classic with 64-bit offsets (CDF-2)"},
      {dir.path("cdf5"), std::string("CDF\x05", 4) + "rest", FileKind::netcdf,
       "netCDF classic with 64-bit data (CDF-5)"},
      {nc4, "", FileKind::netcdf, "netCDF-4/HDF5"},
      {user_block, "", FileKind::netcdf, "netCDF-4/HDF5 (signature at byte 512)"},
      {grib, "", FileKind::grib2, "GRIB edition 2"},
      {dir.path("grib1"), std::string("GRIB\0\0\x1c\x01", 8) + "body", FileKind::grib2,
       "GRIB edition 1"},
      {dir.path("grib3"), std::string("GRIB\0\0\x1c\x03", 8) + "body", FileKind::unknown,
       "GRIB edition 3, which is not read"},
      {hdf4, "", FileKind::hdf4, "HDF4"},
      {dir.path("text"), "<?xml version", FileKind::unknown,
       "unknown content (first bytes 3c 3f 78 6d 6c 20 76 65)"},
      {dir.path("empty"), "", FileKind::unknown, "an empty file"},
  };
  write_bytes(dir.path("empty"), "");
  for (const auto &c : cases) {
    if (!c.bytes.empty()) write_bytes(c.path, c.bytes);
    const auto s = sniff(c.path);
    EXPECT_EQ(s.kind, c.kind) << c.path;
    EXPECT_EQ(s.found, c.found) << c.path;
  }
}

TEST(Sniff, NonRegularFilesAreRefusedBeforeAnyLibrarySeesThem) {
  fixture::TempDir dir;
  const std::string fifo = dir.path("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {fifo, fifo + ": a FIFO, not a regular file"},
      {dir.dir, dir.dir + ": a folder, not a regular file"},
      {dir.path("absent"), dir.path("absent") + ": cannot be opened: No such file or directory"},
  };
  for (const auto &c : cases) {
    const Refusal r = refusal([&] { sniff(c.path); });
    EXPECT_EQ(r.failure, METOZ_ERR_FILE) << c.path;
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(refusal([&] { catalog(c.path, METOZ_PRESS); }).message, c.message);
  }
}

// Every refusal of a file's content names the file and what was found.
TEST(Refusals, ContentTheLibraryDoesNotRead) {
  fixture::TempDir dir;
  struct Case {
    const char *name;
    std::function<void(const std::string &)> write;
    int param;
    std::string variable;
    std::string message;  // after "<path>: "
  };
  const auto nc = [](std::function<void(fixture::CfFile &)> edit) {
    return [edit](const std::string &path) {
      fixture::CfFile f = small_file("air_pressure_at_mean_sea_level", "Pa");
      edit(f);
      fixture::write_cf(path, f);
    };
  };
  const auto grib = [](std::function<void(fixture::GribField &)> edit) {
    return [edit](const std::string &path) {
      fixture::GribField f = small_message();
      edit(f);
      fixture::write_grib(path, {f});
    };
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"unknown_unit", nc([](auto &f) { f.variables[0].units = "furlongs"; }), METOZ_PRESS, "",
       "unit \"furlongs\" of variable field cannot be converted to hPa (press)"},
      // Pa is a pressure: named for ozone it is refused, not guessed.
      {"unit_of_another_parameter", nc([](auto &) {}), METOZ_OZONE, "field", "unit \"Pa\" of variable field cannot be converted to DU (ozone)"},
      {"three_levels", nc([](auto &f) {
         f.levels = 3;
         f.variables[0].vertical = true;
         f.variables[0].stored.clear();
       }),
       METOZ_PRESS, "", "variable field has 3 levels along level; only a single level is read"},
      {"no_units", nc([](auto &f) { f.variables[0].units.reset(); }), METOZ_PRESS, "",
       "variable field has no units"},
      {"no_standard_name", nc([](auto &f) { f.variables[0].standard_name.reset(); }), METOZ_PRESS,
       "",
       "no variable has the standard_name \"air_pressure_at_mean_sea_level\" (press) nor one of "
       "the names msl, mean_sea_level_pressure, SLP, PRMSL_meansealevel; the file's variables: "
       "field (Pa); name the variable to read: --var press=NAME with the tool, "
       "metoz_options.variables in C, variables={\"press\": NAME} in Python"},
      {"named_variable_absent", nc([](auto &) {}), METOZ_PRESS, "sp", "no variable \"sp\" (named for press)"},
      {"rotated", nc([](auto &f) { f.rotated = true; }), METOZ_PRESS, "",
       "variable field is on a grid mapped by \"rotated_latitude_longitude\": only regular "
       "latitude/longitude grids are read"},
      {"latitudes_turning_back",
       nc([](auto &f) { f.lat = {80.5, 53.9, 60.0, 0.0, -27.0, -53.9, -80.5}; }), METOZ_PRESS, "",
       "latitude latitude is not strictly monotonic (point 2 is 60.000000 after 53.900002)"},
      {"latitude_beyond_a_pole",
       nc([](auto &f) { f.lat = {95.0, 60.0, 30.0, 0.0, -30.0, -60.0, -90.0}; }), METOZ_PRESS, "",
       "latitude latitude holds a value that is not a latitude (point 0)"},
      {"decreasing_longitudes", nc([](auto &f) { f.lon = fixture::spaced(330, -30, 12); }),
       METOZ_PRESS, "", "longitude longitude decreases; only increasing longitudes are read"},
      {"longitude_first", nc([](auto &f) {
         f.variables[0].dims_override = {"time", "longitude", "latitude"};
       }),
       METOZ_PRESS, "",
       "variable field has longitude before latitude; the library reads (time, latitude, "
       "longitude), with at most a vertical dimension of one level after time"},
      {"no_time", nc([](auto &f) {
         f.variables[0].dims_override = {"latitude", "longitude"};
       }),
       METOZ_PRESS, "",
       "variable field has 2 dimensions; the library reads (time, latitude, longitude), with at "
       "most a vertical dimension of one level after time"},
      {"calendar", nc([](auto &f) { f.calendar = "noleap"; }), METOZ_PRESS, "",
       "time time: calendar \"noleap\" is not one the library counts in (standard, gregorian, "
       "proleptic_gregorian)"},
      {"time_unit", nc([](auto &f) { f.time_units = "hours"; }), METOZ_PRESS, "",
       "time time: time unit \"hours\" is not \"<unit> since <date>\""},
      {"step_before_1900", nc([](auto &f) { f.times = {-48.0}; }), METOZ_PRESS, "",
       "time step 0 of time (-48.000000 hours since 1900-01-01 00:00:00.0) lies outside the "
       "years 1900 to 2100"},
      {"grib_rotated", grib([](auto &f) { f.grid = fixture::GribGridType::rotated_ll; }),
       METOZ_PRESS, "",
       "message 1 of prmsl or msl (press): rotated latitude/longitude grid: only regular "
       "latitude/longitude grids are read"},
      {"grib_reduced_gaussian", grib([](auto &f) {
         f.grid = fixture::GribGridType::reduced_gg;
         f.values.clear();
       }),
       METOZ_PRESS, "",
       "message 1 of prmsl or msl (press): reduced grid (reduced_gg), whose rows hold different "
       "numbers of points: only regular latitude/longitude and regular Gaussian grids are read"},
      {"grib_no_message", grib([](auto &) {}), METOZ_OZONE, "", "no message of tozne or tco3 (ozone)"},
      // Precipitable water (0/1/3) on the ground is not a column.
      {"grib_pwat_on_the_ground", grib([](auto &f) {
         f.category = 1;
         f.number = 3;
         f.surface = 1;
       }),
       METOZ_P_WATER, "", "no message of pwat or tcwv (p_water)"},
      {"grib_named_absent", grib([](auto &) {}), METOZ_PRESS, "sp", "no message of \"sp\" (named for press)"},
      // A classic header whose (absent) global attributes claim 2^31 - 1
      // entries: refused before netCDF-C would allocate for them.  Bytes 64
      // to 71 follow the three dimensions (time, latitude, longitude).
      {"damaged_classic_header",
       [](const std::string &p) {
         fixture::write_cf(p, small_file("air_pressure_at_mean_sea_level", "Pa"));
         std::string bytes = slurp(p);
         ASSERT_EQ(bytes.substr(64, 8), std::string(8, '\0'));
         bytes.replace(64, 8, std::string("\0\0\0\x0c\x7f\xff\xff\xff", 8));
         write_bytes(p, bytes);
       },
       METOZ_PRESS, "", "damaged netCDF header: its global attributes do not fit in the file"},
      // A first section stating a total length of 10 bytes: refused before
      // ecCodes would copy by it.
      {"damaged_grib_length",
       [](const std::string &p) {
         fixture::write_grib(p, {small_message()});
         std::string bytes = slurp(p);
         bytes.replace(8, 8, std::string("\0\0\0\0\0\0\0\x0a", 8));
         write_bytes(p, bytes);
       },
       METOZ_PRESS, "",
       "damaged GRIB file: the message at byte 0 states a length too short for a message"},
      // Ni and Nj (octets 31 to 38 of the grid section, after sections 0
      // and 1) of 2^32 - 9 each: their product is not even a 64-bit number.
      {"grib_huge_grid",
       [](const std::string &p) {
         fixture::write_grib(p, {small_message()});
         std::string bytes = slurp(p);
         const std::size_t grid = grib2_grid_section(bytes);
         ASSERT_EQ(bytes[grid + 4], 3) << "section 3 right after section 1";
         bytes.replace(grid + 30, 8, std::string("\xff\xff\xff\xf7\xff\xff\xff\xf7", 8));
         write_bytes(p, bytes);
       },
       METOZ_PRESS, "",
       "message 1 of prmsl or msl (press): grid of 4294967287 x 4294967287 points"},
      // A Gaussian grid's number N (octets 68 to 71 of the grid section)
      // damaged to 2^31 - 1: ecCodes would work out the roots of a
      // polynomial of that degree for its rows.
      {"grib_gaussian_number",
       [](const std::string &p) {
         fixture::GribField f = small_message();
         f.grid = fixture::GribGridType::regular_gg;
         f.values.clear();
         fixture::write_grib(p, {f});
         std::string bytes = slurp(p);
         const std::size_t grid = grib2_grid_section(bytes);
         ASSERT_EQ(bytes[grid + 4], 3) << "section 3 right after section 1";
         ASSERT_EQ(be_number(bytes, grid + 67, 4), 32u) << "the sample's N";
         bytes.replace(grid + 67, 4, std::string("\x7f\xff\xff\xff", 4));
         write_bytes(p, bytes);
       },
       METOZ_PRESS, "",
       "message 1 of prmsl or msl (press): Gaussian grid whose number N does not hold its 64 "
       "rows"},
      {"text", [](const std::string &p) { write_bytes(p, "hello, world"); }, METOZ_PRESS, "",
       "not a file the library reads: unknown content (first bytes 68 65 6c 6c 6f 2c 20 77)"},
      {"grib3", [](const std::string &p) { write_bytes(p, std::string("GRIB\0\0\x1c\x03", 8)); },
       METOZ_PRESS, "", "not a file the library reads: GRIB edition 3, which is not read"},
      // GRIB1 framing, checked before ecCodes reads a section by the length
      // it states: a message cut short, and each section's length lying.
      {"grib1_cut_short",
       [](const std::string &p) {
         fixture::write_grib(p, {small_grib1()});
         write_bytes(p, slurp(p).substr(0, 60));
       },
       METOZ_PRESS, "",
       "damaged GRIB file: the message at byte 0 states a length beyond the end of the file"},
      {"grib1_product_beyond_end",
       [](const std::string &p) {
         fixture::write_grib(p, {small_grib1()});
         state_length(p, 8, 0xFFFFFF);
       },
       METOZ_PRESS, "",
       "damaged GRIB file: the message at byte 0 states a product section beyond its end"},
      {"grib1_grid_too_short",
       [](const std::string &p) {
         fixture::write_grib(p, {small_grib1()});
         state_length(p, 8 + be24(slurp(p), 8), 3);
       },
       METOZ_PRESS, "",
       "damaged GRIB file: the message at byte 0 states a length of 3 for its grid section, too "
       "short"},
      // The data section stating 11 octets: no room for the 84 values of 24
      // bits of the 12 x 7 grid.
      {"grib1_values_beyond_data",
       [](const std::string &p) {
         fixture::write_grib(p, {small_grib1()});
         const std::string bytes = slurp(p);
         const std::size_t grid = 8 + be24(bytes, 8);
         state_length(p, grid + be24(bytes, grid), 11);
       },
       METOZ_PRESS, "",
       "damaged GRIB file: the message at byte 0 holds fewer values than its 84 grid points"},
  };
  // clang-format on
  for (const Case &c : cases) {
    const std::string path = dir.path(c.name);
    c.write(path);
    const Refusal r = refusal([&] { catalog(path, c.param, c.variable); });
    EXPECT_EQ(r.failure, METOZ_ERR_FORMAT) << c.name;
    EXPECT_EQ(r.message, path + ": " + c.message) << c.name;
    // A file that holds nothing of the parameter, told from one that holds
    // it in a form that is not read (a request takes it from other files).
    const std::string name = c.name;
    const bool absent = name == "no_standard_name" || name == "named_variable_absent" ||
                        name == "grib_no_message" || name == "grib_named_absent" ||
                        name == "grib_pwat_on_the_ground";
    EXPECT_EQ(r.absent, absent) << c.name;
  }
}

TEST(Refusals, AFileChangedSinceItWasCataloguedIsNotRead) {
  fixture::TempDir dir;
  const std::string path = dir.path("changing.nc");
  fixture::write_cf(path, small_file("air_pressure_at_mean_sea_level", "Pa"));
  const auto cat = catalog(path, METOZ_PRESS);
  fixture::CfFile other = small_file("air_pressure_at_mean_sea_level", "Pa");
  other.times = {1088736.0, 1088742.0};
  fixture::write_cf(path, other);
  const Refusal r = refusal([&] { read_step(cat, 0); });
  EXPECT_EQ(r.failure, METOZ_ERR_FILE);
  EXPECT_EQ(r.message, path + ": changed since its time steps were listed");
}

// Where a file holds several candidates: sea-level pressure before surface
// pressure, the variable at 10 m before one at 100 m, and either when named.
TEST(Choice, DocumentedRuleAndExplicitNames) {
  fixture::TempDir dir;
  fixture::CfFile f = small_file("surface_air_pressure", "Pa");
  f.variables[0].name = "sp";
  fixture::CfVariable msl = f.variables[0];
  msl.name = "msl";
  msl.standard_name = "air_pressure_at_mean_sea_level";
  msl.stored.assign(msl.stored.size(), 101325.0);
  fixture::CfVariable u100 = f.variables[0];
  u100.name = "u100";
  u100.standard_name = "eastward_wind";
  u100.units = "m s**-1";
  u100.scalar_height_m = 100.0;
  u100.stored.assign(u100.stored.size(), 7.0);
  fixture::CfVariable u10 = u100;
  u10.name = "u10";
  u10.scalar_height_m = 10.0;
  u10.stored.assign(u10.stored.size(), 3.0);
  fixture::CfVariable u_unknown = u100;
  u_unknown.name = "u_somewhere";
  u_unknown.scalar_height_m.reset();
  f.variables = {f.variables[0], msl, u100, u_unknown, u10};
  const std::string path = dir.path("candidates.nc");
  fixture::write_cf(path, f);

  const struct {
    int param;
    const char *name;
    const char *variable;
    float value;
  } cases[] = {
      {METOZ_PRESS, "", "msl", 1013.25f},
      {METOZ_PRESS, "sp", "sp", 0.0f},  // r + c at the first point, in hPa
      {METOZ_Z_WIND, "", "u10", 3.0f},
      {METOZ_Z_WIND, "u100", "u100", 7.0f},
  };
  for (const auto &c : cases) {
    const auto cat = catalog(path, c.param, c.name);
    EXPECT_EQ(cat.variable, c.variable);
    EXPECT_EQ(read_step(cat, 0).values[0], c.value) << c.variable;
  }
}

}  // namespace
