// The program's named time-outs and pauses, in milliseconds: the one place
// they are written. The link, the handshakes and the transfer use them; the
// contract suite holds the link to them and the host and Windows-side rows
// time what the operator sees by them (tests/wine/e2e/q482res.py reads this
// file, so keep to one "const DWORD kName = number;" a line).
#pragma once

#include <windows.h>

// Every read ends within 10 s and every write within 2 s (the port's total
// time-outs, set in ConfigurePort); these bounds are what end the link's
// waits, which have no time-out of their own.
const DWORD kReadTotalTimeout = 10000;
const DWORD kWriteTotalTimeout = 2000;

// After each byte of an access code: the unit reads its codes slowly.
const DWORD kCodeBytePause = 10;
// Before and after the configuration loader's command line.
const DWORD kCommandPause = 1000;
// After the "P" that retries a failed upgrade, before the erase.
const DWORD kRetryPause = 3000;
