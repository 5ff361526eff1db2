// q482probe: measures the running Q482 Upgrade window from a second Win32
// program under Wine, for scripts/bench. Prints one line of figures per
// command; never judges them (the exit code is nonzero only when a
// measurement could not be made at all).
//
//   q482probe.exe [--desktop NAME] COMMAND ARGS...
//
//   proc
//       handle count, private bytes, working set and its peak of the
//       program's process: as GetProcessHandleCount and
//       GetProcessMemoryInfo answer, and as counted from the system's handle
//       table and the process's committed private regions.
//   respond N GAP_MS send|input
//       N sent messages (WM_NULL, SendMessageTimeout) to the main window,
//       GAP_MS apart; reply times p50/p99/max. "send": the message alone.
//       "input": with a posted message alongside, as any input (mouse,
//       key, paint) would arrive.
//   repaint TIMEOUT_MS
//       covers the main window with a window of our own, uncovers it, and
//       times until no pixel of the cover's colour is left on the window's
//       place on the screen.
//   retry-then-repaint WAIT_MS TIMEOUT_MS
//       answers the program's open box with Retry, waits WAIT_MS, then as
//       "repaint": the program sleeps after a retry, so this is the case
//       where nothing of the program repaints until the sleep is over.
#include <windows.h>
#include <psapi.h>
#include <winternl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const wchar_t kMainCaption[] = L"Q482 Upgrade Application v3.03";
const wchar_t kDialogClass[] = L"#32770";
const COLORREF kCoverColour = RGB(255, 0, 255);
const UINT kSendTimeoutMs = 30000;

LARGE_INTEGER g_freq;

double NowMs() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) * 1000.0 / double(g_freq.QuadPart);
}

int Fail(const char* what) {
    std::fprintf(stderr, "q482probe: %s (error %lu)\n", what, GetLastError());
    return 1;
}

HWND FindMain() { return FindWindowW(kDialogClass, kMainCaption); }

DWORD ProcessOf(HWND h) {
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    return pid;
}

// Nearest-rank percentile of sorted samples.
double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return 0;
    size_t rank = size_t(p * double(sorted.size()) + 0.999999);
    rank = std::max<size_t>(1, std::min(rank, sorted.size()));
    return sorted[rank - 1];
}

// Handles the process holds, from the system's handle table: under Wine,
// GetProcessHandleCount answers 0 for another process.
long HandleTableCount(DWORD pid) {
    std::vector<BYTE> buf(1 << 16);
    for (int tries = 0; tries < 8; ++tries) {
        ULONG need = 0;
        NTSTATUS st = NtQuerySystemInformation(SystemHandleInformation, buf.data(), ULONG(buf.size()), &need);
        if (st == 0) {
            const auto* info = reinterpret_cast<const SYSTEM_HANDLE_INFORMATION*>(buf.data());
            long n = 0;
            for (ULONG i = 0; i < info->Count; ++i)
                if (info->Handle[i].OwnerPid == pid)
                    ++n;
            return n;
        }
        buf.resize(std::max<size_t>(buf.size() * 2, size_t(need) + 4096));
    }
    return -1;
}

// Committed private memory, region by region: what "private bytes" counts,
// read from the address space itself (Wine reports PrivateUsage as 0 for
// another process).
unsigned long long CommittedPrivate(HANDLE h) {
    unsigned long long sum = 0;
    MEMORY_BASIC_INFORMATION mbi;
    for (const BYTE* p = NULL; VirtualQueryEx(h, p, &mbi, sizeof mbi) == sizeof mbi;) {
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE)
            sum += mbi.RegionSize;
        const BYTE* next = static_cast<const BYTE*>(mbi.BaseAddress) + mbi.RegionSize;
        if (next <= p)
            break;
        p = next;
    }
    return sum;
}

int Proc(HWND main) {
    DWORD pid = ProcessOf(main);
    HANDLE h = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    if (!h)
        return Fail("OpenProcess");
    DWORD handles = 0;
    BOOL hcOk = GetProcessHandleCount(h, &handles);
    PROCESS_MEMORY_COUNTERS_EX mc = {};
    mc.cb = sizeof mc;
    BOOL mcOk = GetProcessMemoryInfo(h, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&mc), sizeof mc);
    unsigned long long priv = CommittedPrivate(h);
    CloseHandle(h);
    if (!hcOk || !mcOk)
        return Fail(hcOk ? "GetProcessMemoryInfo" : "GetProcessHandleCount");
    std::printf("proc pid=%lu handles=%lu handle_table=%ld private_usage=%llu committed_private=%llu "
                "working_set=%llu peak_working_set=%llu\n",
                pid, handles, HandleTableCount(pid), (unsigned long long)mc.PrivateUsage, priv,
                (unsigned long long)mc.WorkingSetSize, (unsigned long long)mc.PeakWorkingSetSize);
    return 0;
}

// One sent message, answered on a thread of its own so that the probe's
// main thread can act while it is outstanding.
struct SendJob {
    HWND h;
    double answeredMs;
    BOOL ok;
    volatile LONG sending;
};

DWORD WINAPI SendThread(LPVOID p) {
    auto* j = static_cast<SendJob*>(p);
    DWORD_PTR r = 0;
    InterlockedExchange(&j->sending, 1);
    j->ok = SendMessageTimeoutW(j->h, WM_NULL, 0, 0, SMTO_NORMAL, kSendTimeoutMs, &r) != 0;
    j->answeredMs = NowMs();
    return 0;
}

// "send": the message alone; the time runs from the send to its answer.
// "input": while the message is outstanding (from 1 ms after the send
// began) a WM_NULL is posted every millisecond, as mouse or keyboard input
// would arrive; the time runs from the first post to the answer. A post
// that comes before the sent message is queued wakes the program for
// nothing, and the next post does it: those are counted as extra posts.
int Respond(HWND main, int n, int gapMs, bool input) {
    std::vector<double> ms;
    int failed = 0, answeredEarly = 0, extraPosts = 0;
    double start = NowMs();
    for (int i = 0; i < n; ++i) {
        SendJob job = {main, 0, FALSE, 0};
        double t0 = NowMs();
        HANDLE t = CreateThread(NULL, 0, SendThread, &job, 0, NULL);
        if (!t)
            return Fail("CreateThread");
        bool early = false;
        if (input) {
            while (!job.sending)
                Sleep(0);
            Sleep(1);
            double firstPost = NowMs();
            int posts = 0;
            while (WaitForSingleObject(t, 0) == WAIT_TIMEOUT) {
                PostMessageW(main, WM_NULL, 0, 0);
                ++posts;
                if (WaitForSingleObject(t, 1) == WAIT_OBJECT_0)
                    break;
            }
            early = job.answeredMs < firstPost;
            if (!early && posts > 1)
                extraPosts += posts - 1;
            t0 = firstPost;
        } else {
            WaitForSingleObject(t, INFINITE);
        }
        CloseHandle(t);
        if (!job.ok)
            ++failed;
        else if (early)
            ++answeredEarly;
        else
            ms.push_back(job.answeredMs - t0);
        if (gapMs > 0)
            Sleep(DWORD(gapMs));
    }
    double span = NowMs() - start;
    std::sort(ms.begin(), ms.end());
    std::printf("respond mode=%s n=%d timed=%zu timed_out=%d answered_before_input=%d extra_posts=%d "
                "p50_ms=%.3f p99_ms=%.3f max_ms=%.3f min_ms=%.3f span_ms=%.0f\n",
                input ? "input" : "send", n, ms.size(), failed, answeredEarly, extraPosts, Percentile(ms, 0.50),
                Percentile(ms, 0.99), ms.empty() ? 0.0 : ms.back(), ms.empty() ? 0.0 : ms.front(), span);
    return ms.empty() ? 1 : 0;
}

// Pixels of a screen rectangle, read through the screen's DC.
class Grab {
public:
    Grab(const RECT& r) : m_r(r) {
        m_w = r.right - r.left;
        m_h = r.bottom - r.top;
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = m_w;
        bi.bmiHeader.biHeight = -m_h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        bi.bmiHeader.biCompression = BI_RGB;
        m_screen = GetDC(NULL);
        m_mem = CreateCompatibleDC(m_screen);
        m_bmp = CreateDIBSection(m_mem, &bi, DIB_RGB_COLORS, reinterpret_cast<void**>(&m_bits), NULL, 0);
        m_old = SelectObject(m_mem, m_bmp);
    }
    ~Grab() {
        SelectObject(m_mem, m_old);
        DeleteObject(m_bmp);
        DeleteDC(m_mem);
        ReleaseDC(NULL, m_screen);
    }
    bool Ok() const { return m_bits != NULL; }
    // How many pixels show the colour now.
    long Count(COLORREF c) {
        BitBlt(m_mem, 0, 0, m_w, m_h, m_screen, m_r.left, m_r.top, SRCCOPY);
        GdiFlush();
        DWORD want = (DWORD(GetRValue(c)) << 16) | (DWORD(GetGValue(c)) << 8) | GetBValue(c);
        long n = 0;
        for (long i = 0, all = long(m_w) * m_h; i < all; ++i)
            if ((m_bits[i] & 0xFFFFFF) == want)
                ++n;
        return n;
    }
    long Pixels() const { return long(m_w) * m_h; }

private:
    RECT m_r;
    int m_w = 0, m_h = 0;
    HDC m_screen = NULL, m_mem = NULL;
    HBITMAP m_bmp = NULL;
    HGDIOBJ m_old = NULL;
    DWORD* m_bits = NULL;
};

void PumpFor(DWORD ms) {
    DWORD end = GetTickCount() + ms;
    while (int(end - GetTickCount()) > 0) {
        MSG m;
        while (PeekMessageW(&m, NULL, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
        MsgWaitForMultipleObjects(0, NULL, FALSE, 5, QS_ALLINPUT);
    }
}

int Repaint(HWND main, DWORD timeoutMs) {
    RECT r;
    GetWindowRect(main, &r);
    // The client area only: the frame is drawn by the system, not the program.
    RECT c;
    GetClientRect(main, &c);
    POINT o = {0, 0};
    ClientToScreen(main, &o);
    RECT area = {o.x, o.y, o.x + c.right, o.y + c.bottom};
    Grab grab(area);
    if (!grab.Ok())
        return Fail("cannot read the screen");
    long before = grab.Count(kCoverColour);

    HBRUSH brush = CreateSolidBrush(kCoverColour);
    WNDCLASSW wc = {};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(NULL);
    wc.hbrBackground = brush;
    wc.lpszClassName = L"q482probe_cover";
    RegisterClassW(&wc);
    HWND cover = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, wc.lpszClassName, L"cover",
                                 WS_POPUP, r.left, r.top, r.right - r.left, r.bottom - r.top, NULL, NULL, wc.hInstance,
                                 NULL);
    if (!cover)
        return Fail("cannot create the cover window");
    ShowWindow(cover, SW_SHOWNOACTIVATE);
    UpdateWindow(cover);
    PumpFor(300);
    long covered = grab.Count(kCoverColour);

    double t0 = NowMs();
    DestroyWindow(cover);
    long left = covered;
    double restored = -1;
    while (NowMs() - t0 < timeoutMs) {
        left = grab.Count(kCoverColour);
        if (left == 0) {
            restored = NowMs() - t0;
            break;
        }
        PumpFor(2);
    }
    DeleteObject(brush);
    std::printf("repaint pixels=%ld cover_colour_before=%ld covered=%ld left=%ld restored_ms=%.1f\n", grab.Pixels(),
                before, covered, left, restored);
    return covered == 0 ? Fail("the cover did not show on the screen") : 0;
}

// The program's open message box: a visible top-level dialog of its
// process other than the main window.
HWND FindBox(HWND main) {
    struct Ctx {
        HWND main, box;
        DWORD pid;
    } ctx{main, NULL, ProcessOf(main)};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            auto* c = reinterpret_cast<Ctx*>(lp);
            wchar_t cls[16] = {0};
            GetClassNameW(h, cls, 16);
            if (h != c->main && IsWindowVisible(h) && ProcessOf(h) == c->pid && lstrcmpW(cls, kDialogClass) == 0) {
                c->box = h;
                return FALSE;
            }
            return TRUE;
        },
        (LPARAM)&ctx);
    return ctx.box;
}

int RetryThenRepaint(HWND main, DWORD waitMs, DWORD timeoutMs) {
    HWND box = FindBox(main);
    if (!box)
        return Fail("no box is open");
    HWND retry = GetDlgItem(box, IDRETRY);
    if (!retry)
        return Fail("the box has no Retry button");
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDRETRY, BN_CLICKED), (LPARAM)retry);
    double t0 = NowMs();
    while (IsWindow(box) && IsWindowVisible(box) && NowMs() - t0 < 5000)
        Sleep(5);
    std::printf("retry box_closed_ms=%.1f\n", NowMs() - t0);
    Sleep(waitMs);
    return Repaint(main, timeoutMs);
}

int Usage() {
    std::fputs("usage: q482probe [--desktop NAME] proc | respond N GAP_MS send|input | repaint TIMEOUT_MS |\n"
               "       retry-then-repaint WAIT_MS TIMEOUT_MS\n",
               stderr);
    return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    QueryPerformanceFrequency(&g_freq);
    std::vector<std::wstring> a(argv + 1, argv + argc);
    if (a.size() >= 2 && a[0] == L"--desktop") {
        HDESK d = OpenDesktopW(a[1].c_str(), 0, FALSE, GENERIC_ALL);
        if (!d || !SetThreadDesktop(d))
            return Fail("cannot use the desktop");
        a.erase(a.begin(), a.begin() + 2);
    }
    if (a.empty())
        return Usage();
    HWND main = FindMain();
    if (!main)
        return Fail("main window not found");
    auto num = [&](size_t i) { return i < a.size() ? _wtoi(a[i].c_str()) : -1; };
    if (a[0] == L"proc" && a.size() == 1)
        return Proc(main);
    if (a[0] == L"respond" && a.size() == 4 && num(1) > 0 && num(2) >= 0 && (a[3] == L"send" || a[3] == L"input"))
        return Respond(main, num(1), num(2), a[3] == L"input");
    if (a[0] == L"repaint" && a.size() == 2 && num(1) > 0)
        return Repaint(main, DWORD(num(1)));
    if (a[0] == L"retry-then-repaint" && a.size() == 3 && num(1) >= 0 && num(2) > 0)
        return RetryThenRepaint(main, DWORD(num(1)), DWORD(num(2)));
    return Usage();
}
