// The serial line the unit speaks, as ConfigurePort sets it: the one place it
// is written. The bench's floor (tests/bench/q482floor.cpp) takes it from
// here too, so that it is measured on the program's line.
#pragma once

#include <windows.h>

// The driver's queues, each way.
const DWORD kQueueSize = 1024;
// 11520 baud (the unit's rate, not 115200), 8 data bits, no parity, 1 stop bit.
const TCHAR kLineSettings[] = TEXT("baud=11520 parity=N data=8 stop=1");

// XON/XOFF both ways, no hardware handshake, DTR up and RTS down; the other
// flags stay as the driver has them.
inline void SetLineFlags(DCB* pDcb)
{
    pDcb->fOutxCtsFlow = FALSE;
    pDcb->fOutxDsrFlow = FALSE;
    pDcb->fDtrControl = DTR_CONTROL_ENABLE;
    pDcb->fDsrSensitivity = FALSE;
    pDcb->fOutX = TRUE;
    pDcb->fInX = TRUE;
    pDcb->fRtsControl = RTS_CONTROL_DISABLE;
}
