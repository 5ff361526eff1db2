// Host stand-in for the Win32 interface: the one header the program and the
// class-library layer include on the host build. On the Windows build the
// toolchain's own <windows.h> is used instead.
#pragma once

#include "w32/types.h"
#include "w32/kernel.h"
#include "w32/user.h"
