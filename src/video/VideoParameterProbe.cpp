#include "video/VideoParameterProbe.h"

namespace kovex {

// Placeholder until the inspections land: finds nothing.
int32_t ProbeVideoParameters(const uint8_t*, int32_t, int32_t*, int32_t*, int32_t*) { return -1; }

}  // namespace kovex
