// What a file is, found from its content once and kept by its identity.
#pragma once

namespace metoz::context {

enum class FileKind { kClimatology, kNearRealTime };

struct FileFacts {
  FileKind kind = FileKind::kNearRealTime;
  double start_jd = 0.0, end_jd = 0.0;  // the period of a near-real-time file
};

}  // namespace metoz::context
