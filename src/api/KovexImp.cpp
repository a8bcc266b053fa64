#include "api/KovexImp.h"

#include "demux/Intake.h"

namespace kovex {

CKovexImp::CKovexImp(const KOVEX_CREATE_PARAM& rParam)
    : m_nInputCapacity(rParam.nInputCapacity),
      m_pfnCallback(rParam.pfnCallback),
      m_dwUser(rParam.dwUser) {}

int32_t CKovexImp::InputStreamData(const uint8_t* pData, uint32_t nLength) {
    m_bFeeding = true;
    // Packets stop being handed on once the callback has destroyed the parser.
    const IntakeResult eResult =
        FeedIntakeTo(m_InputBuffer, m_nInputCapacity, pData, nLength, [this](const uint8_t* pPacket) {
            ParseTsPacket(pPacket);
            return !m_bDestroyPending;
        });
    m_bFeeding = false;
    switch (eResult) {
        case kIntakeOk: return KOVEX_OK;
        case kIntakeOverCapacity: return KOVEX_ERR_CAPACITY;
        case kIntakeNoMemory: return KOVEX_ERR_NO_MEMORY;
    }
    return KOVEX_OK;
}

}  // namespace kovex
