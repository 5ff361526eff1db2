"""The benchmark's numbers: its test images, the figures of one upgrade from
q482sim's transcript, and the statistics over runs (nearest-rank
percentiles, medians, ranges). No Wine here: everything works on files and
strings, so a kept run (scripts/bench --keep DIR) can be read again.

Figures travel as lines of key=value pairs, as the raw files hold them; a
value stays the string it was printed as, so that a figure shown on the
page is rounded once, from what the run wrote.
"""

BAUD = 11520
LINE_BYTE_S = 10 / BAUD   # 10 bits a byte on the real line
SIM_BYTE_S = 868e-6       # the byte time q482sim paces by


# ---- images -----------------------------------------------------------------

def make_hex(size, seed=0):
    """An Intel HEX image of at most `size` bytes (the file's size, which is
    what goes down the line): 16-byte data records at consecutive addresses,
    an extended linear address record at every 64 KiB boundary, the
    end-of-file record; each with its checksum and CR LF. Returns the bytes
    and the counts as "records=N data=D extended=E bytes=B"."""
    eof_len, data_len, ext_len = 13, 45, 17
    if size < eof_len:
        raise ValueError("an image needs at least 13 bytes")
    lines = []

    def record(kind, addr, data):
        total = len(data) + addr // 256 + addr % 256 + kind + sum(data)
        line = ":%02X%04X%02X%s%02X" % (len(data), addr, kind, "".join("%02X" % b for b in data),
                                       (256 - total % 256) % 256)
        lines.append(line + "\r\n")

    written = n_data = n_ext = 0
    x = seed % 65536
    while True:
        addr = n_data * 16
        need_ext = n_data > 0 and addr % 65536 == 0
        if written + (ext_len if need_ext else 0) + data_len + eof_len > size:
            break
        if need_ext:
            record(4, 0, [addr // 16777216 % 256, addr // 65536 % 256])
            written += ext_len
            n_ext += 1
        # A small linear congruential sequence: varied bytes, same every time.
        data = []
        for _ in range(16):
            x = (x * 75 + 74) % 65537
            data.append(x % 256)
        record(0, addr % 65536, data)
        written += data_len
        n_data += 1
    record(1, 0, [])
    written += eof_len
    info = "records=%d data=%d extended=%d bytes=%d" % (n_data + n_ext + 1, n_data, n_ext, written)
    return "".join(lines).encode("ascii"), info


def image_chunks(image):
    """The image's chunks as the program cuts an image of one record a line:
    each line with its line end."""
    lines = image.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    return lines


# ---- one upgrade from the unit's transcript ----------------------------------

def transcript_figures(image, transcript, turnaround_us):
    """Figures of one upgrade from q482sim's transcript (lines of: time,
    direction, length, "bytes with C escapes") against the image (bytes)
    that was streamed. Returns (figures, gaps): figures as strings by key,
      chunks, image_bytes      the image's chunks and bytes
      ideal_s                  stop-and-wait on the real line: each chunk's
                               bytes and its one-byte "." at 11520 baud, 10
                               bits a byte, plus the unit's turnaround
      handshake_s              first byte of the entry code to the first record
      stream_s                 first record's first byte to the end record's "."
      sent_chunks, sent_bytes, acks   what the transcript shows of the streaming
      unit_s                   sum over chunks of first byte to its "."
      unit_nominal_s           the same as q482sim paces it: a chunk's line end
                               arrives (its offset) byte times of 868 us after
                               its first byte, the "." a turnaround later
      pc_s                     sum of "." to the next chunk's first byte
      attempts                 "Send file:" prompts seen (1 for a clean run)
      complete                 1 when the end record was acknowledged
    and gaps, each "." to next chunk time in ms ("%.3f"), one per record
    after the first."""
    turn_s = turnaround_us / 1e6
    chunks = image_bytes = 0
    ideal_s = unit_nominal_s = 0.0
    for line in image_chunks(image):
        n = len(line) + 1                # the line and its LF (the CR is in it)
        chunks += 1
        image_bytes += n
        ideal_s += (n + 1) * LINE_BYTE_S + turn_s
        cr = line.find(b"\r")
        unit_nominal_s += (cr if cr >= 0 else n - 1) * SIM_BYTE_S + turn_s

    code_t = first_t = ack_t = end_t = chunk_t = None
    streaming = in_chunk = end_sent = False
    chunk_text = ""
    attempts = sent_chunks = sent_bytes = acks = 0
    unit_s = pc_s = 0.0
    gaps = []
    for line in transcript.decode("latin-1").splitlines():
        parts = line.split()
        if len(parts) < 2 or parts[1] not in ("pc>unit", "unit>pc"):
            continue
        t = float(parts[0])
        text = line[line.find('"') + 1:-1]
        if parts[1] == "pc>unit":
            if code_t is None and text.startswith("\\xB5"):
                code_t = t
            if not streaming:
                continue
            if not in_chunk:
                in_chunk = True
                chunk_text = ""
                chunk_t = t
                sent_chunks += 1
                if first_t is None:
                    first_t = t
                if ack_t is not None:
                    pc_s += t - ack_t
                    gaps.append("%.3f" % ((t - ack_t) * 1000))
            sent_bytes += int(parts[2]) if len(parts) > 2 else 0
            # A chunk may reach the unit in more than one burst.
            chunk_text += text
            if chunk_text.startswith(":00000001FF"):
                end_sent = True
            continue
        if "Send file:" in text:
            attempts += 1
            streaming = True
            in_chunk = False
            ack_t = None
            continue
        if streaming and in_chunk and text.startswith("."):
            acks += 1
            unit_s += t - chunk_t
            in_chunk = False
            ack_t = t
            if end_sent:
                end_t = t
                streaming = False

    f = {
        "chunks": "%d" % chunks, "image_bytes": "%d" % image_bytes, "ideal_s": "%.6f" % ideal_s,
        "attempts": "%d" % attempts, "sent_chunks": "%d" % sent_chunks, "sent_bytes": "%d" % sent_bytes,
        "acks": "%d" % acks, "complete": "1" if end_t is not None else "0",
    }
    if code_t is not None and first_t is not None:
        f["handshake_s"] = "%.6f" % (first_t - code_t)
    if end_t is not None:
        f["stream_s"] = "%.6f" % (end_t - first_t)
    f.update(unit_s="%.6f" % unit_s, unit_nominal_s="%.6f" % unit_nominal_s, pc_s="%.6f" % pc_s)
    return f, gaps


def run_line(size, run, f, pc50, pc99, cpu, wall):
    """The line of one upgrade through the window: the transcript's figures
    f, the p50/p99 of its turn-rounds on q482sim's clock, and what was read
    of the process: cpu is a dict of ticks (c0, c1, s0, s1 and tck, the
    program's and the Wine server's utime + stime), the peak (hwm_kb) and the
    resident size before the click (rss_before_kb); wall the seconds."""
    g = {k: float(v) for k, v in f.items()}
    prog_s = (cpu["c1"] - cpu["c0"]) / cpu["tck"]
    server_s = (cpu["s1"] - cpu["s0"]) / cpu["tck"]
    return (
        "size=%s run=%s chunks=%d image_bytes=%d stream_s=%.3f ideal_s=%.3f ratio=%.4f"
        " unit_s=%.3f unit_nominal_s=%.3f pc_s=%.3f pc_share=%.4f pc50_ms=%.3f pc99_ms=%.3f handshake_s=%.3f"
        " wall_s=%.1f cpu_s=%.2f cpu_pct=%.3f server_cpu_s=%.2f hwm_kb=%d rss_before_kb=%d" % (
            size, run, g["chunks"], g["image_bytes"], g["stream_s"], g["ideal_s"], g["stream_s"] / g["ideal_s"],
            g["unit_s"], g["unit_nominal_s"], g["pc_s"], g["pc_s"] / g["stream_s"], number(pc50), number(pc99),
            g["handshake_s"], wall, prog_s, 100 * prog_s / wall, server_s, cpu["hwm_kb"], cpu["rss_before_kb"]))


# ---- lines of key=value pairs ------------------------------------------------

def fields(line):
    """The pairs of a line; the first of a key counts."""
    out = {}
    for word in line.split():
        key, _, value = word.partition("=")
        out.setdefault(key, value)
    return out


def field(line, key):
    return fields(line).get(key, "")


def number(text):
    """A figure as a number; a missing one ("-", "") counts as 0."""
    try:
        return float(text)
    except ValueError:
        return 0.0


def plain(x):
    """A computed number as the page has always shown one: whole numbers
    without a point, others to six significant digits."""
    if x == int(x) and abs(x) < 1e15:
        return "%d" % x
    return "%.6g" % x


# ---- statistics ----------------------------------------------------------------

def percentile(p, values):
    """Nearest-rank percentile of figures (strings), as the figure was
    written; "-" for none."""
    ordered = sorted(values, key=float)
    if not ordered:
        return "-"
    rank = int(len(ordered) * p + 0.999999)
    return ordered[max(rank, 1) - 1]


def median(values):
    """The median of numbers, as plain() shows it; "-" for none."""
    x = sorted(values)
    n = len(x)
    if n == 0:
        return "-"
    return plain(x[n // 2] if n % 2 else (x[n // 2 - 1] + x[n // 2]) / 2)


def median_of(lines, size, key):
    """The median of one figure over the runs of one image size."""
    return median([number(fields(l).get(key, "0")) for l in lines if field(l, "size") == str(size)])


def span(values):
    """Smallest and largest of figures (strings), "a to b", or one when they
    read the same."""
    lo, hi = min(values, key=float), max(values, key=float)
    return lo if lo == hi else "%s to %s" % (lo, hi)


def read_lines(path):
    """A raw file's lines: lines of pairs, or one figure a line."""
    with open(path) as f:
        return [l for l in f.read().splitlines() if l.strip()]
