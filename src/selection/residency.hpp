// The residency record seen from inside the library.
#pragma once

namespace metoz::residency {

// Empties the recorded names of parameter parm (0..5), so that its next
// request reads its files again.  Nothing to do before the record exists.
void forget(int parm);

}  // namespace metoz::residency
