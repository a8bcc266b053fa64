"""The end-of-stream recipe's parts: the packet scan that mirrors the
library's intake, the PID order, and the end packet's bytes."""

import pytest

from kovex._endofstream import PacketScan, end_packet


def packet(pid, start=False, fill=0x00):
    return bytes([0x47, (0x40 if start else 0) | (pid >> 8), pid & 0xFF, 0x10]) + bytes([fill]) * 184


@pytest.mark.parametrize("name, data, whole, order", [
    ("latest start first, no start last",
     packet(0) + packet(0x100, True) + packet(0x101, True) + packet(0x100) + packet(0x1000) + packet(0x1FFF),
     6 * 188, [0x101, 0x100, 0x1000]),
    ("a later start moves a PID forward",
     packet(0x101, True) + packet(0x100, True) + packet(0x101, True), 3 * 188, [0x101, 0x100]),
    # The key of 0x140 (with its start flag) also appears across the second
    # and third packets' keys; its last place is the first packet.
    ("a key found across two packets is not a place",
     packet(0x140, True) + packet(0x020, True) + packet(0x010, True) + packet(0x041), 4 * 188,
     [0x010, 0x020, 0x140, 0x041]),
    ("stray bytes without 0x47 between packets",
     b"\x00" * 50 + packet(0x100, True) + b"\x12" * 7 + packet(0x101, True) + b"\x00" * 3, 50 + 2 * 188 + 10,
     [0x101, 0x100]),
    # A 0x47 with 187 bytes behind it is a packet, whatever follows; the
    # packet that overlaps it is lost, as in the library.
    ("false sync byte", b"\x47\x01\x02" + b"\x00" * 7 + packet(0x100, True) + packet(0x101, True),
     10 + 2 * 188, [0x101, 0x102]),
    ("incomplete last packet held back", packet(0x100, True) + packet(0x101, True)[:187], 188, [0x100]),
    ("one byte of a packet", b"\x00\x00\x47", 2, []),
    ("nothing", b"", 0, []),
], ids=lambda v: v if isinstance(v, str) else "")
def test_scan(name, data, whole, order):
    for step in (len(data) or 1, 188, 100, 1):  # continued scans agree with one
        scan = PacketScan()
        pending = b""
        done = 0
        for off in range(0, len(data), step):
            pending += data[off:off + step]
            end = scan.scan(pending)
            done += end
            pending = pending[end:]
        assert done == whole, step
        assert scan.end_order() == order, step


@pytest.mark.parametrize("pid", [0x0010, 0x0100, 0x1FFE])
def test_end_packet(pid):
    expected = (bytes([0x47, 0x40 | pid >> 8, pid & 0xFF, 0x30, 174, 0x00]) + b"\xff" * 173
                + bytes.fromhex("000001e0000080 0000"))
    assert end_packet(pid) == expected and len(expected) == 188
