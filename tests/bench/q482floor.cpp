// q482floor: the least a Win32 program can do to stream an image stop and
// wait, as the floor the real program is measured against (scripts/bench,
// with q482peer behind the port). The port gets the program's settings; each
// record goes out in one overlapped write and its "." comes back in one
// overlapped one-byte read, and while either is pending the thread waits as
// the program does: MsgWaitForMultipleObjects on the transfer's event and
// the same input, dispatching what arrives. Nothing else: no progress, no
// status texts, no checks beyond the ".".
//
//   q482floor.exe [--reuse-event] COMn IMAGE
//
// By default each transfer gets an event of its own, as in the program;
// --reuse-event keeps one for the whole run. Before the records: the entry
// code in one write, the 34-byte prompt read, "P", the 10-byte file prompt
// read. Prints one line: records, acknowledged, and its own time per record.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "LineSettings.h"
#include "Timeouts.h"

namespace {

const DWORD kWakeMask = QS_KEY | QS_MOUSEMOVE | QS_MOUSEBUTTON | QS_POSTMESSAGE | QS_TIMER | QS_PAINT | QS_HOTKEY;
const char kEntryCode[] = "\xB5!QUIRK!";

bool g_reuse = false;
HANDLE g_event = NULL;

int Fail(const char* what) {
    std::fprintf(stderr, "q482floor: %s (error %lu)\n", what, GetLastError());
    return 1;
}

void Pump() {
    MSG m;
    while (PeekMessageW(&m, NULL, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

template <typename Issue>
bool Transfer(HANDLE port, DWORD* done, Issue issue) {
    OVERLAPPED ov = {};
    ov.hEvent = g_reuse ? g_event : CreateEventW(NULL, TRUE, FALSE, NULL);
    if (!ov.hEvent)
        return false;
    bool ok;
    if (issue(&ov))
        ok = true;
    else if (GetLastError() != ERROR_IO_PENDING)
        ok = false;
    else {
        for (;;) {
            DWORD w = MsgWaitForMultipleObjects(1, &ov.hEvent, FALSE, INFINITE, kWakeMask);
            if (w == WAIT_OBJECT_0)
                break;
            if (w == WAIT_OBJECT_0 + 1)
                Pump();
        }
        ok = GetOverlappedResult(port, &ov, done, FALSE) != 0;
    }
    if (!g_reuse)
        CloseHandle(ov.hEvent);
    return ok;
}

DWORD Write(HANDLE port, const char* p, DWORD n) {
    DWORD done = 0;
    Transfer(port, &done, [&](OVERLAPPED* ov) { return WriteFile(port, p, n, &done, ov); });
    return done;
}

DWORD Read(HANDLE port, char* p, DWORD n) {
    DWORD done = 0;
    Transfer(port, &done, [&](OVERLAPPED* ov) { return ReadFile(port, p, n, &done, ov); });
    return done;
}

// The program's line settings and time-outs, from its own headers.
bool Configure(HANDLE port) {
    COMMTIMEOUTS t = {};
    t.ReadTotalTimeoutConstant = kReadTotalTimeout;
    t.WriteTotalTimeoutConstant = kWriteTotalTimeout;
    DCB dcb = {};
    dcb.DCBlength = sizeof dcb;
    if (!SetupComm(port, kQueueSize, kQueueSize) || !GetCommState(port, &dcb) || !BuildCommDCB(kLineSettings, &dcb))
        return false;
    SetLineFlags(&dcb);
    return SetCommState(port, &dcb) && SetCommTimeouts(port, &t);
}

// Records as the program cuts them: from one ":" to the next, at most 255
// bytes.
std::vector<std::string> Chunks(const std::string& image) {
    std::vector<std::string> out;
    size_t p = 0;
    while (p < image.size()) {
        size_t n = 1;
        while (p + n < image.size() && image[p + n] != ':' && n < 256)
            ++n;
        if (n == 256)
            break;
        out.push_back(image.substr(p, n));
        p += n;
    }
    return out;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    int i = 1;
    if (i < argc && std::wstring(argv[i]) == L"--reuse-event") {
        g_reuse = true;
        ++i;
    }
    if (argc - i != 2) {
        std::fputs("usage: q482floor [--reuse-event] COMn IMAGE\n", stderr);
        return 2;
    }
    HANDLE f = CreateFileW(argv[i + 1], GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    if (f == INVALID_HANDLE_VALUE)
        return Fail("cannot open the image");
    std::string image(GetFileSize(f, NULL), '\0');
    DWORD got = 0;
    BOOL readOk = ReadFile(f, &image[0], DWORD(image.size()), &got, NULL);
    CloseHandle(f);
    if (!readOk || got != image.size())
        return Fail("cannot read the image");
    std::vector<std::string> chunks = Chunks(image);

    // A window of its own, as the program has: its waits then watch the
    // display connection too.
    HWND wnd = CreateWindowExW(0, L"STATIC", L"q482floor", WS_OVERLAPPED | WS_VISIBLE, 0, 0, 200, 80, NULL, NULL,
                               GetModuleHandleW(NULL), NULL);
    if (!wnd)
        return Fail("cannot create the window");
    Pump();

    HANDLE port = CreateFileW((std::wstring(L"\\\\.\\") + argv[i]).c_str(), GENERIC_READ | GENERIC_WRITE, 0, NULL,
                              OPEN_EXISTING, FILE_FLAG_OVERLAPPED, NULL);
    if (port == INVALID_HANDLE_VALUE)
        return Fail("cannot open the port");
    if (!Configure(port))
        return Fail("cannot configure the port");
    if (g_reuse && !(g_event = CreateEventW(NULL, TRUE, FALSE, NULL)))
        return Fail("CreateEvent");

    char buf[64];
    Write(port, kEntryCode, 8);
    if (Read(port, buf, 34) != 34)
        return Fail("no prompt");
    Write(port, "P", 1);
    if (Read(port, buf, 10) != 10)
        return Fail("no file prompt");

    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    QueryPerformanceCounter(&t0);
    size_t acked = 0;
    for (const std::string& c : chunks) {
        Write(port, c.data(), DWORD(c.size()));
        if (Read(port, buf, 1) != 1 || buf[0] != '.')
            break;
        ++acked;
    }
    QueryPerformanceCounter(&t1);
    CloseHandle(port);
    if (g_event)
        CloseHandle(g_event);
    DestroyWindow(wnd);
    double ms = double(t1.QuadPart - t0.QuadPart) * 1000.0 / double(freq.QuadPart);
    std::printf("floor event=%s records=%zu acknowledged=%zu ms_per_record=%.4f\n", g_reuse ? "reused" : "per-call",
                chunks.size(), acked, chunks.empty() ? 0.0 : ms / double(chunks.size()));
    return acked == chunks.size() ? 0 : 1;
}
