// The whole library through its public functions, with every 188th byte of
// the stream a sync byte: the intake stays in step, so mutations reach the
// table and PES paths instead of the search for packets.
#include <cstddef>
#include <cstdint>

#include "ParserHarness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    using namespace kovex_fuzz;
    const size_t nControl = nSize < kControlSize ? nSize : kControlSize;
    Bytes stream(pData + nControl, pData + nSize);
    for (size_t i = 0; i < stream.size(); i += kPacketSize) stream[i] = 0x47;
    RunParser(DecodeControl(pData, nControl), stream.data(), stream.size());
    CheckKnownStream();
    return 0;
}
