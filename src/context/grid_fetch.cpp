/*
 * Obtains the grids a request needs by building a key for each and looking it up in two places
 * before reading: the grids already held here, then the process-wide cache. The method for each
 * kind of grid fills in the key fields that tell its grids apart and passes get a lambda that does
 * the read, so a hit reads nothing. New grids and used keys collect until publish hands both lists
 * to the cache, so it belongs after the last grid is obtained.
 */
#include "context/grid_fetch.hpp"

#include "context/failure.hpp"
#include "context/formats_source.hpp"
#include "context/hdf4_source.hpp"
#include "metoz.h"

namespace metoz::context {

GridFetch::GridFetch(RequestReport &report, const std::string &correction)
    : report_(report), correction_(correction) {
  // One look-up serves the whole request, so all its ozone keys name the same correction even if
  // that file changes meanwhile.
  if (!correction_.empty()) correction_known_ = try_identify(correction_, &correction_identity_);
}

void GridFetch::add_correction(GridKey &key) const {
  // Other parameters leave the correction fields empty, so requests with different corrections
  // still share their grids.
  if (key.param != METOZ_OZONE || correction_.empty()) return;
  if (correction_known_)
    key.correction = correction_identity_;
  else
    key.correction_name = correction_;
}

template <typename Read>
GridPtr GridFetch::get(const GridKey &key, const NamedFile *file, Read &&read) {
  // A key asked for again returns the same pointer and is not entered in used_ a second time.
  if (const auto at = held_.find(key); at != held_.end()) return at->second;
  GridPtr grid = cache::find(key);
  if (!grid) {
    grid = std::make_shared<const Grid>(read());
    // A file replaced while it was read would leave its new content under
    // the old identity.  (The caller's sources have no file.)
    if (file != nullptr) restart_if_replaced(file->name, file->identity);
    // A throw from the read or from the check above skips this line, so a failed grid enters none
    // of the three containers.
    fresh_.emplace_back(key, grid);
  }
  held_.emplace(key, grid);
  used_.push_back(key);
  return grid;
}

GridPtr GridFetch::climatology(const NamedFile &file, int param, int month) {
  GridKey key;
  key.kind = GridKind::kClimatology;
  key.param = static_cast<int16_t>(param);
  key.month = static_cast<int16_t>(month);
  key.file = file.identity;
  return get(key, &file, [&] { return read_climatology_grid(file.name, param, month, report_); });
}

GridPtr GridFetch::near_real_time(const NamedFile &file, int param) {
  GridKey key;
  key.kind = GridKind::kNearRealTime;
  key.param = static_cast<int16_t>(param);
  key.file = file.identity;
  add_correction(key);
  return get(key, &file,
             [&] { return read_near_real_time_grid(file.name, param, correction_, report_); });
}

GridPtr GridFetch::step(const NamedFile &file, const formats::Catalog &catalog, std::size_t step) {
  GridKey key;
  key.kind = GridKind::kStep;
  key.param = static_cast<int16_t>(catalog.param);
  key.file = file.identity;
  key.step = static_cast<int32_t>(step);
  key.variable = catalog.variable;
  return get(key, &file, [&] { return read_step_grid(catalog, step); });
}

GridPtr GridFetch::memory(const MemorySource &source, const metoz_grid_field &field,
                          std::size_t step) {
  GridKey key;
  key.kind = GridKind::kMemory;
  key.param = static_cast<int16_t>(field.param);
  key.step = static_cast<int32_t>(step);
  // With no file identity to use, the source's id and generation take its place; a new generation
  // makes a new key, so grids of the old one no longer match.
  key.source_id = source.given->id;
  key.generation = source.given->generation;
  return get(key, nullptr, [&] { return read_memory_grid(source, field, step); });
}

GridPtr GridFetch::resampled(const NamedFile &file, const GridPtr &grid, const NamedFile &onto,
                             const GridPtr &onto_grid) {
  GridKey key;
  key.kind = GridKind::kResampled;
  key.param = METOZ_OZONE;
  key.file = file.identity;
  key.onto = onto.identity;
  add_correction(key);
  return get(key, &file, [&] {
    // The exported reader reports this step the same way.
    report_line(ReportLevel::kInfo,
                "%s, %d - I: Detect different longitude size in ancilary data\n", "getanc",
                __LINE__);
    report_line(ReportLevel::kInfo, "   adapting file1\n");
    report_line(ReportLevel::kInfo, "     file1: %s\n", file.name.c_str());
    report_line(ReportLevel::kInfo, "     file2: %s\n", onto.name.c_str());
    return resample_ozone(*grid, *onto_grid, report_);
  });
}

void GridFetch::publish() const { cache::publish(fresh_, used_); }

}  // namespace metoz::context
