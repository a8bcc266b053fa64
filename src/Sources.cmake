# The library's sources outside src/video (explicit list, no globbing).
set(KOVEX_SOURCES
  src/api/KovexApi.cpp
  src/api/KovexImp.cpp
  src/buffer/CABuffer.cpp
  src/demux/Intake.cpp
  src/demux/MpegAudioHeader.cpp
  src/demux/PacketRouter.cpp
  src/demux/PesAccumulator.cpp
  src/demux/PidRouteTable.cpp
  src/demux/ProgramTables.cpp
)
list(TRANSFORM KOVEX_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/../)
