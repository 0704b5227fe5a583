/*
 * Builds byte strings in memory by writing small fixture files to disk and reading them back, or,
 * for Zarr, from literal JSON. Grid builders fill in the axes, times and values, the fixture
 * writers encode them, and slurp loads the result. Every seed then passes through steered, which
 * appends its parameter code and option byte. All netCDF seeds share one temporary path and all
 * GRIB seeds another, so a file has to be read before the next write to its path.
 */
#include "seeds_formats.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "cf_writer.hpp"
#include "grib_writer.hpp"
#include "metoz.h"

namespace metoz_fuzz {

namespace {

using Bytes = std::vector<uint8_t>;

// A file that cannot be opened gives an empty vector rather than an error.
Bytes slurp(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Takes the bytes by value, so one loaded file can be steered several times without the trailers
// piling up. The parameter is the second-last byte and the options the last.
Bytes steered(Bytes b, uint8_t parm, uint8_t options) {
  b.push_back(parm);
  b.push_back(options);
  return b;
}

// ERA5-like: packed int16, 90..-90, 0..330, four 6-hourly steps.
fixture::CfFile era5(bool netcdf4) {
  fixture::Era5Options o;
  o.step_deg = 30;
  o.scale = 0.25;
  o.netcdf4 = netcdf4;
  // With 7 rows and 12 columns r + c runs from 0 to 17, so -32767 lands where the sum is 0 or 9:
  // eight points in each step.
  return fixture::era5_like(o, [](int t, int r, int c) {
    return (r + c) % 9 == 0 ? -32767.0 : 100.0 * r + 10.0 * c + t;
  });
}

// The other layout: float with _FillValue, south to north, -180.., minutes,
// a vertical dimension of one.
fixture::CfFile reanalysis() {
  fixture::CfFile f;
  f.netcdf4 = true;
  f.lat = fixture::spaced(-90, 45, 5);
  f.lon = fixture::spaced(-180, 60, 6);
  // Minutes: 23248800 is exactly 16145 days of 1440, so the first step falls at midnight and the
  // second 360 minutes later, at 06:00.
  f.times = {23248800, 23249160};
  f.time_units = "minutes since 1980-01-01 00:00:00";
  fixture::CfVariable v;
  v.name = "field";
  v.standard_name = "eastward_wind";
  v.units = "m s-1";
  v.fill_value = 1e15;
  v.vertical = true;
  v.height_m = 10.0;
  // The one point holding 1e15 equals fill_value exactly; row 2, column 3 is latitude 0, longitude
  // 0.
  v.stored = fixture::stored_values(
      f, [](int t, int r, int c) { return r == 2 && c == 3 ? 1e15 : r - c + 0.5 * t; });
  f.variables.push_back(v);
  return f;
}

std::vector<fixture::GribField> gfs() {
  std::vector<fixture::GribField> fields;
  for (long time : {0L, 600L}) {
    fixture::GribField f = fixture::global_field(2, 2, 103, 10, 45);
    f.time = time;
    // 40 values are 5 rows by 8 columns at 45 degrees. time / 100 is integer division giving the
    // hour, so k = 1 holds 0.25 at 0 and 6.25 at 600.
    for (int k = 0; k < 40; ++k) f.values.push_back(k % 7 == 0 ? NAN : 0.25 * k + time / 100);
    fields.push_back(f);
    fixture::GribField p = f;
    p.category = 3;
    p.number = 1;
    p.surface = 101;
    p.level = -1;
    // NaN plus a number stays NaN, so pressure is missing at the same points as the wind it was
    // copied from.
    for (double &v : p.values) v += 100000.0;
    fields.push_back(p);
  }
  return fields;
}

// Starts at the highest byte so that b[at] ends up lowest: 00 10 followed by six zeros reads as
// 0x1000. The caller must ensure that at + 8 lies within the vector.
uint64_t le64(const Bytes &b, std::size_t at) {
  uint64_t v = 0;
  for (int k = 7; k >= 0; --k) v = v << 8 | b[at + static_cast<std::size_t>(k)];
  return v;
}

// Overwrites eight bytes in place and never grows the vector, so the same bound applies as for
// le64.
void put_le64(Bytes &b, std::size_t at, uint64_t v) {
  for (std::size_t k = 0; k < 8; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// ERA5 in GRIB1: ECMWF's table 128 (msl 151, tcwv 137) on the surface
// level type, 00 and 06 UTC, some points missing in the bitmap.
std::vector<fixture::GribField> era5_grib1() {
  std::vector<fixture::GribField> fields;
  for (long time : {0L, 600L}) {
    for (long indicator : {151L, 137L}) {
      fixture::GribField f = fixture::global_field(0, 0, 1, 0, 45);
      f.edition = 1;
      f.indicator = indicator;
      f.time = time;
      // The base keeps each parameter at its own magnitude: k = 1 at 600 gives 100006.25 for
      // indicator 151 and 26.25 for 137.
      const double base = indicator == 151 ? 100000.0 : 20.0;
      for (int k = 0; k < 40; ++k)
        f.values.push_back(k % 9 == 0 ? NAN : base + 0.25 * k + time / 100);
      fields.push_back(f);
    }
  }
  return fields;
}

// ECMWF's GRIB2 msl (0/3/0) on the regular Gaussian grid of N 32 in either
// edition, and a reduced Gaussian grid (refused).
std::vector<fixture::GribField> gaussian(long edition, fixture::GribGridType grid) {
  std::vector<fixture::GribField> fields;
  for (long time : {0L, 600L}) {
    fixture::GribField f;
    f.edition = edition;
    f.category = 3;
    f.number = 0;
    f.surface = edition == 1 ? 1 : 101;
    f.indicator = 151;
    f.time = time;
    f.grid = grid;
    // N 32 means 128 columns by 64 rows. k % 128 is the column and k / 128 the row, so k = 130 at
    // time 0 gives 100000 + 2 + 1 = 100003. The reduced grid gets no values here.
    if (grid == fixture::GribGridType::regular_gg) {
      for (int k = 0; k < 128 * 64; ++k) f.values.push_back(100000.0 + k % 128 + k / 128 + time);
    }
    fields.push_back(f);
  }
  return fields;
}

}  // namespace

// Each variant starts from an intact copy and carries one kind of damage. Only the first
// collection found is touched.
std::vector<std::pair<std::string, Bytes>> damaged_heaps(const Bytes &file) {
  static const uint8_t kSignature[8] = {'G', 'C', 'O', 'L', 1, 0, 0, 0};
  const auto hit = std::search(file.begin(), file.end(), kSignature, kSignature + 8);
  // The 48 bytes cover the 16-byte collection header and the first object's 16-byte header, so the
  // fixed-offset reads and writes below stay inside the file.
  if (hit == file.end() || file.end() - hit < 48) return {};
  const auto at = static_cast<std::size_t>(hit - file.begin());
  std::vector<std::pair<std::string, Bytes>> out;
  Bytes grown = file;
  // The first object starts at offset 16 and its size field sits 8 bytes in, hence 24. Adding
  // 0x800000 makes it claim 8 MiB more.
  put_le64(grown, at + 24, le64(file, at + 24) + 0x800000);
  out.push_back({"heap_object_past_its_collection", grown});
  const uint64_t size = le64(file, at + 8);
  // Walks the objects: a 16-byte header, then data padded to a multiple of 8, so a size of 13
  // advances by 16 + 16 = 32.
  for (std::size_t p = at + 16; p + 16 <= at + size && p + 16 <= file.size();
       p += 16 + (le64(file, p + 8) + 7) / 8 * 8) {
    // Index 0 marks the free-space object. If the walk meets none, this variant is left out.
    if (file[p] != 0 || file[p + 1] != 0) continue;
    Bytes empty_free = file;
    put_le64(empty_free, p + 8, 0);
    out.push_back({"heap_free_space_of_size_0", empty_free});
    break;
  }
  Bytes huge = file;
  // Offset 8 holds the size of the whole collection. The 64-bit literal is needed because shifting
  // a plain int by 40 is undefined.
  put_le64(huge, at + 8, uint64_t{1} << 40);
  out.push_back({"heap_collection_past_the_file", huge});
  return out;
}

std::vector<std::pair<std::string, Bytes>> formats_seeds(const fixture::TempDir &tmp) {
  std::vector<std::pair<std::string, Bytes>> seeds;
  const std::string nc = tmp.path("formats_seed.nc"), grib = tmp.path("formats_seed.grib2");
  fixture::write_cf(nc, era5(false));
  const Bytes classic = slurp(nc);
  seeds.push_back({"era5_classic", steered(classic, METOZ_PRESS, 4 | 16)});
  seeds.push_back({"era5_classic_named", steered(classic, METOZ_PRESS, 3 | 8)});
  fixture::write_cf(nc, era5(true));
  seeds.push_back({"era5_netcdf4", steered(slurp(nc), METOZ_PRESS, 4)});
  // The damaged copies come from the netCDF-4 file just written; the classic one has no HDF5 heap.
  for (auto &[name, bytes] : damaged_heaps(slurp(nc)))
    seeds.push_back({"era5_netcdf4_" + name, steered(bytes, METOZ_PRESS, 4 | 16)});
  fixture::write_cf(nc, reanalysis());
  seeds.push_back({"reanalysis_netcdf4", steered(slurp(nc), METOZ_Z_WIND, 4 | 16)});
  seeds.push_back({"reanalysis_named", steered(slurp(nc), METOZ_Z_WIND, 1)});
  fixture::write_grib(grib, gfs());
  const Bytes g = slurp(grib);
  seeds.push_back({"gfs_wind", steered(g, METOZ_Z_WIND, 4 | 16)});
  seeds.push_back({"gfs_pressure", steered(g, METOZ_PRESS, 4 | 8)});
  seeds.push_back({"gfs_named", steered(g, METOZ_Z_WIND, 2 | 16)});
  fixture::write_grib(grib, era5_grib1());
  const Bytes g1 = slurp(grib);
  seeds.push_back({"era5_grib1_pressure", steered(g1, METOZ_PRESS, 4 | 16)});
  seeds.push_back({"era5_grib1_water", steered(g1, METOZ_P_WATER, 4 | 8)});
  fixture::write_grib(grib, gaussian(2, fixture::GribGridType::regular_gg));
  seeds.push_back({"gaussian_grib2", steered(slurp(grib), METOZ_PRESS, 4 | 16)});
  fixture::write_grib(grib, gaussian(1, fixture::GribGridType::regular_gg));
  seeds.push_back({"gaussian_grib1", steered(slurp(grib), METOZ_PRESS, 4 | 8)});
  fixture::write_grib(grib, gaussian(2, fixture::GribGridType::reduced_gg));
  seeds.push_back({"reduced_gaussian_grib2", steered(slurp(grib), METOZ_PRESS, 4)});
  fixture::CfFile gg = era5(false);
  gg.lat = fixture::gaussian_latitudes(3);
  // The values are rebuilt after the latitudes change, because era5 laid them out for its own
  // rows.
  gg.variables[0].stored = fixture::stored_values(
      gg, [](int t, int r, int c) { return (r + c) % 5 == 0 ? -32767.0 : 100.0 * r + c + t; });
  fixture::write_cf(nc, gg);
  seeds.push_back({"gaussian_netcdf", steered(slurp(nc), METOZ_PRESS, 4 | 16)});
  // The .zarray of a Zarr store's field (option bit 5), as NCZarr and
  // zarr-python write it: plain chunks, then an encoded one that is refused.
  const std::string zarray =
      "{\"zarr_format\": 2, \"shape\": [2, 3, 4], \"dtype\": \"<f4\", \"chunks\": [1, 3, 4], "
      "\"fill_value\": \"NaN\", \"order\": \"C\", \"compressor\": null, \"filters\": null}";
  const Bytes plain(zarray.begin(), zarray.end());
  // 32 is option bit 5, set in all three Zarr seeds; the lower bits vary as in the file seeds.
  seeds.push_back({"zarr_field", steered(plain, METOZ_PRESS, 32 | 4)});
  seeds.push_back({"zarr_field_named", steered(plain, METOZ_PRESS, 32 | 1)});
  const std::string blosc =
      "{\n    \"chunks\": [1, 3, 4],\n    \"compressor\": {\"id\": \"blosc\", \"clevel\": 5},\n"
      "    \"dtype\": \"<f4\",\n    \"fill_value\": \"NaN\",\n    \"filters\": null,\n"
      "    \"order\": \"C\",\n    \"shape\": [2, 3, 4],\n    \"zarr_format\": 2\n}";
  seeds.push_back(
      {"zarr_field_blosc", steered(Bytes(blosc.begin(), blosc.end()), METOZ_PRESS, 32)});
  return seeds;
}

}  // namespace metoz_fuzz
