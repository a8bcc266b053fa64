"""Ending a stream through the public API alone.

The library holds the last frame of each stream class until the next PES of
that class begins. To obtain those frames, a host feeds only whole packets
(an incomplete last packet would be completed by the first end packet and the
mix added to a frame) and then one packet per PID seen that starts an empty
PES. PacketScan finds the packets as the library's intake does (first 0x47,
take 188 bytes, search again behind them), so it knows where the last whole
packet ends and which PIDs to end.
"""

from __future__ import annotations

import sys
from typing import Dict, List

PACKET_SIZE = 188
SYNC = b"\x47"
PAT_PID = 0x0000
NULL_PID = 0x1FFF
_RUN_LIMIT = 1024  # packets looked at per slice
_COUNT_BATCH = 1024  # packets whose headers are counted at once

# payload_unit_start_indicator and the PID's top five bits of header byte 1.
_START_AND_PID_HIGH = bytes(b & 0x5F for b in range(256))
# Where the high byte of a native 16-bit word lies.
_HIGH = 1 if sys.byteorder == "little" else 0

# An empty PES header: packet_start_code_prefix, stream_id, PES_packet_length
# 0, flags '10' with nothing set, PTS_DTS_flags 0, PES_header_data_length 0.
# Without a PTS the delivered frame keeps the time of the PES it began with.
_EMPTY_PES_HEADER = bytes([0x00, 0x00, 0x01, 0xE0, 0x00, 0x00, 0x80, 0x00, 0x00])
# The adaptation field fills the packet up to the PES header: no payload byte.
_ADAPTATION_FIELD_LENGTH = PACKET_SIZE - 4 - 1 - len(_EMPTY_PES_HEADER)


def end_packet(pid: int) -> bytes:
    """The packet that ends the frame held for pid's class (pid 0 to 0x1FFF)."""
    # sync_byte; payload_unit_start_indicator 1 and the PID's top five bits;
    # the PID's low byte; adaptation_field_control 3, continuity_counter 0;
    # adaptation_field_length, flags 0, stuffing.
    header = bytes([0x47, 0x40 | ((pid >> 8) & 0x1F), pid & 0xFF, 0x30,
                    _ADAPTATION_FIELD_LENGTH, 0x00])
    return header + b"\xff" * (_ADAPTATION_FIELD_LENGTH - 1) + _EMPTY_PES_HEADER


def _last_place(keys: bytearray, key: int) -> int:
    """Index of the last 16-bit key equal to key in keys."""
    pattern = key.to_bytes(2, sys.byteorder)
    end = len(keys)
    while True:
        pos = keys.rfind(pattern, 0, end)
        if pos % 2 == 0:
            return pos // 2
        end = pos + 1  # found across two keys: look before it


class PacketScan:
    """Finds transport packets in a byte stream given in pieces of any size."""

    __slots__ = ("_counted", "_last_start", "_header1", "_header2", "_pending")

    def __init__(self) -> None:
        self._counted = 0  # packets whose headers are in _last_start
        # by PID seen: number (from 1) of the latest packet that started a
        # PES, 0 for none
        self._last_start: Dict[int, int] = {}
        # Header bytes 1 and 2 of the packets found since, gathered so that
        # small pieces do not each pay for the count.
        self._header1: List[bytes] = []
        self._header2: List[bytes] = []
        self._pending = 0

    def scan(self, data: bytes, start: int = 0) -> int:
        """Scans data[start:], which continues the bytes scanned before.

        Returns where the whole packets end: the bytes from there on (1 to
        187, beginning with 0x47) are an incomplete packet, to be scanned
        again with the bytes that follow them. Bytes without 0x47 between
        packets count as scanned.
        """
        end = len(data)
        off = start
        find = data.find
        while True:
            pos = find(SYNC, off)
            if pos < 0:
                return end
            if end - pos < PACKET_SIZE:
                return pos
            # Packets in step from pos: every 188th byte a sync byte. The
            # library takes each of them, so one slice covers a run. The
            # slice is bounded, so that input full of false sync bytes costs
            # time in proportion to its length.
            fits = min((end - pos) // PACKET_SIZE, _RUN_LIMIT)
            syncs = data[pos:pos + fits * PACKET_SIZE:PACKET_SIZE]
            run = fits - len(syncs.lstrip(SYNC))
            off = pos + run * PACKET_SIZE
            self._note(data[pos + 1:off:PACKET_SIZE], data[pos + 2:off:PACKET_SIZE])

    def _note(self, header1: bytes, header2: bytes) -> None:
        self._header1.append(header1)
        self._header2.append(header2)
        self._pending += len(header1)
        if self._pending >= _COUNT_BATCH:
            self._count()

    def _count(self) -> None:
        # Header bytes 1 and 2: transport_error_indicator 1,
        # payload_unit_start_indicator 1, transport_priority 1, PID 13.
        # Each packet's start flag and PID become one 16-bit key, so that the
        # distinct keys and their last places are found without a loop over
        # the packets.
        keys = bytearray(2 * self._pending)
        keys[_HIGH::2] = b"".join(self._header1).translate(_START_AND_PID_HIGH)
        keys[1 - _HIGH::2] = b"".join(self._header2)
        last_start = self._last_start
        for key in set(memoryview(keys).cast("H")):
            pid = key & 0x1FFF
            if key & 0x4000:
                last_start[pid] = self._counted + 1 + _last_place(keys, key)
            else:
                last_start.setdefault(pid, 0)
        self._counted += self._pending
        self._pending = 0
        del self._header1[:], self._header2[:]

    def end_order(self) -> List[int]:
        """The PIDs to end, 0 and 0x1FFF excepted: latest PES start first,
        PIDs that never started one last, ascending. Where a class has several
        PIDs, its record is then ended on the PID its held frame began on, so
        the frame keeps its codec."""
        if self._pending:
            self._count()
        last_start = self._last_start
        pids = [pid for pid in last_start if pid not in (PAT_PID, NULL_PID)]
        return sorted(pids, key=lambda pid: (-last_start[pid], pid))
