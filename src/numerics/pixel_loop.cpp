// Fields made ready for the pixel loop when a grid is loaded.
#include "numerics/pixel_loop.hpp"

#include "common/limits.hpp"
#include "numerics/kernels.hpp"

namespace metoz::interp {

void fold_qc(int16_t parm_flag, std::span<float> values, std::span<const unsigned char> qc) {
  const float fill = parameter_limits(parm_flag).lo - 1.0f;
  const std::size_t n = values.size() < qc.size() ? values.size() : qc.size();
  for (std::size_t k = 0; k < n; ++k) {
    if (qc[k] == kQcBad) values[k] = fill;
  }
}

}  // namespace metoz::interp
