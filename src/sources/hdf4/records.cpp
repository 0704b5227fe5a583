/*
 * Hands out one heap object through a single static pointer that both functions reach by
 * reference, so a replacement is seen by the next call.
 */
#include "sources/hdf4/records.hpp"

#include <mutex>

#include "common/library_lock.hpp"

namespace metoz::hdf {
namespace {

Records *&records_slot() {
  static Records *records = nullptr;
  return records;
}

}  // namespace

Records &process_records() {
  Records *&records = records_slot();
  // Unguarded test: two callers without the lock could each allocate.
  if (records == nullptr) records = new Records;
  return *records;
}

void reset_process_records() {
  const std::lock_guard<std::recursive_mutex> hold(library_lock());
  Records *&records = records_slot();
  // References obtained earlier from process_records dangle from here on.
  delete records;
  records = new Records;
}

}  // namespace metoz::hdf
