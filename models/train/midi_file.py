"""Standard MIDI files as the material makers write and read them: variable-length numbers and a one-track file."""


def varlen(n):
    """`n` as a MIDI variable-length quantity: seven bits a byte, the high bit set on all but the last."""
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, 0x80 | (n & 0x7F))
        n >>= 7
    return bytes(out)


def read_varlen(data, i):
    """The variable-length quantity at `data[i]`, and the index just past it."""
    n = 0
    while True:
        n = (n << 7) | (data[i] & 0x7F)
        i += 1
        if not data[i - 1] & 0x80:
            return n, i


def write_smf(path, events, ticks_per_beat, tempo_us):
    """A one-track MIDI file of (tick, bytes) events in time order, after a tempo of `tempo_us` a beat."""
    track = bytearray(b"\x00\xff\x51\x03" + tempo_us.to_bytes(3, "big"))
    last = 0
    for tick, data in events:
        track += varlen(tick - last) + bytes(data)
        last = tick
    track += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + (6).to_bytes(4, "big") + (0).to_bytes(2, "big") + (1).to_bytes(2, "big") +
                ticks_per_beat.to_bytes(2, "big"))
        f.write(b"MTrk" + len(track).to_bytes(4, "big") + track)


def write_smf_seconds(path, events):
    """A one-track MIDI file of (time in s, bytes) events at 120 beats a minute, 480 ticks a beat (960 a second)."""
    ordered = sorted(events, key=lambda e: e[0])
    write_smf(path, [(int(round(t * 960)), data) for t, data in ordered], 480, 500_000)
