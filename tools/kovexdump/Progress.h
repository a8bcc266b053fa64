// The progress bar on standard error while a regular file is read: percentage,
// bytes and MB/s, redrawn at most ten times a second and wiped at the end.
// Draws nothing unless enabled (the caller checks for a terminal).
#pragma once

#include <chrono>
#include <cstdint>

namespace kovexdump {

class CProgress {
public:
    CProgress(bool bEnabled, uint64_t nTotalBytes);
    ~CProgress();
    CProgress(const CProgress&) = delete;
    CProgress& operator=(const CProgress&) = delete;

    void Update(uint64_t nBytesRead);
    void Finish();

private:
    void Draw(uint64_t nBytesRead);

    bool m_bEnabled;
    bool m_bDrawn = false;
    int m_nWidth = 0;  // the widest line drawn, in characters
    uint64_t m_nTotal;
    std::chrono::steady_clock::time_point m_Start;
    std::chrono::steady_clock::time_point m_LastDraw;
};

}  // namespace kovexdump
