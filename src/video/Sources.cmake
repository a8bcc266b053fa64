# The video-parameter sources (explicit list, no globbing).
set(KOVEX_VIDEO_SOURCES
  ExpGolombReader.cpp
  H264Sps.cpp
  Mpeg4Vol.cpp
  StartCodeScan.cpp
  VideoParameterProbe.cpp
  WordBitReader.cpp
)
list(TRANSFORM KOVEX_VIDEO_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
