#include "api/KovexImp.h"

namespace kovex {

void CKovexImp::ParseTsPacket(const uint8_t* /*pPacket*/) {}

}  // namespace kovex
