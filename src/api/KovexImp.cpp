#include "api/KovexImp.h"

#include "demux/Intake.h"

namespace kovex {

CKovexImp::CKovexImp(const KOVEX_CREATE_PARAM& rParam)
    : m_nInputCapacity(rParam.nInputCapacity),
      m_pfnCallback(rParam.pfnCallback),
      m_dwUser(rParam.dwUser) {}

namespace {

bool RoutePacket(void* pContext, const uint8_t* pPacket) {
    CKovexImp& rParser = *static_cast<CKovexImp*>(pContext);
    rParser.ParseTsPacket(pPacket);
    return !rParser.m_bDestroyPending;
}

}  // namespace

int32_t CKovexImp::InputStreamData(const uint8_t* pData, uint32_t nLength) {
    m_bFeeding = true;
    const IntakeResult eResult =
        FeedIntake(m_InputBuffer, m_nInputCapacity, pData, nLength, &RoutePacket, this);
    m_bFeeding = false;
    switch (eResult) {
        case kIntakeOk: return KOVEX_OK;
        case kIntakeOverCapacity: return KOVEX_ERR_CAPACITY;
        case kIntakeNoMemory: return KOVEX_ERR_NO_MEMORY;
    }
    return KOVEX_OK;
}

}  // namespace kovex
