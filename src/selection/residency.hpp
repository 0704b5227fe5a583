// The residency record seen from inside the library.
#pragma once

#include <cstdint>
#include <string>

#include "common/limits.hpp"

namespace metoz::residency {

// Which file each grid block of the pool holds.  The name slots and months
// are obtained at the first check, labelled "p_files1", "p_files2" and
// "prev_mth".
struct Record {
  using NameSlot = char[kNameSize];
  // Per parameter: the file held in the first and second grid block, and the
  // month of the climatology field in the first block.
  NameSlot *p_files1 = nullptr;
  NameSlot *p_files2 = nullptr;
  int16_t *prev_mth = nullptr;
  // Per parameter and block: the path whose file the name slot holds (1 the
  // climatology, 0 near-real-time).  A name matches only a slot of its own
  // path: each path lays its fields out on its own coordinates.
  int16_t path1[kParameterCount] = {};
  int16_t path2[kParameterCount] = {};
  // The correction file of the resident near-real-time ozone fields.
  std::string ozone_correction;

  Record() = default;
  ~Record();
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
};

// ck_files_in_buf without its by-address form: records file1 (and file2 on
// the near-real-time path) for parameter parm_flag and gives in *status what
// must be read (0 nothing, 1 the first file, 2 the second, 3 both).  *exchange
// tells that the parameter's two grid blocks must change places before the
// read: the second already holds the wanted first file, or the first the
// wanted second.  A parameter code in *error_flag (0..5, whose last read
// failed) has its record emptied first and *error_flag becomes -1.  Returns
// -1 for names or a code that cannot be recorded.
int32_t check_files(Record &record, int16_t clim_flag, int16_t parm_flag, const char *file1,
                    const char *file2, int16_t month, int16_t *error_flag, int16_t *status,
                    bool *exchange);

// Empties the recorded names of parameter parm (0..5), so that its next
// request reads its files again.  Nothing to do before the record exists.
void forget(Record &record, int parm);

// Empties only the names of parameter parm that were recorded by the
// climatology path (clim) or by the near-real-time path (!clim): the fields
// read on the other path lie on that path's own coordinates and stay
// resident.
void forget_path(Record &record, int parm, bool clim);

// The correction file name with which the resident near-real-time ozone
// fields were read ("" for none; "" before any ozone read), and its record.
// Names are compared as names: a file replaced under the same name is the
// same correction.
bool ozone_correction_is(const Record &record, const char *cor_file);
void record_ozone_correction(Record &record, const char *cor_file);

}  // namespace metoz::residency
