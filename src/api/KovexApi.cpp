// The five exported functions. No exception leaves them.
#include <new>

#include "api/KovexImp.h"
#include "kovex.h"

using kovex::CKovexImp;

// On 32-bit Windows the library's code keeps the stack 16-byte aligned from
// one of its functions to the next instead of realigning it in each
// (cmake/Windows.cmake); a Windows caller guarantees only 4 bytes, so each
// export realigns it once on entry.
#if defined(KOVEX_ALIGN_STACK_AT_ENTRY)
#define KOVEX_ENTRY __attribute__((force_align_arg_pointer))
#else
#define KOVEX_ENTRY
#endif

extern "C" {

KOVEX_API int32_t KOVEX_ENTRY KOVEX_CALL KOVEX_Startup(void) { return 0; }

KOVEX_API void KOVEX_ENTRY KOVEX_CALL KOVEX_Cleanup(void) {}

KOVEX_API KOVEX_HANDLE KOVEX_ENTRY KOVEX_CALL KOVEX_CreateParser(const KOVEX_CREATE_PARAM* pParam) {
    if (pParam == nullptr) return nullptr;
    // The constructor allocates nothing, so nothrow new is the only failure.
    return new (std::nothrow) CKovexImp(*pParam);
}

KOVEX_API int32_t KOVEX_ENTRY KOVEX_CALL KOVEX_InputStreamData(KOVEX_HANDLE hParser, const uint8_t* pData,
                                                    uint32_t nLength) {
    if (hParser == nullptr || pData == nullptr || nLength == 0) return KOVEX_ERR_INVALID_ARG;
    CKovexImp* pParser = static_cast<CKovexImp*>(hParser);
    if (pParser->m_bFeeding) return KOVEX_ERR_INVALID_ARG;
    const int32_t nResult = pParser->InputStreamData(pData, nLength);
    if (pParser->m_bDestroyPending) {
        delete pParser;
        return KOVEX_OK;
    }
    return nResult;
}

KOVEX_API int32_t KOVEX_ENTRY KOVEX_CALL KOVEX_DestoryParser(KOVEX_HANDLE hParser) {
    if (hParser == nullptr) return KOVEX_NO_PARSER;
    CKovexImp* pParser = static_cast<CKovexImp*>(hParser);
    if (pParser->m_bFeeding) {
        pParser->m_bDestroyPending = true;
        return KOVEX_DESTROYED;
    }
    delete pParser;
    return KOVEX_DESTROYED;
}

}  // extern "C"
