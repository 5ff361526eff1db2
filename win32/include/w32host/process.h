// Process-wide facts of the host stand-in (test-facing).
#pragma once

#include <string>

#include "w32/types.h"

namespace w32host {

// GetCurrentDirectory reports this (a real folder; default: the real one).
// Paths given to CreateFile may use '\' or '/' as separators. Besides host
// paths, the file functions take Windows forms: "Z:\dir" is the host's
// "/dir", as in Wine; "\\server\share\dir" is on a share mapped below; and
// both in the extended form, "\\?\Z:\dir" and "\\?\UNC\server\share\dir".
// Outside the extended form a path of MAX_PATH characters or more is
// refused with ERROR_PATH_NOT_FOUND, as on Windows.
void SetCurrentDirectoryOverride(const std::string& dir);
// "\\server\share" (names in any case) is this host folder.
void MapShare(const std::string& server, const std::string& share, const std::string& hostDir);
// GetModuleFileName(NULL) gives dir + "/" + the module's name, or with '\'
// for a folder in Windows form (default: the folder of the running test
// binary).
void SetModuleDirectory(const std::string& dir);
// The module's file name, e.g. "Program.exe" (default: the running test
// binary's own). GetModuleHandle knows the module by it, with or without
// its extension.
void SetModuleName(const std::string& fileName);

// What the thread holds through SetThreadExecutionState(ES_CONTINUOUS | ...):
// the ES_ bits in effect until it gives them back, ES_CONTINUOUS left out
// (0: nothing held, the system may sleep when idle).
DWORD HeldExecutionState();
// How often the thread has reset the idle timers without holding them (a
// call without ES_CONTINUOUS).
int IdleTimerResets();

}  // namespace w32host
