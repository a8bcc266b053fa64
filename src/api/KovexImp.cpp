#include "api/KovexImp.h"

namespace kovex {

CKovexImp::CKovexImp(const KOVEX_CREATE_PARAM& rParam)
    : m_nInputCapacity(rParam.nInputCapacity),
      m_pfnCallback(rParam.pfnCallback),
      m_dwUser(rParam.dwUser) {}

}  // namespace kovex
