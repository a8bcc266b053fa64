#include "Progress.h"

#include <cstdio>

namespace kovexdump {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr int kBarWidth = 30;

}  // namespace

CProgress::CProgress(bool bEnabled, uint64_t nTotalBytes)
    : m_bEnabled(bEnabled && nTotalBytes > 0),
      m_nTotal(nTotalBytes),
      m_Start(std::chrono::steady_clock::now()),
      m_LastDraw(m_Start) {}

CProgress::~CProgress() { Finish(); }

void CProgress::Update(uint64_t nBytesRead) {
    if (!m_bEnabled) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - m_LastDraw < kRedrawInterval) return;
    m_LastDraw = now;
    Draw(nBytesRead);
}

void CProgress::Draw(uint64_t nBytesRead) {
    // A file that grows while it is read can pass its starting size.
    const uint64_t nDone = nBytesRead < m_nTotal ? nBytesRead : m_nTotal;
    const double dFraction = static_cast<double>(nDone) / static_cast<double>(m_nTotal);
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_Start).count();
    const double dRate = dSeconds > 0 ? static_cast<double>(nBytesRead) / 1e6 / dSeconds : 0.0;
    char bar[kBarWidth + 1];
    const int nFilled = static_cast<int>(dFraction * kBarWidth);
    for (int i = 0; i < kBarWidth; ++i) bar[i] = i < nFilled ? '#' : '-';
    bar[kBarWidth] = '\0';
    const int nWidth =
        std::fprintf(stderr, "\r[%s] %3d%%  %.1f / %.1f MB  %.1f MB/s ", bar, static_cast<int>(dFraction * 100),
                     static_cast<double>(nBytesRead) / 1e6, static_cast<double>(m_nTotal) / 1e6, dRate);
    if (nWidth > m_nWidth) m_nWidth = nWidth;
    std::fflush(stderr);
    m_bDrawn = true;
}

void CProgress::Finish() {
    if (!m_bDrawn) return;
    // Blank the line, so that what follows on the terminal starts clean;
    // spaces, not an escape sequence, which older Windows consoles print.
    std::fprintf(stderr, "\r%*s\r", m_nWidth, "");
    std::fflush(stderr);
    m_bDrawn = false;
}

}  // namespace kovexdump
