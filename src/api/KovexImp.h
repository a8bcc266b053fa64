// CKovexImp: the parser behind a KOVEX_HANDLE, owner of all per-parser state.
// Created and destroyed only by the exported functions.
#pragma once

#include <cstdint>
#include <vector>

#include "buffer/CABuffer.h"
#include "demux/PesAccumulator.h"
#include "demux/PidRouteTable.h"
#include "demux/ProgramTables.h"
#include "kovex.h"

namespace kovex {

class CKovexImp {
public:
    explicit CKovexImp(const KOVEX_CREATE_PARAM& rParam);
    virtual ~CKovexImp() = default;
    CKovexImp(const CKovexImp&) = delete;
    CKovexImp& operator=(const CKovexImp&) = delete;

    // Returns KOVEX_OK, KOVEX_ERR_CAPACITY or KOVEX_ERR_NO_MEMORY.
    int32_t InputStreamData(const uint8_t* pData, uint32_t nLength);
    // Routes one 188-byte packet that begins with the sync byte. Defined
    // inline beside the intake's loop (demux/PacketRouter.cpp), its one caller.
    void ParseTsPacket(const uint8_t* pPacket);
    // The table path of a packet on PID 0 or a program map PID.
    void ParseTables(const uint8_t* pPacket, uint32_t uPid);

    uint32_t m_nInputCapacity;
    KOVEX_FRAME_CALLBACK m_pfnCallback;
    uintptr_t m_dwUser;
    CABuffer m_InputBuffer;
    std::vector<ProgramEntry> m_Programs;
    std::vector<StreamEntry> m_Streams;
    PesAccumulator m_Video;
    PesAccumulator m_Audio;
    PesAccumulator m_PrivateData;
    // What each PID's packets do, derived from the two tables.
    PidRouteTable m_Routes;

    // Re-entry from the callback: the packet being parsed lies in
    // m_InputBuffer, so a nested feed is refused and a nested destroy is
    // deferred until the outer feed returns.
    bool m_bFeeding = false;
    bool m_bDestroyPending = false;
};

}  // namespace kovex
