#include "demux/PidRouteTable.h"

#include <cstring>

namespace kovex {

namespace {
constexpr uint32_t kPatPid = 0;
}  // namespace

PidRoute RouteOfStreamType(uint32_t stream_type) {
    if (stream_type == 0x1B) return kRouteH264;
    if (stream_type == 0x10) return kRouteMpeg4Visual;
    if (stream_type == 0x03) return kRouteAudio;
    if (stream_type >= 0x80) return kRouteData;
    return kRouteDrop;
}

PidRouteTable::PidRouteTable() {
    std::memset(m_routes, kRouteDrop, sizeof m_routes);
    m_routes[kPatPid] = kRoutePat;
}

void PidRouteTable::SetPrograms(const std::vector<ProgramEntry>& rPrograms) {
    m_routes[kPatPid] = kRouteDrop;
    for (const ProgramEntry& rProgram : rPrograms) {
        const uint32_t uPid = rProgram.program_map_PID();
        if (uPid != kPatPid) m_routes[uPid] = kRoutePmt;
    }
}

void PidRouteTable::SetStreams(const std::vector<StreamEntry>& rStreams) {
    for (uint8_t& rRoute : m_routes) {
        if (rRoute == kRoutePmt) rRoute = kRouteDrop;
    }
    // From the last row to the first, so that the first row naming a PID is
    // the one that stays, as with a search that stops at the first match.
    for (auto it = rStreams.rbegin(); it != rStreams.rend(); ++it) {
        const uint32_t uPid = it->elementary_PID();
        if (uPid != kPatPid) m_routes[uPid] = RouteOfStreamType(it->stream_type());
    }
}

}  // namespace kovex
