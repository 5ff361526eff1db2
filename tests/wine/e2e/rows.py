"""The end-to-end rows under Wine: the real Q482Upgrade.exe, q482sim behind
COM1, q482drive.exe as the operator. One record per row; steps.py says what
each word means. A new row is one more record here (and, only when it needs
another program on the PC or a special folder, a function in hooks.py)."""

import dataclasses

import q482res
from steps import Box, Do, Gap, Literal, Paced, Row, Run, Shows, Unit, Wait

FINISHED = "Process finished."
NOT_FINISHED = "Process did not finish."
ACTIVITY = "IDC_STATUS_ACTIVITY"
# The simulated unit's own report of a good upgrade, shown as it came.
SUCCESS_REPORT = Literal(q482res.unit_text("kSuccessReport").decode("latin-1"))
SUCCESS_PHRASE = q482res.unit_text("kSuccessPhrase")

# The program's waits, by the time-outs that end them.
READ = "kReadTotalTimeout"
WRITE = "kWriteTotalTimeout"
ENTRY = {"kCodeBytePause": 8, READ: 1}            # entry code, then the prompt read
TO_STREAM = {"kCodeBytePause": 8, READ: 2}        # ... and the erase read
ACCESS = {"kCodeBytePause": 7, "kCommandPause": 2}  # access code, the command's two pauses


def plus(*parts):
    total = {}
    for p in parts:
        for k, v in p.items():
            total[k] = total.get(k, 0) + v
    return total


def focus_after_run(port):
    """After a run the keyboard works at once: the focus is on the checked
    port button, and Tab moves it on in the dialog's order (handled when the
    program next reads its queue, so waited for within the slack)."""
    return (Do("expect-focus", port), Do("key", "TAB"), Do("wait-focus", q482res.next_tab_stop(port), "{slack_ms}"))


def upgrade(*steps, result=FINISHED, before=(), after=(), gaps=(), confirm="IDYES", hook_args=()):
    """The upgrade button, confirmed, then STEPS."""
    return Run("IDC_UPGRADE", (Box("IDS_CONFIRM", confirm),) + steps, result, before, after, gaps, hook_args)


# A whole upgrade that succeeds: the report after the two handshake reads
# and the report's own read.
WHOLE_UPGRADE = upgrade(Box(SUCCESS_REPORT, after=plus(TO_STREAM, {READ: 1})),
                        after=(Do("expect-text", ACTIVITY, "Bytes Sent: {upgrade_len} of {upgrade_len}"),))

# What reaches the unit in a whole configuration reset and in a whole
# upgrade, in order (a Unit's received): its code, then the rest.
RESET_BYTES = ("config-code", q482res.unit_text("kConfigCommand") + b"\r", "reset-image")
UPGRADE_BYTES = ("flash-code", b"P", "upgrade-image")

# Every matrix row ends with this: a configuration reset on COM1 against a
# well-behaved unit of its own must succeed, so the faulty run let the port go.
SECOND_RUN = Unit(
    runs=(Run("IDC_RESET_CONFIG",
              (Box("IDS_CONFIG_DONE", after=ACCESS),),
              FINISHED,
              after=(Do("expect-text", ACTIVITY, "Bytes Sent: {reset_len} of {reset_len}"),)),),
    sent_ends=b"pass")

# A success report with a byte above 0x7F: shown as the character of the
# same code (0xE9, U+00E9), where a wide build that sign-extended the byte
# would show U+FFE9. Passed to the unit byte for byte in C escapes.
LATIN1_REPORT = b"\r\nQ482 upgraded succesfully, r\xe9vision 3.03\r\n"

# The unit's own numbers (sim/include/q482sim/timing.h), never the program's.
PROMPT_READ_MS = q482res.unit_ms("kPromptReadMs")
HELD_WRITE_ENDS_MS = q482res.unit_ms("kHeldWriteEndsMs")
# How far within or past the unit's numbers a row puts the unit's answers:
# room for Wine's scheduling, each way.
UNIT_EDGE_MS = 1000

# A lid closed while the acknowledgement of this record is outstanding;
# the unit that gives up does so after this long without a byte from the PC
# (longer than the handshake reads' silence, shorter than the closed lid).
LID = "lidClosed"
LID_AT = 4
GIVE_UP_MS = 14000

# The clock set back as this record's "." is due, the unit answering each
# record after SLOW_ACK (the image's 17 records and its end record).
CLOCK_AT = 4
SLOW_ACK = "slowAck"
RECORDS = 17

XOFF_RESET_RECORDS = 10
XOFF_UPGRADE_AT = 3

MATRIX = (
    # Under Wine a second program's open of a COM port that leads to a
    # pseudo-terminal is not refused, while a plain file's sharing is
    # checked; so COM1 leads to a plain file while another program holds it.
    Row("port-held", "matrix", "COM1 held open by another program", hook="port_held", sessions=(
        Unit(sim=None, opened=None, runs=(
            # The port fails after the image is loaded and before any question.
            Run("IDC_UPGRADE", (Box("IDS_ERR_OPEN_PORT"),), NOT_FINISHED,
                after=(Do("expect-text", ACTIVITY, "Loading File..."),), hook_args=("hold",)),)),
        SECOND_RUN)),

    # The cable is gone once record 3 has arrived: its acknowledgement never
    # comes, nor does the report, which then is judged a failure.
    Row("cable-pulled", "matrix", "the unit's end of the cable gone after record 3", sessions=(
        Unit(sim=("--pull-after-record", "3"), runs=(
            upgrade(Box("IDS_ERR_TIMEOUT", after=plus(TO_STREAM, {READ: 1})),
                    Box("IDS_UPGRADE_FAILED", after={READ: 1}),
                    result=NOT_FINISHED),),
            notes=(("cable pulled", 1),), records=3),
        SECOND_RUN)),

    # The unit answers the access code with XOFF ahead of its banner and
    # never sends XON. The PC reads the banner only after the XOFF stopped
    # its transmitter, so nothing it writes after that reaches the unit,
    # whichever process runs first: the command and every chunk end by the
    # write time-out, the missing "pass" by the read. Every chunk but the
    # last still counts, one chunk a write time-out.
    Row("xoff-no-xon", "matrix", "XOFF ahead of the banner of a configuration reset, never XON",
        reset=("records", XOFF_RESET_RECORDS, 7), sessions=(
            Unit(sim=("--xoff-before-banner",), runs=(
                Run("IDC_RESET_CONFIG", (
                    Wait(ACTIVITY, "Initializing Configuration Process..."),
                    Wait(ACTIVITY, "Bytes Sent: ", after=plus(ACCESS, {WRITE: 2}), prefix=True),
                    Wait(ACTIVITY, "Bytes Sent: %d of {reset_len}" % (45 * XOFF_RESET_RECORDS),
                         after={WRITE: XOFF_RESET_RECORDS}),
                    Paced(ACTIVITY, 45, 45 * XOFF_RESET_RECORDS, WRITE),
                    Box("IDS_ERR_TIMEOUT", after=plus(ACCESS, {WRITE: XOFF_RESET_RECORDS + 2, READ: 1}))),
                    NOT_FINISHED,
                    after=(Do("expect-text", ACTIVITY, "Bytes Sent: %d of {reset_len}" % (45 * XOFF_RESET_RECORDS)),),
                    gaps=(Gap("from the click to the last count", "clicked",
                              ("text", ACTIVITY, "Bytes Sent: %d of {reset_len}" % (45 * XOFF_RESET_RECORDS)),
                              plus(ACCESS, {WRITE: XOFF_RESET_RECORDS + 1})),
                          Gap("the last write and the read for pass",
                              ("text", ACTIVITY, "Bytes Sent: %d of {reset_len}" % (45 * XOFF_RESET_RECORDS)),
                              ("box", 1), {READ: 1}, {WRITE: 1, READ: 1}))),),
                received=("config-code",), sent=b"\x13" + q482res.unit_text("kBanner")),
            SECOND_RUN)),

    # The unit answers record 5 with XOFF ahead of its "." and sends XON well
    # within the write time-out. The PC reads that "." only after the XOFF
    # stopped its transmitter, so record 6 waits for the XON; then the
    # upgrade goes on to the end, every byte sent exactly once.
    Row("xoff-xon", "matrix", "XOFF ahead of an acknowledgement, XON 0.5 s later", sessions=(
        Unit(sim=("--xoff-before-ack", "5", "--xon-after-ms", "500"), runs=(WHOLE_UPGRADE,),
             received=("flash-code", b"P", "upgrade-image"), xon_hold=True),
        SECOND_RUN)),

    # New: an upgrade whose unit sends XOFF ahead of the acknowledgement of
    # record 3 and never XON. Record 3 is acknowledged; record 4 cannot go
    # out and its write ends by the write time-out, its acknowledgement read
    # by the read time-out; the report read finds nothing: judged failed.
    # The unit received the code, P and records 1 to 3, each once.
    Row("xoff-in-upgrade-no-xon", "matrix", "XOFF ahead of the acknowledgement of record 3, never XON", sessions=(
        Unit(sim=("--xoff-before-ack", str(XOFF_UPGRADE_AT)), runs=(
            upgrade(Box("IDS_ERR_TIMEOUT", after=plus(TO_STREAM, {WRITE: 1, READ: 1})),
                    Box("IDS_UPGRADE_FAILED", after={READ: 1}),
                    Shows(ACTIVITY, r"Bytes Sent: (?:45|90|135) of {upgrade_len}"),
                    result=NOT_FINISHED),),
            received=("flash-code", b"P", ("records", 1, XOFF_UPGRADE_AT)), records=XOFF_UPGRADE_AT,
            sent_count=((b"\x13", 1), (b"\x11", 0)), sent_lacks=SUCCESS_PHRASE),
        SECOND_RUN)),

    Row("report-latin1", "matrix", "a success report with the byte 0xE9, shown as U+00E9", sessions=(
        Unit(sim=("--report-text", "".join("\\x%02X" % b for b in LATIN1_REPORT)), runs=(
            upgrade(Box(Literal(LATIN1_REPORT.decode("latin-1")), after=plus(TO_STREAM, {READ: 1}))),),
            received=("flash-code", b"P", "upgrade-image"), sent_ends=LATIN1_REPORT),
        SECOND_RUN)),

    # Another sentence instead of the loader's prompt: the flash is never erased.
    Row("wrong-prompt", "matrix", "another sentence instead of the loader's prompt", sessions=(
        Unit(sim=("--wrong-prompt",), runs=(
            upgrade(Box("IDS_ERR_INIT", after=ENTRY), result=NOT_FINISHED,
                    after=(Do("expect-text", ACTIVITY, "Initializing Upgrade Process..."),)),),
            received=("flash-code",)),
        SECOND_RUN)),

    # "Send file:" garbled on the line: the loader is never sent the image.
    Row("garbled-file-prompt", "matrix", "the file prompt after the erase with one bit flipped", sessions=(
        Unit(sim=("--garbled-file-prompt",), runs=(
            upgrade(Box("IDS_ERR_ERASE", after=TO_STREAM), result=NOT_FINISHED,
                    after=(Do("expect-text", ACTIVITY, "Erasing Flash ROM..."),)),),
            received=("flash-code", b"P")),
        SECOND_RUN)),

    # Every process of the prefix stopped (a lid closed) while record 4's
    # "." is outstanding; the unit sends it during the stop and waits. The
    # read's 10 s are over by the clock at the wake, but the "." waits in the
    # port: the upgrade goes on, every record once.
    Row("lid-closed-unit-waits", "matrix", "every process of the prefix stopped for 20 s while record 4's \".\" is "
        "outstanding, the unit waiting", hook="lid_closed", sessions=(
            Unit(sim=("--hold-ack-at", str(LID_AT)), runs=(
                upgrade(Box(SUCCESS_REPORT, after=plus(TO_STREAM, {READ: 1, LID: 1})),
                        after=(Do("expect-text", ACTIVITY, "Bytes Sent: {upgrade_len} of {upgrade_len}"),),
                        hook_args=("lid",)),),
                received=UPGRADE_BYTES, notes=(("acknowledgement held", 1),)),
            SECOND_RUN)),

    # The same, with a unit that goes back to its start 14 s into the stop:
    # the "." it sent is read, record 5 finds it deaf, and the upgrade fails
    # by the same time-outs as ever; the next upgrade works.
    Row("lid-closed-unit-gave-up", "matrix", "every process of the prefix stopped for 20 s while record 4's \".\" is "
        "outstanding, the unit back at its start after 14 s", hook="lid_closed", sessions=(
            Unit(sim=("--hold-ack-at", str(LID_AT), "--give-up-after-ms", str(GIVE_UP_MS)), runs=(
                upgrade(Box("IDS_ERR_TIMEOUT", after=plus(TO_STREAM, {READ: 1, LID: 1})),
                        Box("IDS_UPGRADE_FAILED", after={READ: 1}),
                        result=NOT_FINISHED,
                        after=(Do("expect-text", ACTIVITY, "Bytes Sent: %d of {upgrade_len}" % (45 * LID_AT)),),
                        hook_args=("lid",)),
                WHOLE_UPGRADE),
                received=("flash-code", b"P", ("records", 1, LID_AT + 1)) + UPGRADE_BYTES,
                records=LID_AT + 1 + 18, opened=2, notes=(("acknowledgement held", 1), ("gave up waiting", 1)),
                sent_count=((SUCCESS_PHRASE, 1),)),
            SECOND_RUN)),

    # The wall clock an hour back 3 s into the stream (as a first time sync
    # does), each record answered a second later: the display goes on, every
    # count shown in turn, and the elapsed time counts the whole stream.
    Row("clock-set-back", "matrix", "the wall clock set back an hour mid-stream (libfaketime), a second per record",
        hook="clock_set_back", sessions=(
            Unit(sim=("--hold-ack-at", str(CLOCK_AT), "--turnaround-us", str(q482res.timeout(SLOW_ACK) * 1000)),
                 runs=(
                upgrade(*((Wait(ACTIVITY, "Bytes Sent: 45 of {upgrade_len}", after=plus(TO_STREAM, {SLOW_ACK: 1})),)
                          + tuple(Wait(ACTIVITY, "Bytes Sent: %d of {upgrade_len}" % (45 * k), after={SLOW_ACK: 1})
                                  for k in range(2, RECORDS + 1))
                          + (Wait(ACTIVITY, "Bytes Sent: {upgrade_len} of {upgrade_len}", after={SLOW_ACK: 1}),
                             Box(SUCCESS_REPORT, after=plus(TO_STREAM, {SLOW_ACK: RECORDS + 1, READ: 1})))),
                        after=(Shows("IDC_STATUS_ELAPSED", r"Elapsed Time: 00:00:(\d\d)", below={SLOW_ACK: 25}),
                               Shows("IDC_STATUS_ELAPSED", r"Elapsed Time: 00:00:(1[7-9]|[2-9]\d)")),
                        hook_args=("back",)),),
                 received=UPGRADE_BYTES),
            SECOND_RUN)),

    # Record 2 is never acknowledged: streaming stops there, the report that
    # never comes is judged a failure.
    Row("missing-ack", "matrix", "record 2 never acknowledged", sessions=(
        Unit(sim=("--missing-ack-at", "2"), runs=(
            upgrade(Box("IDS_ERR_TIMEOUT", after=plus(TO_STREAM, {READ: 1})),
                    Box("IDS_UPGRADE_FAILED", after={READ: 1}),
                    result=NOT_FINISHED,
                    after=(Do("expect-text", ACTIVITY, "Bytes Sent: 45 of {upgrade_len}"),
                           Do("expect-progress", "0", "0", "{upgrade_steps}"))),),
            records=2, sent_lacks=SUCCESS_PHRASE),
        SECOND_RUN)),

    # Sent whole at the line rate this image would take over half an hour,
    # so the row checks what a big image changes and ends the run early by a
    # bad acknowledgement: the load and check of every record before the
    # question, the 32-bit progress range (65,536 steps of 256 bytes do not
    # fit the 16-bit one), the count against the true length, and the way
    # out through the retry offer's Cancel.
    Row("image-16mib", "matrix", "an upgrade image of 16 MiB", upgrade=("big", 16 * 1024 * 1024), sessions=(
        Unit(sim=("--bad-ack-at", "3"), runs=(
            Run("IDC_UPGRADE", (
                Wait(ACTIVITY, "Loading File...", limit="load"),
                Box("IDS_CONFIRM", "IDYES", limit="load"),
                Wait(ACTIVITY, "Initializing Upgrade Process..."),
                Do("expect-progress", "0", "0", "{upgrade_steps}"),
                Wait(ACTIVITY, "Bytes Sent: ", after=TO_STREAM, prefix=True),
                Box("IDS_ERR_TIMEOUT", after=TO_STREAM),
                Box("IDS_RETRY", "IDCANCEL", after={READ: 1})),
                NOT_FINISHED,
                after=(Shows(ACTIVITY, r"Bytes Sent: \d+ of {upgrade_len}"),)),),
            records=3),
        SECOND_RUN)),

    # The program opens its image for reading and shares it with everybody.
    # By the sharing rules an open succeeds when it asks for no access that
    # a holder's sharing denies and its own sharing grants every access a
    # holder has: so a holder that lets others read does not stop the load,
    # even one that writes the file; only one that lets nobody read does.
    Row("image-held-open", "matrix", "Z0_303.hex held open by another program", hook="image_held_open", sessions=(
        Unit(runs=(
            dataclasses.replace(WHOLE_UPGRADE, hook_args=("r", "r")),
            upgrade(result=NOT_FINISHED, confirm="IDNO", hook_args=("rw", "r")),
            Run("IDC_UPGRADE", (Box(Literal("Sharing violation while accessing {image}.")),), NOT_FINISHED,
                after=(Do("expect-text", ACTIVITY, "Loading File..."),), hook_args=("r", "none"))),
            # The upgrade and the declined run opened the port; the refused load did not.
            opened=2),
        SECOND_RUN)),

    Row("dir-non-ascii", "matrix", "current directory Prüfstand-测试", hook="dir_non_ascii",
        at_start=(Do("expect-text", "IDC_UPGRADE_FILE", "{image}"),), sessions=(
            Unit(runs=(WHOLE_UPGRADE,)), SECOND_RUN)),

    # Windows keeps a current directory of at most 258 characters (259 with
    # the separator after it); the images' paths are longer than MAX_PATH.
    # The program file lies in a short folder, as when a shortcut starts it
    # in the images' folder.
    Row("dir-at-limit", "matrix", "current directory of 258 characters, the longest Windows keeps",
        hook="dir_at_limit", at_start=(Do("expect-text", "IDC_UPGRADE_FILE", "{image}"),), sessions=(
            Unit(runs=(WHOLE_UPGRADE,)), SECOND_RUN)),

    # A stranger's COMCTL32.dll and comdlg32.dll beside the program (its
    # downloads folder) and in the working folder, with Wine searching for
    # them as Windows does for a DLL that is not a known one: the program
    # takes the system folder's, its window comes up with the progress bar,
    # and a run works.
    Row("dll-planted", "matrix", "COMCTL32.dll and comdlg32.dll planted beside the program and in its working folder",
        hook="planted_system_dlls",
        at_start=(Do("expect-text", "IDC_UPGRADE", "&Upgrade Q482 Software"),
                  Do("expect-visible", "IDC_PROGRESS", "1")), sessions=(SECOND_RUN,)),

    # The unit's side of the timing, one row per number: each row passes
    # when the unit took what the program sent at the unit's own pace (it
    # refuses, and notes, a pause that falls short: every row checks that),
    # or when the unit's answers at the edges of the reads it relies on land
    # where it relies on.
    # The codes one a write, each byte at least kCodeByteGapMs after the one
    # before: else the unit does not hear them and never answers.
    Row("unit-code-pace", "matrix", "the access codes at the unit's pace", sessions=(
        Unit(runs=(WHOLE_UPGRADE,), received=UPGRADE_BYTES), SECOND_RUN)),
    # The loader's prompt within the read it relies on is taken, one past it
    # is not.
    Row("unit-prompt-read", "matrix", "the loader's prompt %d ms within, then past, the read the unit relies on"
        % UNIT_EDGE_MS, sessions=(
            Unit(sim=("--answer-delay-ms", str(PROMPT_READ_MS - UNIT_EDGE_MS)), runs=(WHOLE_UPGRADE,),
                 received=UPGRADE_BYTES),
            Unit(sim=("--answer-delay-ms", str(PROMPT_READ_MS + UNIT_EDGE_MS)), runs=(
                upgrade(Box("IDS_ERR_INIT", after=ENTRY), result=NOT_FINISHED),), received=("flash-code",)),
            SECOND_RUN)),
    # The loader's command at least kCommandAfterBannerMs after the banner,
    # the image at least kImageAfterCommandMs after the command: else the
    # command is not taken or the image is answered "fail", never "pass".
    Row("unit-reset-pauses", "matrix", "the configuration loader's command and image at the unit's pace",
        sessions=(Unit(runs=SECOND_RUN.runs, received=RESET_BYTES, sent_ends=b"pass"),)),
    # The retry's erase at least kEraseAfterRetryMs after the "P" that
    # answers the failed report: else the loader does not erase.
    Row("unit-retry-pause", "matrix", "a retry's erase at the unit's pace", sessions=(
        Unit(sim=("--fail-first", "1"), runs=(
            upgrade(Box("IDS_RETRY", "IDRETRY", after=plus(TO_STREAM, {READ: 1})),
                    Box(SUCCESS_REPORT, after={"kRetryPause": 1, READ: 2})),),
            received=UPGRADE_BYTES + (b"P",) + UPGRADE_BYTES[1:], sent_ends=q482res.unit_text("kSuccessReport")),
        SECOND_RUN)),
    # Record 4 held by an XOFF ahead of record 3's "."; the XON comes
    # UNIT_EDGE_MS past the time the unit gives a held write: the program
    # gave it up by then, and record 4 never arrives.
    Row("unit-held-write", "matrix", "an XON %d ms after the time a held write may stand" % UNIT_EDGE_MS, sessions=(
        Unit(sim=("--xoff-before-ack", "3", "--xon-after-ms", str(HELD_WRITE_ENDS_MS + UNIT_EDGE_MS)), runs=(
            upgrade(Box("IDS_ERR_TIMEOUT", after=plus(TO_STREAM, {WRITE: 1, READ: 1})),
                    Box("IDS_UPGRADE_FAILED", after={READ: 1}),
                    result=NOT_FINISHED),),
            received=("flash-code", b"P", ("records", 1, 3)), sent_count=((b"\x13", 1), (b"\x11", 1))),
        SECOND_RUN)),

    # Without the system's comctl32 there is no progress-bar class and so no
    # window: the program ends at once, quietly.
    Row("comctl32-missing", "matrix", "the system's comctl32 cannot be loaded", hook="system_dll_missing",
        window=False, sessions=()),
    # Without the system's comdlg32 the program ends as quietly, though only
    # the Browse box would need it.
    Row("comdlg32-missing", "matrix", "the system's comdlg32 cannot be loaded", hook="comdlg32_missing",
        window=False, sessions=()),
    # Every load by name after start-up (the DLLs a system DLL loads for
    # itself, the Open box's) looks in the system folder only.
    Row("dll-search-flag", "matrix", "SetDefaultDllDirectories called with the system folder's flag alone",
        hook="dll_search_flag", at_start=(Do("expect-visible", "IDC_PROGRESS", "1"),), sessions=()),
)

# The dialog on a Wine virtual desktop (frames and captions drawn as on a
# real one), from its first look to a whole upgrade, in a folder whose name
# has a blank and letters outside ASCII: the images are found through the
# current directory, whatever it is called.
UI_FOLDER = "Prüfstand 1"

# Under Wine a COM port mapped to a missing path opens and then refuses its
# settings; on Windows the open itself would fail.
COM2_RUN = Run("IDC_UPGRADE", (Box("IDS_ERR_CONFIG_PORT"),), NOT_FINISHED,
               before=(Do("check", "IDC_COM2"), Do("expect-unchecked", "IDC_COM1")),
               after=focus_after_run("IDC_COM2") + (Do("check", "IDC_COM1"), Do("expect-unchecked", "IDC_COM2")))

DECLINED_RUN = Run("IDC_UPGRADE", (Box("IDS_CONFIRM", "IDNO", expect=((ACTIVITY, "Loading File..."),)),),
                   NOT_FINISHED, after=focus_after_run("IDC_COM1"))

# Still inside the run while the box is open: every byte counted.
RESET_RUN = Run("IDC_RESET_CONFIG",
                (Box("IDS_CONFIG_DONE", after=ACCESS, expect=((ACTIVITY, "Bytes Sent: {reset_len} of {reset_len}"),)),),
                FINISHED, after=focus_after_run("IDC_COM1"))

# A close request during the run is refused. The elapsed time counts from
# after the erase: the streaming alone, which is well under the two
# handshake reads however slow the machine.
UPGRADE_RUN = upgrade(
    Do("close"),
    Wait(ACTIVITY, "Initializing Upgrade Process..."),
    Do("expect-locked", "1"),
    Wait(ACTIVITY, "Erasing Flash ROM...", after=ENTRY),
    Do("expect-locked", "1"),
    Wait(ACTIVITY, "Bytes Sent: ", after={READ: 1}, prefix=True),
    Do("expect-locked", "1"),
    Do("expect-text", "IDC_STATUS_RESULT", ""),
    Box(SUCCESS_REPORT, after=plus(TO_STREAM, {READ: 1})),
    after=(Do("expect-text", ACTIVITY, "Bytes Sent: {upgrade_len} of {upgrade_len}"),
           Shows("IDC_STATUS_ELAPSED", r"Elapsed Time: 00:00:(\d\d)", below={READ: 2}),
           Shows("IDC_STATUS_RATE", r"Overall Rate: .*"),
           # The last chunk (the end record) is counted after the bar moved.
           Do("expect-progress", "{upgrade_steps_before_end}", "0", "{upgrade_steps}"))
    + focus_after_run("IDC_COM1"))

UI = (
    Row("window-at-start", "ui", "the window as it opens; the driver reports a failed expectation", desktop=True,
        folder=UI_FOLDER,
        at_start=(
            Do("expect-centred"),
            Do("expect-checked", "IDC_COM1"),
            Do("expect-unchecked", "IDC_COM2"),
            Do("expect-unchecked", "IDC_COM3"),
            Do("expect-unchecked", "IDC_COM4"),
            # The file row is never shown: edit box, Browse, and its label.
            Do("expect-visible", "IDC_UPGRADE_FILE", "0"),
            Do("expect-visible", "IDC_BROWSE", "0"),
            Do("expect-visible", "=Upgrade File:", "0"),
            Do("expect-visible", "=Port:", "1"),
            Do("expect-visible", "IDC_UPGRADE", "1"),
            Do("expect-visible", "IDC_RESET_CONFIG", "1"),
            Do("expect-visible", "IDCANCEL", "1"),
            Do("expect-locked", "0"),
            Do("expect-text", ACTIVITY, ""),
            Do("expect-text", "IDC_STATUS_RESULT", ""),
            # The driver itself: a failed expectation is exit code 1.
            Do("fails", "expect-text", "IDC_STATUS_RESULT", "no such text"),
        ),
        sessions=(Unit(runs=(), opened=0),)),
    # Browse is hidden, but any program can post its click: the Open box
    # comes up, from the system's comdlg32, over the window; Cancel leaves
    # the image's path as it was.
    Row("browse-open-box", "ui", "Browse clicked by message: the Open box, then Cancel", desktop=True,
        folder=UI_FOLDER, at_start=(
            Do("post-click", "IDC_BROWSE"),
            Do("wait-box", "30000"),  # no time-out of the program bounds it: a hang limit
            Do("expect-box-caption", "Open"),
            Do("expect-box-button", "IDOK", "&Open"),
            Do("expect-box-button", "IDCANCEL", "Cancel"),
            Do("answer", "IDCANCEL"),
            Do("expect-no-box"),
            Do("expect-locked", "0"),
            Do("expect-text", "IDC_UPGRADE_FILE", "{image}"),
        ), sessions=(Unit(runs=(), opened=0),)),
    Row("com2-no-unit", "ui", "COM2, where there is no unit: the port's message, no confirmation", desktop=True,
        folder=UI_FOLDER, sessions=(Unit(runs=(COM2_RUN,), opened=0),)),
    Row("upgrade-declined", "ui", "upgrade declined at the confirmation", desktop=True, folder=UI_FOLDER,
        sessions=(Unit(runs=(DECLINED_RUN,), received=()),)),
    # Escape then ends the dialog, and with it the program.
    Row("config-reset", "ui", "configuration reset; then the keyboard: Tab, Escape", desktop=True, folder=UI_FOLDER,
        close_by=("key", "ESCAPE"), sessions=(Unit(runs=(RESET_RUN,), received=RESET_BYTES, sent_ends=b"pass"),)),
    # The session ends (log-off, shut-down) while no run is in progress: the
    # program ends with it. Not on a Wine virtual desktop: there Wine's end
    # of the session did not reach the program's window.
    Row("session-end", "ui", "the session ends after a run", folder=UI_FOLDER,
        close_by=("end-session",), sessions=(Unit(runs=(RESET_RUN,), received=RESET_BYTES, sent_ends=b"pass"),)),
    Row("upgrade", "ui", "software upgrade, with a close request during the run", desktop=True, folder=UI_FOLDER,
        sessions=(Unit(runs=(UPGRADE_RUN,), received=UPGRADE_BYTES),)),
    # The same runs one after another in one window, each starting where
    # the one before left the program.
    Row("runs-in-one-window", "ui", "COM2, declined, reset, upgrade in one window", desktop=True, folder=UI_FOLDER,
        sessions=(Unit(runs=(COM2_RUN, DECLINED_RUN, RESET_RUN, UPGRADE_RUN), opened=3,
                       received=RESET_BYTES + UPGRADE_BYTES),)),
)

ROWS = MATRIX + UI
