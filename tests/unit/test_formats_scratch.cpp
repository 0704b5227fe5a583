// The read buffer of a thread: kept between reads of ordinary steps, released
// after a read of a step larger than the bound, so that one large step does
// not stay for the thread's life.
#include <gtest/gtest.h>

#include <string>

#include "cf_writer.hpp"
#include "metoz.h"
#include "sources/cf/formats.hpp"
#include "sources/cf/step_readers.hpp"
#include "temp_dir.hpp"

namespace {

namespace formats = metoz::formats;

// An ERA5-like file of pressure counts (int16) on a grid of `step_deg`.
std::string write_pressure(const fixture::TempDir &dir, const std::string &name, double step_deg) {
  fixture::Era5Options o;
  o.step_deg = step_deg;
  o.steps = 1;
  o.scale = 1.0;
  const std::string path = dir.path(name);
  fixture::write_cf(path, fixture::era5_like(o, [](int, int, int) { return 0.0; }));
  return path;
}

TEST(ReadBuffer, KeptForOrdinaryStepsReleasedAfterALargeOne) {
  fixture::TempDir dir;
  const std::string small = write_pressure(dir, "small.nc", 1.0);    // 181 x 360: 130 kB
  const std::string large = write_pressure(dir, "large.nc", 0.125);  // 1441 x 2880: 8.3 MB
  const formats::Catalog small_cat = formats::catalog(small, METOZ_PRESS);
  const formats::Catalog large_cat = formats::catalog(large, METOZ_PRESS);

  formats::read_step(small_cat, 0);
  const std::size_t kept = formats::scratch_capacity();
  EXPECT_GE(kept, std::size_t{181} * 360 * 2);
  EXPECT_LE(kept, formats::kKeptScratchBytes);

  const metoz::Grid g = formats::read_step(large_cat, 0);
  EXPECT_EQ(g.values.size(), std::size_t{1441} * 2880);
  EXPECT_LE(formats::scratch_capacity(), formats::kKeptScratchBytes);

  formats::read_step(small_cat, 0);
  EXPECT_GE(formats::scratch_capacity(), std::size_t{181} * 360 * 2);
}

}  // namespace
