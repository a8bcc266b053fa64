"""The frame that kovex.Demuxer hands to its callback."""

from __future__ import annotations

from typing import Any, Optional, Tuple

STREAM_CLASSES = ("video", "audio", "data")


class Frame:
    """One elementary-stream frame: the payload of one PES packet.

    All frames carry ``stream_class`` ("video", "audio" or "data"), ``data``
    (the frame's bytes, a copy), ``timestamp_ms`` (presentation time in
    milliseconds, as the library gives it: it restarts at 0 when the 33-bit
    PTS wraps), ``continuous_timestamp_ms`` (the same time unwrapped across
    that wrap, per stream class, to within 1 ms) and ``from_finish`` (True
    when Demuxer.finish() delivered it).

    Video frames add ``codec`` ("H.264" or "MPEG-4"), ``width`` and
    ``height`` (pixels, 0 when the frame holds no sequence header),
    ``frame_rate`` (frames per second, 25 when unknown) and ``size_unknown``.
    Audio frames add ``sample_rate`` (Hz), ``channels``, ``layer_flag`` (True
    for Layer II) and ``bits_per_sample``. Fields of another class are None.
    """

    __slots__ = ("stream_class", "data", "timestamp_ms", "continuous_timestamp_ms", "from_finish",
                 "codec", "width", "height", "frame_rate", "size_unknown",
                 "sample_rate", "channels", "layer_flag", "bits_per_sample")

    stream_class: str
    data: bytes
    timestamp_ms: int
    continuous_timestamp_ms: int
    from_finish: bool
    codec: Optional[str]
    width: Optional[int]
    height: Optional[int]
    frame_rate: Optional[int]
    size_unknown: Optional[bool]
    sample_rate: Optional[int]
    channels: Optional[int]
    layer_flag: Optional[bool]
    bits_per_sample: Optional[int]

    def __init__(self, stream_class: str, data: bytes, timestamp_ms: int,
                 continuous_timestamp_ms: int, from_finish: bool = False, *,
                 codec: Optional[str] = None, width: Optional[int] = None,
                 height: Optional[int] = None, frame_rate: Optional[int] = None,
                 size_unknown: Optional[bool] = None, sample_rate: Optional[int] = None,
                 channels: Optional[int] = None, layer_flag: Optional[bool] = None,
                 bits_per_sample: Optional[int] = None) -> None:
        self.stream_class = stream_class
        self.data = data
        self.timestamp_ms = timestamp_ms
        self.continuous_timestamp_ms = continuous_timestamp_ms
        self.from_finish = from_finish
        self.codec = codec
        self.width = width
        self.height = height
        self.frame_rate = frame_rate
        self.size_unknown = size_unknown
        self.sample_rate = sample_rate
        self.channels = channels
        self.layer_flag = layer_flag
        self.bits_per_sample = bits_per_sample

    def _fields(self) -> Tuple[Any, ...]:
        return tuple(getattr(self, name) for name in self.__slots__)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Frame):
            return NotImplemented
        return self._fields() == other._fields()

    __hash__ = None  # type: ignore[assignment]

    def __repr__(self) -> str:
        shown = ["%s=%r" % (name, getattr(self, name)) for name in self.__slots__
                 if name != "data" and getattr(self, name) is not None]
        shown.insert(1, "data=<%d bytes>" % len(self.data))
        return "Frame(%s)" % ", ".join(shown)
