// One request through a context: the files' kinds and periods, the grids
// each pixel needs (from the process-wide cache, or read), the pixel loop
// split across the context's threads, and the grids published once the
// request has succeeded.
#pragma once

#include "context/context.hpp"
#include "context/request_report.hpp"
#include "metoz_context.h"

namespace metoz::context {

// Answers `request` into outputs[0..nparams-1]; throws Error.
void sample(const Options &options, const metoz_request &request, metoz_output *outputs,
            RequestReport &report);

}  // namespace metoz::context
