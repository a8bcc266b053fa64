// The whole library through its public functions, on arbitrary bytes: the
// intake sees arbitrary splits and false sync bytes.
#include <cstddef>
#include <cstdint>

#include "ParserHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    using namespace kovex_fuzz;
    const size_t nControl = nSize < kControlSize ? nSize : kControlSize;
    RunParser(DecodeControl(pData, nControl), pData + nControl, nSize - nControl);
    CheckKnownStream();
    return 0;
}
