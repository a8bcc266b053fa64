"""Presentation times unwrapped across the 33-bit wrap of the PTS.

The library gives each frame's PTS in milliseconds, PTS x 1000 / 90000
truncated, so the count restarts at 0 about every 26.5 hours. Each stream
class keeps its own count: the value chosen is the one of the candidates
(the record's time plus any number of wrap periods) nearest to the class's
previous frame, which also holds for frames that are presented out of order
(B-frames) across a wrap.
"""

from __future__ import annotations

from typing import Optional

_WRAP_TICKS = 1 << 33  # PTS units of 1/90000 s
_TICKS_PER_MS = 90


class Unwrapper:
    """Unwraps the timestamps of one stream class, in delivery order."""

    __slots__ = ("_last_ticks",)

    def __init__(self) -> None:
        self._last_ticks: Optional[int] = None

    def unwrap(self, timestamp_ms: int) -> int:
        """The continuous time of a frame whose record holds timestamp_ms.

        Exact to within 1 ms (the record's milliseconds are truncated, so a
        wrap period is not a whole number of them); the first frame keeps its
        own time, and a frame presented before it across a wrap comes out
        negative.
        """
        ticks = timestamp_ms * _TICKS_PER_MS
        if self._last_ticks is None:
            wraps = 0
        else:
            wraps = (self._last_ticks - ticks + _WRAP_TICKS // 2) // _WRAP_TICKS
        self._last_ticks = ticks + wraps * _WRAP_TICKS
        return timestamp_ms + (wraps * _WRAP_TICKS) // _TICKS_PER_MS
