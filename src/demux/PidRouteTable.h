// The routing decision for every PID, kept in a table indexed by PID so that
// a packet is routed with one load. Derived from the program and stream
// tables each time one of them is fixed; gives exactly what a walk over
// those tables would give.
#pragma once

#include <cstdint>
#include <vector>

#include "demux/ProgramTables.h"

namespace kovex {

constexpr uint32_t kPidCount = 8192;

enum PidRoute : uint8_t {
    kRouteDrop = 0,
    kRoutePat,          // PID 0 while the program table is empty
    kRoutePmt,          // a program_map_PID while the stream table is empty
    kRouteH264,         // stream_type 0x1B
    kRouteMpeg4Visual,  // stream_type 0x10
    kRouteAudio,        // stream_type 0x03
    kRouteData,         // stream_type 0x80 to 0xFF
};

// The route of a stream-table row by its stream_type.
PidRoute RouteOfStreamType(uint32_t stream_type);

struct PidRouteTable {
    // Both tables empty: only PID 0 is read, as a program association table.
    PidRouteTable();

    // Called once the program table holds rows (it never changes after):
    // PID 0 is dropped, and each program_map_PID other than 0 is read as a
    // program map table.
    void SetPrograms(const std::vector<ProgramEntry>& rPrograms);
    // Called once the stream table holds rows (it never changes after): the
    // program map PIDs are dropped, and each elementary_PID other than 0 takes
    // the route of the first row that names it.
    void SetStreams(const std::vector<StreamEntry>& rStreams);

    uint8_t m_routes[kPidCount];
};

}  // namespace kovex
