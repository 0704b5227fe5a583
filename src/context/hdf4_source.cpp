// This file calls HDF4 (and, through the ozone correction, netCDF) only by
// the library's own typed reading routines, and the Vgroup search of the
// probe.
#include "context/hdf4_source.hpp"

#include <algorithm>
#include <memory>
#include <mutex>

#include "mfhdf.h"

#include "common/library_lock.hpp"
#include "common/limits.hpp"
#include "common/names.hpp"
#include "context/failure.hpp"
#include "context/grid_sampling.hpp"
#include "metoz.h"
#include "sources/hdf4/field_readers.hpp"
#include "sources/hdf4/file_period.hpp"
#include "sources/hdf4/handles.hpp"
#include "sources/hdf4/records.hpp"
#include "sources/hdf4/resample.hpp"
#include "sources/ozone_correction/correction.hpp"

namespace metoz::context {
namespace {

using hdf::process_records;

// A file opened by the library's HDF4 open, closed on every path.
class OpenHdf {
 public:
  // Uses the process-wide file records, so the caller must hold the library lock first. Declaring
  // the lock before the OpenHdf object also makes the file close before the lock is released,
  // since locals are destroyed in reverse order.
  OpenHdf(const std::string &name, RequestReport &report) : file_(process_records().files) {
    // Keeps the text of an earlier failure out of the error thrown below.
    report.clear_failure();
    if (file_.open(name.c_str()) < 0)
      throw Error(METOZ_ERR_FILE, report.failure_text("cannot open file " + name));
  }
  int32_t sdfid() const { return file_.sdfid(); }
  int32_t fid() const { return file_.fid(); }

 private:
  hdf::Hdf4File file_;
};

// Room for the largest field a reader accepts, of the parameter's type; the
// grid keeps only what the file holds.
class FieldRoom {
 public:
  // Ozone is read as 16-bit integers and every other parameter as floats, so just one of the two
  // arrays is allocated. Its elements start uninitialised.
  explicit FieldRoom(int param) : ozone_(param == METOZ_OZONE) {
    if (ozone_)
      data16_.reset(new int16_t[kGridUnit]);
    else
      data_.reset(new float[kGridUnit]);
  }
  void *into() {
    return ozone_ ? static_cast<void *>(data16_.get()) : static_cast<void *>(data_.get());
  }
  // Copies the first n elements, so n must not exceed what the reader filled; the rest of the room
  // is indeterminate.
  void give(Grid &g, std::size_t n) const {
    if (ozone_)
      g.values16.assign(data16_.get(), data16_.get() + n);
    else
      g.values.assign(data_.get(), data_.get() + n);
  }

 private:
  bool ozone_;
  std::unique_ptr<int16_t[]> data16_;
  std::unique_ptr<float[]> data_;
};

// dims holds the rows (latitudes) first, then the columns (longitudes). A negative count would put
// the end pointer before the start, so it is taken as 0 for the copies.
void take_coordinates(Grid &g, const int32_t *dims, const float *lat, const float *lon) {
  g.nlat = dims[0];
  g.nlon = dims[1];
  g.lat.assign(lat, lat + std::max(dims[0], 0));
  g.lon.assign(lon, lon + std::max(dims[1], 0));
}

// Clamps before converting, because a negative int32_t would become a huge size_t: {181, 360}
// gives 65160 cells, {-1, 360} gives 0.
std::size_t cells(const int32_t *dims) {
  return static_cast<std::size_t>(std::max(dims[0], 0)) *
         static_cast<std::size_t>(std::max(dims[1], 0));
}

}  // namespace

FileFacts probe_hdf4(const std::string &name, RequestReport &report) {
  const std::lock_guard<std::recursive_mutex> hold(library_lock());
  const OpenHdf file(name, report);
  FileFacts facts;
  // Month groups are looked for first and one is enough; a climatology returns at once, with its
  // period and field bits left at their defaults.
  for (const char *month : names::kMonths) {
    if (Vfind(file.fid(), month) > 0) {
      facts.role = FileRole::kClimatology;
      return facts;
    }
  }
  // The month search may have left failures behind that have no bearing on the period read next.
  report.clear_failure();
  if (!read_file_period(file.sdfid(), name.c_str(), &facts.start_jd, &facts.end_jd)) {
    throw Error(METOZ_ERR_FORMAT, name +
                                      " is neither a monthly climatology (no month Vgroups) nor a "
                                      "near-real-time file (no time attributes): " +
                                      report.failure_text("no time attributes"));
  }
  facts.role = FileRole::kNearRealTime;
  for (std::size_t p = 0; p < names::kFields.size(); ++p) {
    // Index 0 is a valid data set, hence >= 0. Bit p stands for names::kFields[p], so a file with
    // only the first and third names gets 1 | 4 = 5. A file with none of them is still accepted,
    // with no bit set.
    if (SDnametoindex(file.sdfid(), names::kFields[p]) >= 0) facts.fields |= 1u << p;
  }
  return facts;
}

Grid read_climatology_grid(const std::string &name, int param, int month, RequestReport &report) {
  // The room is allocated before the lock is taken and the grid is built after it is released, so
  // other threads wait only for the library work.
  FieldRoom field(param);
  float lat[kMaxLat], lon[kMaxLon];
  int32_t dims[2] = {0, 0};
  {
    const std::lock_guard<std::recursive_mutex> hold(library_lock());
    const OpenHdf file(name, report);
    report.clear_failure();
    if (hdf::read_clim_field(process_records().files, file.fid(), file.sdfid(),
                             static_cast<int16_t>(param), static_cast<int16_t>(month), dims, lat,
                             lon, field.into()) < 0)
      throw Error(METOZ_ERR_FORMAT, report.failure_text("cannot read " + name));
  }
  // The file is closed by now; the grid is built purely from the local buffers.
  Grid g;
  take_coordinates(g, dims, lat, lon);
  field.give(g, cells(dims));
  return g;
}

Grid read_near_real_time_grid(const std::string &name, int param, const std::string &correction,
                              RequestReport &report) {
  FieldRoom field(param);
  std::unique_ptr<unsigned char[]> qc(new unsigned char[kGridUnit]);
  float lat[kMaxLat], lon[kMaxLon];
  int32_t dims[2] = {0, 0};
  {
    const std::lock_guard<std::recursive_mutex> hold(library_lock());
    const OpenHdf file(name, report);
    report.clear_failure();
    // The reader fills the field, the QC bytes and the coordinates in one call; a negative result
    // means that none of them may be used.
    if (hdf::read_nrt_field(process_records().nrt_reading(), file.fid(), file.sdfid(),
                            correction.c_str(), static_cast<int16_t>(param), dims, lat, lon,
                            field.into(), qc.get()) < 0) {
      // A correction file that cannot be opened is a file failure; every
      // other failure is one of content.
      const bool missing_correction =
          param == METOZ_OZONE && !correction.empty() &&
          ozone::could_not_open(process_records().correction, correction.c_str());
      // Decided while the lock is still held, because could_not_open consults the process-wide
      // correction record, which another request could change afterwards.
      throw Error(missing_correction ? METOZ_ERR_FILE : METOZ_ERR_FORMAT,
                  report.failure_text("cannot read " + name));
    }
  }
  Grid g;
  take_coordinates(g, dims, lat, lon);
  const std::size_t n = cells(dims);
  field.give(g, n);
  g.qc.assign(qc.get(), qc.get() + n);
  // Ozone holds 16-bit values and so keeps its QC array, which resample_ozone copies later; float
  // fields have theirs folded in here.
  fold_qc(g, param);
  return g;
}

Grid resample_ozone(const Grid &grid, const Grid &onto, RequestReport &report) {
  const std::size_t rows = static_cast<std::size_t>(onto.nlat);
  // The resampling works in place, so the buffers need room for the wider of the two grids. With
  // 181 rows, going from 288 to 360 longitudes takes 181 * 360 = 65160 cells, of which the input
  // fills the first 52128.
  const std::size_t width = static_cast<std::size_t>(std::max(grid.nlon, onto.nlon));
  Grid g;
  g.nlat = onto.nlat;
  g.nlon = onto.nlon;
  g.lat = onto.lat;
  g.lon = onto.lon;
  g.values16.assign(rows * width, 0);
  g.qc.assign(rows * width, 0);
  // The input is copied packed at its own width, not spread to the new one. It fits only because
  // both grids have the same number of rows.
  std::copy(grid.values16.begin(), grid.values16.end(), g.values16.begin());
  std::copy(grid.qc.begin(), grid.qc.end(), g.qc.begin());
  report.clear_failure();
  if (!hdf::resample_longitudes(g.values16.data(), g.qc.data(), onto.nlat, grid.nlon, onto.nlon,
                                grid.lon.data(), onto.lon.data()))
    throw Error(METOZ_ERR_MEMORY, report.failure_text("cannot resample an ozone field"));
  // Cuts off the tail left when the target is narrower: from 360 to 288 longitudes, 181 rows
  // shrink from 65160 to 52128 cells. When the target is wider, the size already matches.
  g.values16.resize(rows * static_cast<std::size_t>(onto.nlon));
  g.qc.resize(rows * static_cast<std::size_t>(onto.nlon));
  g.values16.shrink_to_fit();
  g.qc.shrink_to_fit();
  return g;
}

}  // namespace metoz::context
