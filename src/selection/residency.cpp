// The residency record: which file each grid block holds, and what a request
// must read.
#include "selection/residency.hpp"

#include <cstdlib>
#include <cstring>
#include <string>

#include "common/limits.hpp"
#include "common/report.hpp"
#include "genutil.h"
#include "metoz.h"

namespace {

using metoz::kNameSize;
using NameSlot = metoz::residency::Record::NameSlot;
constexpr metoz::Routine kRoutine("ck_files_in_buf");

void obtain_record(metoz::residency::Record &r) {
  r.p_files1 = static_cast<NameSlot *>(allocateMemory(6 * kNameSize, "p_files1"));
  r.p_files2 = static_cast<NameSlot *>(allocateMemory(6 * kNameSize, "p_files2"));
  r.prev_mth = static_cast<int16_t *>(allocateMemory(6 * sizeof(int16_t), "prev_mth"));
  for (int p = 0; p < 6; ++p) r.prev_mth[p] = -1;
}

bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

// One block's record: its name slot and the path of the name.
struct Held {
  // References into the record's arrays, so record() changes the Record itself.
  NameSlot &name;
  int16_t &path;
  bool holds(const char *file, int16_t of_path) const {
    return path == of_path && same(file, name);
  }
  void record(const char *file, int16_t of_path) {
    std::strncpy(name, file, kNameSize - 1);
    name[kNameSize - 1] = '\0';
    path = of_path;
  }
};

}  // namespace

namespace metoz::residency {

// The pointers are null until the first check, which free accepts.
Record::~Record() {
  std::free(p_files1);
  std::free(p_files2);
  std::free(prev_mth);
}

// Records the names before anything is read, so a read that fails must be reported through
// *error_flag or forgotten; otherwise the next request would take the block as filled. The slots
// follow the physical blocks, while *status counts files in request order.
int32_t check_files(Record &r, int16_t clim_flag, int16_t parm_flag, const char *file1,
                    const char *file2, int16_t month, int16_t *error_flag, int16_t *status,
                    bool *exchange) {
  *exchange = false;
  const bool clim = clim_flag == 1;
  if (file1 == nullptr || file1[0] == '\0') return -1;
  if (!clim && (file2 == nullptr || file2[0] == '\0')) return -1;
  // A name that does not fit a slot could never be matched again.
  if (std::strlen(file1) > metoz::kMaxNameLength ||
      (!clim && std::strlen(file2) > metoz::kMaxNameLength)) {
    return kRoutine.fail("File name error: a file name is longer than %zu characters",
                         metoz::kMaxNameLength);
  }
  if (parm_flag < 0 || parm_flag > 5) {
    return kRoutine.fail("Invalid parm_flag %d", parm_flag);
  }
  if (r.p_files1 == nullptr) obtain_record(r);

  // As unsigned, -1 becomes 65535, so one comparison admits just 0 to 5. An emptied slot cannot
  // match, because empty names are turned away above.
  if (static_cast<uint16_t>(*error_flag) <= 5) {
    r.p_files1[*error_flag][0] = '\0';
    r.p_files2[*error_flag][0] = '\0';
    *error_flag = -1;
  }

  *status = 0;
  Held slot1{r.p_files1[parm_flag], r.path1[parm_flag]};
  Held slot2{r.p_files2[parm_flag], r.path2[parm_flag]};

  if (clim) {
    // The first block holds one month's field, so the same file with another month is read again.
    // The second slot keeps its record.
    if (!slot1.holds(file1, 1)) {
      *status = 1;
      slot1.record(file1, 1);
    } else if (month != r.prev_mth[parm_flag]) {
      *status = 1;
    }
    r.prev_mth[parm_flag] = month;
    return 0;
  }

  if (slot1.holds(file1, 0) && slot2.holds(file2, 0)) return 0;
  if (parm_flag == METOZ_OZONE) {
    // Ozone grids are never exchanged.
    *status = 3;
    slot1.record(file1, 0);
    slot2.record(file2, 0);
    return 0;
  }
  // With slots A and B and a request for B and C, slot1 becomes C, slot2 stays B, and only C is
  // read.
  if (slot2.holds(file1, 0)) {
    // The second block holds the wanted first file; the first block
    // receives the second file.
    *status = 2;
    *exchange = true;
    slot1.record(file2, 0);
    return 0;
  }
  // With slots A and B and a request for Z and A, slot2 becomes Z, slot1 stays A, and only Z is
  // read.
  if (slot1.holds(file2, 0)) {
    *status = 1;
    *exchange = true;
    slot2.record(file1, 0);
    return 0;
  }
  *status = slot2.holds(file2, 0) ? 1 : 3;
  slot1.record(file1, 0);
  slot2.record(file2, 0);
  return 0;
}

void forget(Record &r, int parm) {
  if (r.p_files1 == nullptr || parm < 0 || parm > 5) return;
  r.p_files1[parm][0] = '\0';
  r.p_files2[parm][0] = '\0';
}

// Each slot is tested by itself because the two can come from different paths: a climatology
// request rewrites only the first.
void forget_path(Record &r, int parm, bool clim) {
  if (r.p_files1 == nullptr || parm < 0 || parm > 5) return;
  const int16_t path = clim ? 1 : 0;
  if (r.path1[parm] == path) r.p_files1[parm][0] = '\0';
  if (r.path2[parm] == path) r.p_files2[parm][0] = '\0';
}

bool ozone_correction_is(const Record &r, const char *cor_file) {
  return r.ozone_correction == cor_file;
}

void record_ozone_correction(Record &r, const char *cor_file) { r.ozone_correction = cor_file; }

}  // namespace metoz::residency
