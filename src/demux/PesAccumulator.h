// One stream class's gathering of PES payload between two PES starts, with the
// presentation time stamp of the PES the gathered frame began with.
#pragma once

#include <cstdint>

#include "buffer/CABuffer.h"

namespace kovex {

struct PesAccumulator {
    CABuffer m_Buffer;
    uint64_t m_llPts = 0;  // 33-bit PTS, 90 kHz units
};

}  // namespace kovex
