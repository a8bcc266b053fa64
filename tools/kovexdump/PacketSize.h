// Tells a transport stream from other bytes and finds its packet size: plain
// 188-byte packets, 192-byte packets (a 4-byte time code before each, as on
// Blu-ray discs: M2TS) or 204-byte packets (16 parity bytes after each). Also
// takes the 188-byte packets out of 192- and 204-byte ones. Used by kovexdump's
// input; reads only the bytes it is given.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace kovexdump {

constexpr uint32_t kPacketSizes[] = {188, 192, 204};
// A run: this many sync bytes in a row, one packet size apart. Five make a
// false run in random bytes unlikely (about 1 in 10^10 per position and size).
constexpr size_t kRunSyncBytes = 5;
// The bytes a run can span: the largest packet size times four, plus one.
constexpr size_t kRunSpan = (kRunSyncBytes - 1) * 204 + 1;

// Where the sync byte stands in a packet of nSize bytes: behind the time code
// in a 192-byte packet, first otherwise.
constexpr size_t SyncOffset(uint32_t nSize) { return nSize == 192 ? 4 : 0; }

struct RunSearch {
    uint32_t nSize = 0;  // 0: no run found
    size_t nStart = 0;   // where the first packet of the run begins (its time code for 192)
    size_t nTested = 0;  // positions below this hold no run of any size
};

// The first run among the nCount bytes, trying the sizes at each position in
// the order of kPacketSizes. Unless bAtEnd (no more bytes follow), only the
// positions where a run of every size fits are tested; nTested says how far
// the search got.
RunSearch FindRun(const uint8_t* pBytes, size_t nCount, bool bAtEnd);

// The packet size of input too short for a run that is nothing but packets of
// one size from its first byte, the last possibly cut short, with at least one
// whole packet: a stream cut down to a few packets. 0 when there is none.
uint32_t WholeInputPacketSize(const uint8_t* pBytes, size_t nCount);

// Takes the 188-byte packets out of a stream of 192- or 204-byte packets. A
// unit without its sync byte is skipped, and counted, up to the next sync byte
// that a second one follows a packet later.
class CPacketUnwrap {
public:
    explicit CPacketUnwrap(uint32_t nSize);

    // Appends the 188-byte packets completed by the nCount bytes at pBytes to
    // rOut; the bytes of an incomplete packet wait for the next call.
    void Push(const uint8_t* pBytes, size_t nCount, std::vector<uint8_t>& rOut);
    // The end of the input: an incomplete last packet goes to rOut as it is,
    // from its sync byte on (a reader of 188-byte packets sees a cut packet).
    void Finish(std::vector<uint8_t>& rOut);

    // Bytes that belonged to no packet (besides time codes and parity bytes).
    uint64_t BytesSkipped() const { return m_nSkipped; }

private:
    void Take(std::vector<uint8_t>& rOut, bool bAtEnd);

    uint32_t m_nSize;
    size_t m_nSyncOffset;
    std::vector<uint8_t> m_Held;
    uint64_t m_nSkipped = 0;
    bool m_bInStep = true;  // the last packet taken was where the one before it said
};

// kovexdump's input as the parser is to see it. Until the first run the bytes
// are held back (no more than a run's span and one read), then passed on as
// they are; from the run on, plain packets pass exactly as read, and 192- and
// 204-byte packets are unwrapped.
class CInputFraming {
public:
    // Reads raw input: the count read, 0 at the end, -1 on an error.
    using RawReader = std::function<int64_t(uint8_t*, size_t)>;
    explicit CInputFraming(RawReader read);

    // Up to nMax bytes for the parser; 0 at the end, -1 when the raw read failed.
    int64_t Read(uint8_t* pOut, size_t nMax);

    // A run was found, or the whole input is packets of one size.
    bool FoundPackets() const { return m_bFound; }
    uint32_t PacketSize() const { return m_nPacketSize; }
    uint64_t RawBytes() const { return m_nRawBytes; }
    // Bytes outside packets that unwrapping dropped.
    uint64_t BytesSkipped() const { return m_Unwrap.BytesSkipped(); }

private:
    enum class State { Detecting, Passing, Unwrapping };
    void Detect(bool bAtEnd);

    RawReader m_Read;
    State m_eState = State::Detecting;
    bool m_bEnd = false;
    bool m_bFound = false;
    bool m_bReleased = false;  // bytes were passed on before a run was found
    uint32_t m_nPacketSize = 188;
    uint64_t m_nRawBytes = 0;
    std::vector<uint8_t> m_Pending;  // while detecting
    std::vector<uint8_t> m_Queue;    // ready for the parser, from m_nQueuePos
    size_t m_nQueuePos = 0;
    std::vector<uint8_t> m_Scratch;
    CPacketUnwrap m_Unwrap{192};
};

}  // namespace kovexdump
