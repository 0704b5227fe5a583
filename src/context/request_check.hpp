// The arguments of a request, checked before anything is looked up.
#pragma once

#include "metoz_context.h"

namespace metoz::context {

// Throws Error (argument) naming the first argument that is wrong.  The
// time offsets are checked where the runs are made (request_plan.hpp).
void check_request(const metoz_request *request, const metoz_output *outputs);

}  // namespace metoz::context
