// ck_files_in_buf: which file each grid block holds, and what a request must
// read.
#include <cstring>
#include <utility>

#include "genutil.h"
#include "metoz.h"
#include "request/err_msg.hpp"
#include "request/pool.hpp"
#include "selection/residency.hpp"

namespace {

constexpr std::size_t kNameSize = 255;
using NameSlot = char[kNameSize];

// Per parameter: the file held in the first and second grid block, and the
// month of the climatology field in the first block.
NameSlot *p_files1 = nullptr;
NameSlot *p_files2 = nullptr;
int16_t *prev_mth = nullptr;
int16_t fst_call = 1;

void obtain_record() {
  p_files1 = static_cast<NameSlot *>(allocateMemory(6 * kNameSize, "p_files1"));
  p_files2 = static_cast<NameSlot *>(allocateMemory(6 * kNameSize, "p_files2"));
  prev_mth = static_cast<int16_t *>(allocateMemory(6 * sizeof(int16_t), "prev_mth"));
  for (int p = 0; p < 6; ++p) prev_mth[p] = -1;
  fst_call = 0;
}

bool same(const char *a, const char *b) { return std::strcmp(a, b) == 0; }

void record(NameSlot &slot, const char *name) {
  std::strncpy(slot, name, kNameSize - 1);
  slot[kNameSize - 1] = '\0';
}

}  // namespace

extern "C" METOZ_API int32_t ck_files_in_buf(int16_t clim_flag, int16_t parm_flag,
                                             const char *file1, const char *file2,
                                             int16_t month, int16_t *error_flag,
                                             int16_t *status) {
  const bool clim = clim_flag == 1;
  if (file1 == nullptr || file1[0] == '\0') return -1;
  if (!clim && (file2 == nullptr || file2[0] == '\0')) return -1;
  // A name that does not fit a slot could never be matched again.
  if (std::strlen(file1) > metoz::kMaxNameLength ||
      (!clim && std::strlen(file2) > metoz::kMaxNameLength)) {
    metoz::set_err_msg("%s: File name error: a file name is longer than %zu characters",
                       "ck_files_in_buf", metoz::kMaxNameLength);
    return -1;
  }
  if (parm_flag < 0 || parm_flag > 5) {
    metoz::set_err_msg("%s: Invalid parm_flag %d", "ck_files_in_buf", parm_flag);
    return -1;
  }
  if (fst_call == 1) obtain_record();

  if (static_cast<uint16_t>(*error_flag) <= 5) {
    p_files1[*error_flag][0] = '\0';
    p_files2[*error_flag][0] = '\0';
    *error_flag = -1;
  }

  *status = 0;
  NameSlot &slot1 = p_files1[parm_flag];
  NameSlot &slot2 = p_files2[parm_flag];

  if (clim) {
    if (!same(file1, slot1)) {
      *status = 1;
      record(slot1, file1);
    } else if (month != prev_mth[parm_flag]) {
      *status = 1;
    }
    prev_mth[parm_flag] = month;
    return 0;
  }

  using metoz::pool::parm_buf1;
  using metoz::pool::parm_buf2;
  if (same(file1, slot1) && same(file2, slot2)) return 0;
  if (parm_flag == METOZ_OZONE) {
    // Ozone grids are never exchanged.
    *status = 3;
    record(slot1, file1);
    record(slot2, file2);
    return 0;
  }
  if (same(file1, slot2)) {
    // The second block holds the wanted first file; the first block
    // receives the second file.
    *status = 2;
    std::swap(parm_buf1, parm_buf2);
    record(slot1, file2);
    return 0;
  }
  if (same(file2, slot1)) {
    *status = 1;
    std::swap(parm_buf1, parm_buf2);
    record(slot2, file1);
    return 0;
  }
  *status = same(file2, slot2) ? 1 : 3;
  record(slot1, file1);
  record(slot2, file2);
  return 0;
}

namespace metoz::residency {

void forget(int parm) {
  if (p_files1 == nullptr || parm < 0 || parm > 5) return;
  p_files1[parm][0] = '\0';
  p_files2[parm][0] = '\0';
}

}  // namespace metoz::residency
