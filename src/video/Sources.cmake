# The video-parameter sources (explicit list, no globbing).
set(KOVEX_VIDEO_SOURCES
  ExpGolombReader.cpp
  H264SpsInspector.cpp
  Mpeg4VolInspector.cpp
  StartCodeScan.cpp
  VideoParameterProbe.cpp
  WordBitReader.cpp
)
list(TRANSFORM KOVEX_VIDEO_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
