#include "demux/Intake.h"

#include <cstring>

#include "demux/TsConstants.h"

namespace kovex {

IntakeResult FeedIntake(CABuffer& rBuffer, uint32_t nCapacity, const uint8_t* pData,
                        uint32_t nLength, PacketSink pfnSink, void* pContext) {
    if (uint64_t{rBuffer.m_nLength} + nLength > nCapacity) return kIntakeOverCapacity;
    if (rBuffer.Append(pData, nLength) == kBufferFailed) return kIntakeNoMemory;

    const uint32_t nBuffered = rBuffer.m_nLength;
    if (nBuffered < kTsPacketSize) return kIntakeOk;

    // The packets are handed on in place; the buffer is cut once, at the end.
    const uint8_t* pBytes = rBuffer.m_pData;
    uint32_t nOff = 0;
    for (;;) {
        const void* pSync = std::memchr(pBytes + nOff, kTsSyncByte, nBuffered - nOff);
        if (pSync == nullptr) {
            rBuffer.Consume(nBuffered);
            return kIntakeOk;
        }
        const uint32_t nPos = static_cast<uint32_t>(static_cast<const uint8_t*>(pSync) - pBytes);
        if (nBuffered - nPos < kTsPacketSize) {
            // A partial packet starting with the sync byte waits for more bytes.
            rBuffer.Consume(nPos);
            return kIntakeOk;
        }
        if (!pfnSink(pContext, pBytes + nPos)) {
            rBuffer.Consume(nBuffered);
            return kIntakeOk;
        }
        nOff = nPos + kTsPacketSize;
        if (nOff == nBuffered) {
            rBuffer.Consume(nBuffered);
            return kIntakeOk;
        }
    }
}

}  // namespace kovex
