#include "PacketSize.h"

#include <cstring>
#include <utility>

namespace kovexdump {
namespace {

constexpr size_t kPlainSize = 188;

constexpr uint8_t kSync = 0x47;

bool IsRunAt(const uint8_t* pBytes, size_t nCount, size_t nPos, uint32_t nSize) {
    const size_t nSync = nPos + SyncOffset(nSize);
    if (nSync + (kRunSyncBytes - 1) * nSize >= nCount) return false;
    for (size_t i = 0; i < kRunSyncBytes; ++i) {
        if (pBytes[nSync + i * nSize] != kSync) return false;
    }
    return true;
}

}  // namespace

RunSearch FindRun(const uint8_t* pBytes, size_t nCount, bool bAtEnd) {
    RunSearch search;
    // Before the end, only positions where every size fits are tested, so that
    // the first run found does not depend on how the input was cut.
    const size_t nLimit = bAtEnd ? nCount : nCount >= kRunSpan ? nCount - kRunSpan + 1 : 0;
    for (size_t nPos = 0; nPos < nLimit; ++nPos) {
        for (const uint32_t nSize : kPacketSizes) {
            if (IsRunAt(pBytes, nCount, nPos, nSize)) {
                search.nSize = nSize;
                search.nStart = nPos;
                search.nTested = nPos;
                return search;
            }
        }
    }
    search.nTested = nLimit;
    return search;
}

uint32_t WholeInputPacketSize(const uint8_t* pBytes, size_t nCount) {
    for (const uint32_t nSize : kPacketSizes) {
        const size_t nSyncOffset = SyncOffset(nSize);
        if (nCount < nSize) continue;  // not one whole packet
        bool bAll = true;
        for (size_t nSync = nSyncOffset; nSync < nCount; nSync += nSize) {
            if (pBytes[nSync] != kSync) {
                bAll = false;
                break;
            }
        }
        if (bAll) return nSize;
    }
    return 0;
}

CPacketUnwrap::CPacketUnwrap(uint32_t nSize) : m_nSize(nSize), m_nSyncOffset(SyncOffset(nSize)) {}

void CPacketUnwrap::Push(const uint8_t* pBytes, size_t nCount, std::vector<uint8_t>& rOut) {
    m_Held.insert(m_Held.end(), pBytes, pBytes + nCount);
    Take(rOut, false);
}

void CPacketUnwrap::Finish(std::vector<uint8_t>& rOut) { Take(rOut, true); }

void CPacketUnwrap::Take(std::vector<uint8_t>& rOut, bool bAtEnd) {
    const size_t nHeld = m_Held.size();
    size_t nPos = 0;
    while (nPos < nHeld) {
        const size_t nLeft = nHeld - nPos;
        if (nLeft <= m_nSyncOffset) break;
        const size_t nSync = nPos + m_nSyncOffset;
        bool bPacket = m_Held[nSync] == kSync;
        if (bPacket && !m_bInStep) {
            // After lost sync a sync byte starts a packet only if the next
            // packet starts in step too: time codes and payloads hold 0x47 as well.
            if (nSync + m_nSize < nHeld) {
                bPacket = m_Held[nSync + m_nSize] == kSync;
            } else if (!bAtEnd) {
                break;  // the bytes that decide have not arrived
            }
        }
        if (bPacket) {
            if (nLeft >= m_nSize) {
                rOut.insert(rOut.end(), m_Held.begin() + static_cast<std::ptrdiff_t>(nSync),
                            m_Held.begin() + static_cast<std::ptrdiff_t>(nSync + kPlainSize));
                nPos += m_nSize;
                m_bInStep = true;
                continue;
            }
            if (!bAtEnd) break;
            // The last packet: whole without its parity bytes, or cut short.
            const size_t nTake = nHeld - nSync < kPlainSize ? nHeld - nSync : kPlainSize;
            rOut.insert(rOut.end(), m_Held.begin() + static_cast<std::ptrdiff_t>(nSync),
                        m_Held.begin() + static_cast<std::ptrdiff_t>(nSync + nTake));
            nPos = nHeld;  // what is left are its parity bytes
            break;
        }
        // Lost sync: go on at the next sync byte, keeping the time code before it.
        m_bInStep = false;
        const void* pFound = std::memchr(m_Held.data() + nSync + 1, kSync, nHeld - nSync - 1);
        if (pFound == nullptr) {
            const size_t nKeep = bAtEnd ? 0 : m_nSyncOffset;
            m_nSkipped += nLeft - nKeep;
            nPos = nHeld - nKeep;
            break;
        }
        const size_t nNext = static_cast<size_t>(static_cast<const uint8_t*>(pFound) - m_Held.data()) - m_nSyncOffset;
        m_nSkipped += nNext - nPos;
        nPos = nNext;
    }
    if (bAtEnd && nPos < nHeld) {
        m_nSkipped += nHeld - nPos;
        nPos = nHeld;
    }
    m_Held.erase(m_Held.begin(), m_Held.begin() + static_cast<std::ptrdiff_t>(nPos));
}

CInputFraming::CInputFraming(RawReader read) : m_Read(std::move(read)) {}

int64_t CInputFraming::Read(uint8_t* pOut, size_t nMax) {
    for (;;) {
        if (m_nQueuePos < m_Queue.size()) {
            const size_t nLeft = m_Queue.size() - m_nQueuePos;
            const size_t n = nLeft < nMax ? nLeft : nMax;
            std::memcpy(pOut, m_Queue.data() + m_nQueuePos, n);
            m_nQueuePos += n;
            if (m_nQueuePos == m_Queue.size()) {
                m_Queue.clear();
                m_nQueuePos = 0;
            }
            return static_cast<int64_t>(n);
        }
        if (m_bEnd || nMax == 0) return 0;
        if (m_eState == State::Passing) {
            // Plain packets go on exactly as read.
            const int64_t n = m_Read(pOut, nMax);
            if (n < 0) return -1;
            if (n == 0) m_bEnd = true;
            m_nRawBytes += static_cast<uint64_t>(n);
            return n;
        }
        m_Scratch.resize(nMax);
        const int64_t n = m_Read(m_Scratch.data(), nMax);
        if (n < 0) return -1;
        m_nRawBytes += static_cast<uint64_t>(n);
        const size_t nRead = static_cast<size_t>(n);
        if (m_eState == State::Unwrapping) {
            if (nRead == 0) {
                m_Unwrap.Finish(m_Queue);
                m_bEnd = true;
            } else {
                m_Unwrap.Push(m_Scratch.data(), nRead, m_Queue);
            }
            continue;
        }
        m_Pending.insert(m_Pending.end(), m_Scratch.begin(), m_Scratch.begin() + static_cast<std::ptrdiff_t>(nRead));
        Detect(nRead == 0);
        if (nRead == 0) m_bEnd = true;
    }
}

void CInputFraming::Detect(bool bAtEnd) {
    const RunSearch search = FindRun(m_Pending.data(), m_Pending.size(), bAtEnd);
    uint32_t nSize = search.nSize;
    size_t nStart = search.nStart;
    if (nSize == 0 && bAtEnd && !m_bReleased) {
        nSize = WholeInputPacketSize(m_Pending.data(), m_Pending.size());
        nStart = 0;
    }
    const auto itStart = m_Pending.begin() + static_cast<std::ptrdiff_t>(nStart);
    if (nSize != 0) {
        m_bFound = true;
        m_nPacketSize = nSize;
        // Bytes before the run go on as they are: they hold no run, but the
        // parser may still find a packet among them.
        m_Queue.insert(m_Queue.end(), m_Pending.begin(), itStart);
        if (nSize == kPlainSize) {
            m_Queue.insert(m_Queue.end(), itStart, m_Pending.end());
            m_eState = State::Passing;
        } else {
            m_Unwrap = CPacketUnwrap(nSize);
            m_Unwrap.Push(m_Pending.data() + nStart, m_Pending.size() - nStart, m_Queue);
            if (bAtEnd) m_Unwrap.Finish(m_Queue);
            m_eState = State::Unwrapping;
        }
        m_Pending.clear();
        return;
    }
    if (bAtEnd) {
        m_Queue.insert(m_Queue.end(), m_Pending.begin(), m_Pending.end());
        m_Pending.clear();
        m_eState = State::Passing;
        return;
    }
    // Positions already tested can start no run: pass their bytes on.
    if (search.nTested > 0) {
        const auto itTested = m_Pending.begin() + static_cast<std::ptrdiff_t>(search.nTested);
        m_Queue.insert(m_Queue.end(), m_Pending.begin(), itTested);
        m_Pending.erase(m_Pending.begin(), itTested);
        m_bReleased = true;
    }
}

}  // namespace kovexdump
