// CKovexImp: the parser behind a KOVEX_HANDLE, owner of all per-parser state.
// One engine for both kinds of parser: a classic parser is an extended one
// with its options at zero that hands frames over in the classic records.
// Created and destroyed only by the exported functions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "buffer/CABuffer.h"
#include "demux/PidRouteTable.h"
#include "demux/ProgramTables.h"
#include "demux/StreamState.h"
#include "psi/PsiSections.h"
#include "kovex.h"

namespace kovex {

// What a parser was made with, resolved once at creation.
struct EngineConfig {
    uint32_t nInputCapacity = 0;
    KOVEX_FRAME_CALLBACK pfnCallback = nullptr;       // a classic parser's
    KOVEX_FRAME_CALLBACK_EX pfnCallbackEx = nullptr;  // an extended parser's
    uintptr_t dwUser = 0;
    bool bExtended = false;
    uint32_t uProgramNumber = 0;  // 0, N, or KOVEX_ALL_PROGRAMS
    bool bPerPid = false;
    bool bMoreTypes = false;
    bool bFollowTables = false;
    bool bHealth = false;
    // Options 0 and program 0: the classic reading of the tables (first
    // packet of a section, first tables for life).
    bool bClassicTables = true;
    uint32_t nMaxFrameBytes = 0;
};

EngineConfig ClassicConfig(const KOVEX_CREATE_PARAM& rParam);
// rParam's fields beyond its nSize already taken as 0.
EngineConfig ExtendedConfig(const KOVEX_CREATE_PARAM_EX& rParam);

// A program of the PAT as the extended parser follows it.
struct ProgramState {
    uint32_t program_number = 0;
    uint32_t program_map_PID = 0;
    bool bHavePmt = false;
    uint32_t version_number = 0;
    uint32_t CRC_32 = 0;
    std::vector<PmtStream> streams;
};

class CKovexImp {
public:
    explicit CKovexImp(const EngineConfig& rConfig);
    virtual ~CKovexImp();
    CKovexImp(const CKovexImp&) = delete;
    CKovexImp& operator=(const CKovexImp&) = delete;

    // Returns KOVEX_OK, KOVEX_ERR_CAPACITY or KOVEX_ERR_NO_MEMORY.
    int32_t InputStreamData(const uint8_t* pData, uint32_t nLength);
    // Delivers every frame held, drops a cut last packet (its bytes in
    // *pnDropped), and resets the parser to its state after creation.
    void Flush(uint32_t* pnDropped);
    // KOVEX_GetHealth after its argument checks.
    void GetHealth(KOVEX_HEALTH& rHealth, KOVEX_PID_HEALTH* pPids, uint32_t nPidCapacity) const;

    // Routes one 188-byte packet that begins with the sync byte. Defined
    // inline beside the intake's loop (demux/PacketRouter.cpp), its one caller.
    void ParseTsPacket(const uint8_t* pPacket);
    // A packet that is not a fast PID's next plain continuation: a fast
    // PID's continuation with an adaptation field, another PID's plain
    // continuation, else the full path.
    void ParseOther(const uint8_t* pPacket);
    // False, with nothing changed, when the packet must take the full path.
    inline bool TakeFieldContinuation(FastSlot& rSlot, const uint8_t* pPacket, bool bVideo);
    // A fast PID's next packet that starts a PES, without KOVEX_OPT_HEALTH.
    void TakePesStart(FastSlot& rSlot, const uint8_t* pPacket);
    template <bool bHealth>
    void ParseOtherPacket(const uint8_t* pPacket);
    // The full path (RoutePacket), with the fast PIDs' fast bytes in their
    // state around it: written back before, the keys made again after.
    void ProcessPacket(PidState& rPid, const uint8_t* pPacket);
    void RoutePacket(PidState& rPid, const uint8_t* pPacket);
    // The classic table path of a packet on PID 0 or a program map PID.
    void ParseTables(const uint8_t* pPacket, uint32_t uPid);
    // The extended table path: whole sections (demux/TableFollower.cpp).
    void OnTableSection(uint32_t uPid, const uint8_t* pSection, uint32_t nCount);
    // Bytes the intake skipped to find a sync byte.
    void OnBytesSkipped(uint32_t nCount);

    // Hands the frame rStream holds to the callback (demux/FrameDelivery.cpp).
    // uClassicType: the stream_type a classic record names the codec by.
    // pParsing: the PID whose packet is being parsed, if its last payload is
    // replaced right after; the release then keeps no copy of it.
    void DeliverFrame(FrameStream& rStream, uint32_t uClassicType, uint32_t uExtraFlags,
                      const PidState* pParsing = nullptr);
    // Delivers what the stream holds as flushed, then forgets the frame.
    void FlushStream(FrameStream& rStream);

    const EngineConfig m_Config;
    CABuffer m_InputBuffer;

    // Classic tables.
    std::vector<ProgramEntry> m_Programs;
    std::vector<StreamEntry> m_Streams;
    PidRouteTable m_Routes;

    // Extended tables.
    bool m_bHavePat = false;
    uint32_t m_uPatVersion = 0;
    uint32_t m_uPatCrc = 0;
    std::vector<ProgramState> m_ProgramStates;  // in PAT order
    uint32_t m_uChosenProgram = 0;  // program 0: the program whose map first yielded a stream

    // Frame streams: the three classes, or one per PID.
    FrameStream m_ClassStreams[3];
    std::vector<std::unique_ptr<FrameStream>> m_FrameStreams;  // per PID
    FrameStream* m_apClassStreams[3] = {nullptr, nullptr, nullptr};  // without KOVEX_OPT_PER_PID
    // PID states; m_apPids[pid] is &m_DropPid for a PID without one.
    std::vector<std::unique_ptr<PidState>> m_PidStates;  // in PID order; PID 0 is m_PatPid
    PidState m_DropPid;
    PidState m_PatPid;  // PID 0, never freed
    // The last video PID (m_Hot) and the last audio or data PID (m_Warm)
    // that the full path let take the fast path. With the position and the
    // destroy flag, what the intake's loop and the PES starts read for every
    // packet, side by side.
    FastSlot m_Hot{&m_DropPid};
    FastSlot m_Warm{&m_DropPid};
    // Position in the stream, counted by every packet with KOVEX_OPT_HEALTH,
    // else by those of the full path only: enough to order frames by their
    // first packets, which always take it.
    uint64_t m_llPacketIndex = 0;
    // Re-entry from the callback: the packet being parsed lies in
    // m_InputBuffer, so a nested feed or flush is refused and a nested
    // destroy is deferred until the outer call returns.
    bool m_bFeeding = false;
    bool m_bDestroyPending = false;
    PidState* m_apPids[8192];

    // Health totals, and the clock that gives a packet its time: the last
    // PCR seen and the ticks per packet between the last two of its PID.
    uint64_t m_llBytesSkipped = 0;
    uint64_t m_llSyncLosses = 0;
    bool m_bHaveClock = false;
    uint32_t m_uClockPid = 0;
    uint64_t m_llClockPcr = 0;
    uint64_t m_llClockPacket = 0;
    uint64_t m_llClockTicks = 0;    // ticks over m_llClockPackets packets
    uint64_t m_llClockPackets = 0;
    uint64_t m_llClockOffset = 0;   // keeps the time running across PCR wraps and discontinuities


    // Demux helpers (demux/*.cpp).
    void ResetState();
    // With KOVEX_OPT_HEALTH: what the full path would count of a packet the fast path took.
    void CountFastPacket(PidState& rPid) {
        ++m_llPacketIndex;
        ++rPid.m_Health.llPackets;
    }
    void WriteBackFastPids() {
        WriteBack(m_Hot);
        WriteBack(m_Warm);
    }
    PidState& StateOf(uint32_t uPid);
    FrameStream& NewFrameStream(int32_t nClass);
    // Calls f(FrameStream&) for every frame stream.
    template <typename F>
    void ForEachStream(F&& f) {
        if (!m_Config.bPerPid) {
            for (FrameStream& rStream : m_ClassStreams) f(rStream);
        }
        for (const std::unique_ptr<FrameStream>& rpStream : m_FrameStreams) f(*rpStream);
    }
    // All or nothing: false, with no route changed, when memory ran out.
    bool SyncClassicRoutes();
    void RebuildRoutes();
    void StreamPacket(PidState& rPid, const uint8_t* pPacket, bool bPesStart, bool bGap, bool bError);
    void SectionPacket(PidState& rPid, const uint8_t* pPayload, uint32_t nCount, bool bUnitStart, bool bLost);
    void OnStreamSection(PidState& rPid, const uint8_t* pSection, uint32_t nCount);
    void NotePcr(PidState& rPid, uint64_t llPcr, bool bDiscontinuity);
    uint64_t PacketTime() const;
    void ReleaseFront(FrameStream& rStream, uint32_t nCount, const PidState* pParsing = nullptr);
    // Without KOVEX_OPT_FOLLOW_TABLES: whether every table uPid carries is applied already.
    bool TableAlreadyTaken(uint32_t uPid) const;
    void ApplyPat(const PatTable& rTable);
    void ApplyPmt(ProgramState& rProgram, const PmtTable& rTable);
};

}  // namespace kovex
