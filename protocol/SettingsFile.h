// The settings file beside the program: where it is, how a long path is
// opened, and how one value of it is read.
#pragma once

#include <afxwin.h>

// The form in which a full path opens, however long it is.
CString OpenablePath(LPCTSTR pszPath);

// The folder of the program file, with its trailing separator; empty if
// the system cannot say.
CString ProgramFolder();

// Reads the value of pszKey in section [pszSection] of the settings file
// at pszPath as exactly nLength hex bytes into pOut. FALSE when the file
// cannot be read, the key is missing, or its value is not nLength bytes;
// pOut may then hold part of a value, which the caller wipes.
BOOL ReadHexSetting(LPCTSTR pszPath, const char* pszSection, const char* pszKey, BYTE* pOut, DWORD nLength);
