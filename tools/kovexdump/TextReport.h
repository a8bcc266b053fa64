// kovexdump's human-readable output: the per-frame listing and the summary.
// Writes to the stream it is given and checks nothing: the caller looks at
// ferror() once at the end.
#pragma once

#include <cstdio>

#include "Totals.h"

namespace kovexdump {

void WriteListingHeader(std::FILE* pOut);
void WriteListingRow(std::FILE* pOut, const FrameInfo& rFrame);
void WriteTextSummary(std::FILE* pOut, const RunTotals& rTotals, bool bFlushEnabled);

}  // namespace kovexdump
