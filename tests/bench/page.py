"""docs/benchmarks.md from the figures of one run of the bench. `r` holds
what the run gathered: the raw lines (results, floors, adapter, samples),
the probe's lines, the machine and the load; see bench.py."""

import os

from figures import field, fields, median_of, number, plain, span

SIZE_NAMES = {4096: "4 KiB", 65536: "64 KiB", 1048576: "1 MiB"}


def size_name(size):
    return SIZE_NAMES.get(int(size), "%s B" % size)


def range_of(r, key, scale=1, fmt="%.2f"):
    """A figure next to its goal: smallest and largest median over the image
    sizes."""
    return span([fmt % (number(median_of(r.results, size, key)) * scale) for size, _ in r.sizes])


def floor_field(r, size, key):
    for line in r.floors:
        if field(line, "size") == str(size):
            return field(line, key)
    return ""


def floor_ratio(r, size, a, b):
    return "%.3f" % (number(floor_field(r, size, a)) / number(floor_field(r, size, b)))


def floor_ratio_range(r, a, b):
    return span([floor_ratio(r, size, a, b) for size, _ in r.sizes])


def adapter_stream(r, latency):
    for line in r.adapter:
        if field(line, "latency_ms") == str(latency):
            return field(line, "stream_s")
    return ""


def growth(r, key, after):
    first = next(l for l in r.samples if field(l, "after") == str(after))
    return "%d" % (int(field(r.samples[-1], key)) - int(field(first, key)))


def restored(line):
    """A repaint time, or that there was none before the probe gave up."""
    ms = field(line, "restored_ms")
    return "no repaint before the probe gave up" if number(ms) < 0 else "%s ms" % ms


def grid(heads, rows):
    """A Markdown table: its heads, then one line of cells a row."""
    lines = ["| " + " | ".join(heads) + " |", "|" + "---|" * len(heads)]
    return "\n".join(lines + ["| " + " | ".join(cells) + " |" for cells in rows])


def table(r):
    rows = []
    for size, runs in r.sizes:
        m = lambda key: median_of(r.results, size, key)  # noqa: E731
        f = lambda fmt, key: fmt % number(m(key))  # noqa: E731
        rows.append([
            "%s (%s bytes)" % (size_name(size), m("image_bytes")), "%s%s" % (runs, " (one run only)" if runs == 1 else ""),
            m("chunks"), f("%.2f", "stream_s"), f("%.2f", "ideal_s"), f("%.4f", "ratio"),
            "%.2f %%" % number(plain(100 * number(m("pc_share")))), f("%.2f", "pc50_ms") + " / " + f("%.2f", "pc99_ms"),
            f("%.2f", "handshake_s"), f("%.2f", "cpu_s"), f("%.2f %%", "cpu_pct"), f("%.2f", "server_cpu_s"),
            "%.1f MiB" % number(plain(number(m("hwm_kb")) / 1024))])
    return grid(["Image", "Runs", "Chunks", "Streaming (s)", "Ideal (s)", "Ratio", "PC's share on q482sim's clock",
                 "PC per record on q482sim's clock, p50 / p99 (ms)", "Handshake (s)", "CPU (s)", "CPU / wall",
                 "wineserver CPU (s)", "Peak memory (VmHWM)"], rows)


def runs_table(r):
    rows = []
    for line in r.results:
        f = fields(line)
        rows.append([size_name(f["size"])] + [f[k] for k in ("run", "stream_s", "ideal_s", "ratio", "unit_s",
                                                             "unit_nominal_s", "pc_s")]
                    + ["%.2f %%" % (100 * number(f["pc_share"])), f["handshake_s"], f["wall_s"], f["cpu_s"],
                       f["cpu_pct"] + " %", f["server_cpu_s"], f["hwm_kb"], f["rss_before_kb"]])
    return grid(["Image", "Run", "Streaming (s)", "Ideal (s)", "Ratio", "Unit (s)", "Unit nominal (s)",
                 "PC on q482sim's clock (s)", "PC's share on q482sim's clock", "Handshake (s)", "Wall (s)", "CPU (s)",
                 "CPU / wall", "wineserver CPU (s)", "VmHWM (kB)", "VmRSS before (kB)"], rows)


def floor_table(r):
    rows = []
    for size, _ in r.sizes:
        ff = lambda key: floor_field(r, size, key)  # noqa: E731
        rows.append([size_name(size), ff("records"), ff("runs"), ff("prog50") + " / " + ff("prog99"),
                     ff("call50") + " / " + ff("call99"), "**%s**" % floor_ratio(r, size, "prog50", "call50"),
                     ff("reuse50") + " / " + ff("reuse99"), floor_ratio(r, size, "prog50", "reuse50")])
    return grid(["Image", "Records", "Program runs", "Program p50 / p99 (ms)",
                 "Floor, an event per transfer, p50 / p99 (ms)", "Program / floor (p50)",
                 "Floor, one event for the run, p50 / p99 (ms)", "Program / that floor (p50)"], rows)


def adapter_table(r):
    rows = []
    base = number(adapter_stream(r, 0))
    for line in r.adapter:
        f = fields(line)
        s, i, c = number(f["stream_s"]), number(f["ideal_s"]), number(f["chunks"])
        rows.append(["none (no adapter)" if number(f["latency_ms"]) == 0 else f["latency_ms"] + " ms",
                     f["stream_s"], f["ideal_s"], "%.3f" % (s / i), "%.1f" % (1000 * s / c), "%.3f" % (s / base)])
    return grid(["Adapter's latency timer", "Streaming (s)", "Ideal (s)", "Ratio to the ideal", "Per record (ms)",
                 "Streaming over no adapter"], rows)


def loop_table(r):
    rows = []
    for line in r.samples:
        f = fields(line)
        rows.append([f["after"], f["handle_table"], f["handles"], f["committed_private"], f["private_usage"],
                     f["working_set"], f["rss_kb"] + " kB", f["fds"]])
    return grid(["After run", "Handles (system handle table)", "GetProcessHandleCount", "Committed private bytes",
                 "PrivateUsage", "Working set", "Linux VmRSS", "Linux fds"], rows)


def glance(r):
    ri = r.respond_input
    return f"""- The program against the platform's floor: its turn-round per record (from
  the peer's "." to the next record's first byte, p50) over the floor's, in
  the same run: **{floor_ratio_range(r, "prog50", "call50")}** against the floor that takes a new event per
  transfer as the program does, {floor_ratio_range(r, "prog50", "reuse50")} against the floor that keeps one event
  (goal: within 5 %, a ratio of at most 1.05).
- Streaming over the ideal: {range_of(r, "ratio", 1, "%.4f")} on q482sim's clock (see **Ratio**
  below); there the turn-round after each "." is {range_of(r, "pc_share", 100)} % of the
  streaming time, q482sim's own scheduling included.
- Through a modelled USB-serial adapter, 64 KiB image: streaming {adapter_stream(r, 16)} s with
  its latency timer at 16 ms, {adapter_stream(r, 2)} s at 2 ms, {adapter_stream(r, 0)} s without an adapter.
- CPU: {range_of(r, "cpu_pct")} % of the run's wall time in the program's process
  (goal: under 2 %); the Wine server used {range_of(r, "server_cpu_s")} s beside it.
- Many runs: after the first of {r.resets} runs, handles grew by {growth(r, "handle_table", 1)} and committed
  private bytes by {growth(r, "committed_private", 1)}.
- Responsiveness during a silent read: a sent message with input is
  answered in {field(ri, "p50_ms")} ms (p50), {field(ri, "p99_ms")} ms (p99); one without input
  waits until the pump runs for something else (here the error box). Uncovered, the window is repainted in
  {restored(r.read_repaint)}."""


def suite_section():
    """The section of the whole test command, measured by scripts/bench-suite
    on its own (tests/bench/suite.py) and kept in suite-times.md: the page
    takes it in whole, so that a run of the bench does not lose it."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "suite-times.md")
    return "\n" + open(path, encoding="utf-8").read() if os.path.exists(path) else ""


def page(r):
    return program_page(r).rstrip("\n") + "\n" + suite_section()


def program_page(r):
    m = r.machine
    ri = r.respond_input
    loaded = ("The machine was loaded by other work during the benchmark: the timing figures carry that noise."
              if number(r.load_max) >= 1 else "The machine had no other notable load.")
    return f"""# Benchmarks

Written by `{r.command_line}` on {r.when} ({r.elapsed_min} minutes in all). Figures
are printed, never judged: nothing here fails on a time.

Machine: {m["nproc"]} processors (`nproc`), {m["cpu"]}; Linux {m["kernel"]} (`uname -r`); {m["wine"]}.
Load average (1, 5, 15 min) {r.load_start} at the start, {r.load_end} at the end; the
1-minute figure, read before each upgrade run, after the many runs and at the
end, ranged from {r.load_min} to {r.load_max}.
{loaded}

Set-up: the Windows build of `Q482Upgrade.exe` in a private Wine prefix on a
virtual display, on a Wine virtual desktop; COM1 of the prefix is a
pseudo-terminal with `q482sim --real-line-rate --turnaround-us {r.turnaround}`
behind it. The window is driven from outside by `q482drive.exe` (click
Upgrade, answer Yes, wait for the unit's report box, OK it) and measured by
`q482probe.exe` (tests/bench). Images from `make_hex` in `tests/bench/figures.py`: 16-byte
data records with valid checksums, an extended linear address record at each
64 KiB of data, the end-of-file record; the size is the file's, which is what
goes down the line.

## Goals

- The program's turn-round per record within 5 % of the platform's floor.
- Streaming within 1 % of the ideal stop-and-wait time.
- CPU under 2 % of the run's wall time.
- No growth of handles or memory across many runs in a row.
- The window answers and repaints while a read waits on a silent unit.

## At a glance

{glance(r)}

## The program against the platform's floor

The same images, with `q482peer` (tests/bench) behind COM1 instead of
q482sim: it answers the handshakes at once, acknowledges each record with
"." the moment its line end arrives, paces nothing, and takes the times
itself, from the write of its "." to the read of the next record's first
byte. That is the PC's turn-round alone: Wine's port, the wait, the
program. Against the same peer, in the same run, `q482floor.exe`
(tests/bench) streams the same image the least way the platform allows:
the program's port settings, one overlapped write a record, one
overlapped one-byte read for its ".", and the program's wait
(MsgWaitForMultipleObjects on the transfer's event and the same input,
dispatching what comes) with a window of its own; no progress, no texts.
The program streams each image as often as in the table further down,
started afresh each time, through its window as above; before its first
run and after each, the floor streams the same image once with a new event
per transfer, as the program does, and once with one event for the whole
run. Each figure pools all records of its runs.

{floor_table(r)}

The ratio is the program's p50 over the floor's p50; below 1, the program
turned round faster than that floor in this run.

## Streaming, CPU and memory

Medians over the runs of each image; the 1 MiB image streams for about
16 minutes a run, so the default command runs it once (`--full` three times).

{table(r)}

- **Streaming**: from the first byte of the first record to the unit's "."
  for the end-of-file record, from q482sim's transcript.
- **Ideal**: for the same chunks, each chunk's bytes plus its one-byte "." at
  11520 baud, 10 bits a byte, plus the turnaround of {r.turnaround} µs.
- **Ratio**: a ratio below 1 is the simulator's accounting, not a program faster than
  the line: q482sim dates each of the PC's bytes at the start of its byte
  time, counts the turnaround from a record's CR while its LF is still on the
  line, and hands its "." over without a byte time, so on its clock a record
  costs three byte times (2.6 ms) less than the ideal counts.
- **PC's share on q482sim's clock**: the sum, over all records, of the
  time from the unit's "." to the first byte of the next record, as a share
  of the streaming time, read from q482sim's transcript; everything else
  is the unit's own time (**Unit** in the runs' table: each record's first
  byte to its "."), paced by the line. p50 / p99 of that time per record
  are shown too. On this clock the figure holds q482sim's own scheduling
  (its paced writes and timers) as well as the PC's turn-round: the PC's
  share alone is the ratio to the floor above. **Unit nominal** is the
  unit's time as q482sim means to pace it (868 µs a byte up to the record's
  CR, then the turnaround); Unit above it is q482sim waking late for its
  paced bytes.
- **Handshake**: from the first byte of the flash-loader entry code to the
  first byte of the first record (the two 10-second reads of the entry and
  the erase, which wait out their time-out by design).
- **CPU**: utime + stime of the Linux process running `Q482Upgrade.exe`
  (/proc/PID/stat), from just before the click on Upgrade to the result line
  after the report box; **CPU / wall** over the same interval (the wall time
  includes the handshakes' and the report's 10-second reads, where the
  program waits). The Wine server's CPU over the interval is shown apart:
  every port and window operation of the program goes through it. The
  driver stays away during the streaming (the script sleeps until the
  report box is near), but its few polls before and after fall in the
  server's figure too.
- **Peak memory**: VmHWM of that process, started afresh for each run, so the
  peak includes Wine's own start-up. The program holds the whole image in
  memory for the run; next to Wine's own share the figure hardly moves with
  the image's size.

Each run:

{runs_table(r)}

## Through a USB-serial adapter

The 64 KiB image again, against `q482sim --real-line-rate --turnaround-us {r.turnaround}`
with `--adapter-latency-ms` 16 (the default of FTDI's adapters), 2 and
0 (no adapter): the unit's bytes reach the PC only when 62 have gathered
or when the adapter's latency timer runs out, every so many milliseconds
since its last delivery. Each record's acknowledgement is one byte, so it
waits for the timer; the PC's records to the unit are not held. One run each.

{adapter_table(r)}

**Ideal** is as above: the line and the unit's turnaround, no adapter.
The timer ticks on whether bytes are held or not, so a record's "." waits
for the next tick and a record's cycle becomes a whole number of periods
(**Per record** is the streaming time over the records).

## Many runs in a row

{r.resets} configuration resets in a row through the window (click, OK the
"Configuration complete." box, wait for the result line), one program, no
restart, against q482sim at its fast pace ({"%.0f" % (r.loop_t1 - r.loop_t0)} s in all). Measured from inside
Wine by `q482probe.exe proc` through OpenProcess on the program's process:

{loop_table(r)}

Growth from after run 1 to after run {r.resets}: handles {growth(r, "handle_table", 1)},
committed private bytes {growth(r, "committed_private", 1)}, working set {growth(r, "working_set", 1)} bytes.
From before the first run to after run {r.resets}: handles {growth(r, "handle_table", 0)},
committed private bytes {growth(r, "committed_private", 0)} (this includes whatever
the first run sets up once and keeps).

Under {m["wine"]}, GetProcessHandleCount and the PrivateUsage of
GetProcessMemoryInfo answer 0 for another process; the handle count is
therefore taken from the system handle table (NtQuerySystemInformation,
handles owned by the program's process id) and private bytes as the sum of
committed private regions of its address space (VirtualQueryEx).

On the host, the stand-in counts live kernel handles and heap blocks itself:
`ScenarioTest.ManyRunsLeaveNothingBehind` (tests/host/protocol_test.cpp)
runs 25 configuration resets in a row, every fifth without the unit's
"pass", and asserts after each run that the live-handle count equals the
count before the first run and that no heap block is live. In this run:
{r.host_result} (`{r.host_line or "no result line"}`).

## Responsiveness

While the upgrade's first read (the flash-loader entry, 10 seconds against a
unit that never answers, `q482sim --silent`) waits, from another process:

- **Sent messages with input**: {field(ri, "n")} probes, {field(ri, "span_ms")} ms in all, each a
  WM_NULL sent with SendMessageTimeout to the main window while a WM_NULL is
  posted to it (from 1 ms after the send, again every millisecond until
  answered),
  as any mouse, key or paint input would arrive. Time from the first post to
  the answer: **p50 {field(ri, "p50_ms")} ms, p99 {field(ri, "p99_ms")} ms**, max {field(ri, "max_ms")} ms
  ({field(ri, "timed_out")} timed out, {field(ri, "answered_before_input")} answered before the first post; {field(ri, "extra_posts")} posts
  beyond the first were needed in all: a post that comes before the sent
  message is queued wakes the program for nothing).
  The read was still running afterwards (no box yet, the handshake's text
  still shown).
- **A sent message alone**: sent {r.bare_into} s into the read, with no other
  input, it was answered after {"%.1f" % (number(field(r.respond_send, "p50_ms")) / 1000)} s, when the read ended and the
  error box's loop ran. The port waits wake for input, posted messages and
  paint, not for messages sent by other threads, and the end of a read does
  not run the pump: such a message waits for the next input, status text or
  box, however many reads that takes.
- **Repaint when uncovered**: the probe covers the main window with a
  topmost window of its own, removes it, and times until none of the cover's
  colour is left on the window's place on the screen (the client area,
  {field(r.read_repaint, "pixels")} pixels, read through the screen's DC):
  during the read **{restored(r.read_repaint)}**; with the program idle {restored(r.idle_repaint)}.
  The same during the plain 3-second sleep that follows a Retry (where the
  program dispatches nothing), started 0.3 s into the sleep:
  {restored(r.sleep_repaint)}, that is until the sleep was over. So the
  figure during the read is the program's own painting, not the display's.
"""
