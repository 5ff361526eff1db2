// q482hold: another program on the PC that has a COM port or a file open,
// for the end-to-end rows under Wine.
//
//   q482hold.exe port NAME RELEASE MAXMS
//       open NAME (e.g. COM1) exclusively, as a terminal program does, and
//       keep it until the file RELEASE exists or MAXMS have passed
//   q482hold.exe file PATH ACCESS SHARE RELEASE MAXMS
//       open the existing file PATH with ACCESS (r, rw) and SHARE (none, r,
//       w, rw) and keep it likewise
//   q482hold.exe probe NAME
//       try to open NAME exclusively and close it again at once
//
// One line on stdout says what happened: "held NAME", "free NAME", or
// "refused NAME error N"; "released NAME" follows when a hold ends.
// Exit code 0 when the open succeeded, 1 when it was refused, 2 for usage.
#include <windows.h>

#include <string>

namespace {

void Line(const std::wstring& text) {
    std::string s;
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), NULL, 0, NULL, NULL);
    s.resize((size_t)n);
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), &s[0], n, NULL, NULL);
    s += "\n";
    DWORD done = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), s.data(), (DWORD)s.size(), &done, NULL);
}

int Usage() {
    Line(L"usage: q482hold port NAME RELEASE MAXMS | file PATH r|rw none|r|w|rw RELEASE MAXMS | probe NAME");
    return 2;
}

bool Number(const wchar_t* s, DWORD* out) {
    wchar_t* end = NULL;
    unsigned long v = wcstoul(s, &end, 10);
    if (!*s || *end)
        return false;
    *out = (DWORD)v;
    return true;
}

int Refused(const std::wstring& name) {
    Line(L"refused " + name + L" error " + std::to_wstring(GetLastError()));
    return 1;
}

// Keeps h open until the release file appears, or for maxMs at most, so a
// test that dies half-way never leaves the port or file held for long.
int Hold(HANDLE h, const std::wstring& name, const std::wstring& release, DWORD maxMs) {
    Line(L"held " + name);
    DWORD start = GetTickCount();
    while (GetFileAttributesW(release.c_str()) == INVALID_FILE_ATTRIBUTES && GetTickCount() - start < maxMs)
        Sleep(20);
    CloseHandle(h);
    Line(L"released " + name);
    return 0;
}

HANDLE OpenPort(const std::wstring& name) {
    return CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3)
        return Usage();
    std::wstring op = argv[1], name = argv[2];
    DWORD maxMs = 0;

    if (op == L"probe" && argc == 3) {
        HANDLE h = OpenPort(name);
        if (h == INVALID_HANDLE_VALUE)
            return Refused(name);
        CloseHandle(h);
        Line(L"free " + name);
        return 0;
    }
    if (op == L"port" && argc == 5 && Number(argv[4], &maxMs)) {
        HANDLE h = OpenPort(name);
        if (h == INVALID_HANDLE_VALUE)
            return Refused(name);
        return Hold(h, name, argv[3], maxMs);
    }
    if (op == L"file" && argc == 7 && Number(argv[6], &maxMs)) {
        std::wstring access = argv[3], share = argv[4];
        DWORD a = access == L"r" ? GENERIC_READ : access == L"rw" ? GENERIC_READ | GENERIC_WRITE : 0;
        DWORD s = share == L"none" ? 0
                  : share == L"r"  ? FILE_SHARE_READ
                  : share == L"w"  ? FILE_SHARE_WRITE
                  : share == L"rw" ? FILE_SHARE_READ | FILE_SHARE_WRITE
                                   : ~0u;
        if (!a || s == ~0u)
            return Usage();
        HANDLE h = CreateFileW(name.c_str(), a, s, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
        if (h == INVALID_HANDLE_VALUE)
            return Refused(name);
        return Hold(h, name, argv[5], maxMs);
    }
    return Usage();
}
