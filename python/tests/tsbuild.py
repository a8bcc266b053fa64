"""Builds small transport streams for the tests: PAT, PMT and PES packets."""

from typing import Iterable, List, Optional, Tuple

PACKET_SIZE = 188
PMT_PID = 0x1000


def mpeg_crc32(data: bytes) -> int:
    """CRC_32 of the PSI sections: polynomial 0x04C11DB7, MSB first, no final XOR."""
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def packets(pid: int, payload: bytes, counter: int = 0) -> bytes:
    """payload split over packets of pid, the first with
    payload_unit_start_indicator; the last one filled up by adaptation-field
    stuffing."""
    out = bytearray()
    first = True
    while True:
        piece = payload[:184]
        payload = payload[184:]
        header = bytes([0x47, (0x40 if first else 0) | (pid >> 8), pid & 0xFF])
        if len(piece) == 184:
            out += header + bytes([0x10 | (counter & 15)]) + piece
        else:
            stuffing = 183 - len(piece)  # adaptation_field_length
            field = bytes([stuffing]) + (bytes([0x00]) + b"\xff" * (stuffing - 1) if stuffing else b"")
            out += header + bytes([0x30 | (counter & 15)]) + field + piece
        counter += 1
        first = False
        if not payload:
            return bytes(out)


def _section(table_id: int, id_field: int, body: bytes) -> bytes:
    length = 5 + len(body) + 4  # after section_length: id, version, numbers, body, CRC
    head = bytes([table_id, 0xB0 | (length >> 8), length & 0xFF, id_field >> 8, id_field & 0xFF,
                  0xC1, 0x00, 0x00])
    section = head + body
    return section + mpeg_crc32(section).to_bytes(4, "big")


def pat(pmt_pid: int = PMT_PID) -> bytes:
    body = bytes([0x00, 0x01, 0xE0 | (pmt_pid >> 8), pmt_pid & 0xFF])
    return packets(0, b"\x00" + _section(0x00, 1, body))


def pmt(streams: Iterable[Tuple[int, int]], pmt_pid: int = PMT_PID) -> bytes:
    """streams: (stream_type, elementary_PID) rows."""
    streams = list(streams)
    pcr_pid = streams[0][1]
    body = bytearray([0xE0 | (pcr_pid >> 8), pcr_pid & 0xFF, 0xF0, 0x00])
    for stream_type, pid in streams:
        body += bytes([stream_type, 0xE0 | (pid >> 8), pid & 0xFF, 0xF0, 0x00])
    return packets(pmt_pid, b"\x00" + _section(0x02, 1, bytes(body)))


def pes(pid: int, pts: Optional[int], payload: bytes, stream_id: int = 0xE0, counter: int = 0) -> bytes:
    """One PES packet (PES_packet_length 0) with a PTS (33 bits) or none."""
    if pts is None:
        header = bytes([0, 0, 1, stream_id, 0, 0, 0x80, 0x00, 0x00])
    else:
        pts &= (1 << 33) - 1
        # '0010', PTS[32..30], marker; PTS[29..15], marker; PTS[14..0], marker
        stamp = bytes([0x21 | ((pts >> 29) & 0x0E), (pts >> 22) & 0xFF, 0x01 | ((pts >> 14) & 0xFE),
                       (pts >> 7) & 0xFF, 0x01 | ((pts << 1) & 0xFE)])
        header = bytes([0, 0, 1, stream_id, 0, 0, 0x80, 0x80, 0x05]) + stamp
    return packets(pid, header + payload, counter)


def stream(streams: List[Tuple[int, int]], pes_list: Iterable[Tuple[int, Optional[int], bytes]]) -> bytes:
    """PAT, PMT, then the PES packets (pid, pts, payload) in order. Continuity
    counters restart with each PES: the library does not check them."""
    out = bytearray(pat() + pmt(streams))
    for pid, pts, payload in pes_list:
        out += pes(pid, pts, payload)
    return bytes(out)
