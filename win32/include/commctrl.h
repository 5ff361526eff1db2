// Forwards to the stand-in's single Win32 header.
#pragma once
#include <windows.h>
