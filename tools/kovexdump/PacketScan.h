// Finds transport packets in the bytes kovexdump reads, the way the library's
// intake does (first 0x47, take 188 bytes, go on behind them), for the counts
// of the summary. Reads only the bytes it is given; keeps no bytes itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kovexdump {

constexpr size_t kPacketSize = 188;
constexpr uint8_t kSyncByte = 0x47;
constexpr uint16_t kPidCount = 0x2000;

class CPacketScan {
public:
    CPacketScan();

    // Scans the nCount bytes at pBytes, which continue the bytes of the
    // previous call after the prefix that call returned. Returns the length of
    // the prefix that holds no incomplete packet: the rest (1 to 187 bytes
    // from a sync byte) must be offered again, with the bytes that follow it.
    size_t Scan(const uint8_t* pBytes, size_t nCount);

    uint64_t Packets() const { return m_nPackets; }
    uint64_t BytesOutsidePackets() const { return m_nOutside; }
    unsigned PidsSeen() const;

    // Called with every packet found, in stream order.
    void SetPacketObserver(void (*pfnObserve)(void*, const uint8_t*), void* pContext) {
        m_pfnObserve = pfnObserve;
        m_pObserveContext = pContext;
    }

private:
    uint64_t m_nPackets = 0;
    uint64_t m_nOutside = 0;
    std::vector<uint8_t> m_Seen;  // by PID
    void (*m_pfnObserve)(void*, const uint8_t*) = nullptr;
    void* m_pObserveContext = nullptr;
};

}  // namespace kovexdump
