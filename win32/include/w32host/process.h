// Process-wide facts of the host stand-in (test-facing).
#pragma once

#include <string>

namespace w32host {

// GetCurrentDirectory reports this (a real folder; default: the real one).
// Paths given to CreateFile may use '\\' or '/' as separators.
void SetCurrentDirectoryOverride(const std::string& dir);
// GetModuleFileName(NULL) gives dir + "/Q482Upgrade.exe" (default: the
// folder of the running test binary).
void SetModuleDirectory(const std::string& dir);
// GetWindowsDirectory reports this; profile files named without a folder
// are looked up there (default: the module directory).
void SetWindowsDirectory(const std::string& dir);
// Everything passed to OutputDebugString since Reset(), concatenated.
const std::string& DebugOutput();

}  // namespace w32host
