// q482mark.dll: a stranger's DLL planted under a system DLL's name
// (COMCTL32.dll, comdlg32.dll) beside the program and in its working
// folder, as a download or an unpacked zip would leave one. If it is ever
// loaded into a process it leaves its mark: a file q482mark.txt in the
// process's current folder and one beside itself, each naming the DLL
// file that was loaded. It needs nothing but kernel32.
#include <windows.h>

namespace {

void Mark(const wchar_t* folder, DWORD folderLen, const wchar_t* self) {
    wchar_t path[MAX_PATH + 16];
    if (folderLen == 0 || folderLen > MAX_PATH)
        return;
    lstrcpynW(path, folder, static_cast<int>(folderLen) + 1);
    if (path[folderLen - 1] != L'\\')
        lstrcatW(path, L"\\");
    lstrcatW(path, L"q482mark.txt");
    HANDLE h = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, NULL);
    if (h == INVALID_HANDLE_VALUE)
        return;
    char line[3 * MAX_PATH + 2];
    int n = WideCharToMultiByte(CP_UTF8, 0, self, -1, line, sizeof line - 2, NULL, NULL);
    if (n > 0) {
        line[n - 1] = '\n';
        DWORD written = 0;
        WriteFile(h, line, static_cast<DWORD>(n), &written, NULL);
    }
    CloseHandle(h);
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE hinst, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH)
        return TRUE;
    wchar_t self[MAX_PATH], dir[MAX_PATH];
    DWORD n = GetModuleFileNameW(hinst, self, MAX_PATH);
    if (n == 0 || n >= MAX_PATH)
        return TRUE;
    Mark(dir, GetCurrentDirectoryW(MAX_PATH, dir), self);
    DWORD cut = n;
    while (cut > 0 && self[cut - 1] != L'\\')
        cut--;
    if (cut > 0)
        Mark(self, cut, self);
    return TRUE;
}
