// q482drive: drives the running Q482 Upgrade window from a second Win32
// program, for the end-to-end rows and the demo under Wine. Its options,
// script syntax, output and every command with its arguments are in
// README.md beside this file (and printed by a usage error); the command
// table kCommands below is the one list to keep it in step with.
#include <windows.h>
#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace {

const wchar_t kMainCaption[] = L"Q482 Upgrade Application v3.03";
const wchar_t kDialogClass[] = L"#32770";
// A cross-process send waits at most this long (see Send): far beyond the
// program's longest stretch without a message loop (its 3-s sleep, loading
// a large image), on a slow machine too.
const UINT kSendTimeoutMs = 60000;
const DWORD kPollMs = 50;

bool g_quiet = false;
DWORD g_t0 = 0;

// ---- output -------------------------------------------------------------

std::string Utf8(const std::wstring& w) {
    if (w.empty())
        return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), NULL, 0, NULL, NULL);
    std::string s((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), (int)w.size(), &s[0], n, NULL, NULL);
    return s;
}

std::wstring Wide(const std::string& s) {
    if (s.empty())
        return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), NULL, 0);
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), &w[0], n);
    return w;
}

// Raw bytes to the handle: no text-mode translation, so "\n" stays one byte.
void WriteLine(DWORD nStd, const std::wstring& line) {
    std::string s = Utf8(line) + "\n";
    HANDLE h = GetStdHandle(nStd);
    DWORD done = 0;
    WriteFile(h, s.data(), (DWORD)s.size(), &done, NULL);
}

void Out(const std::wstring& line) { WriteLine(STD_OUTPUT_HANDLE, line); }

std::wstring Num(long long n) { return std::to_wstring(n); }

// Printable form of a control's text: the escapes that arguments take.
std::wstring Escape(const std::wstring& s) {
    std::wstring r;
    for (wchar_t c : s) {
        switch (c) {
        case L'\n': r += L"\\n"; break;
        case L'\r': r += L"\\r"; break;
        case L'\t': r += L"\\t"; break;
        case L'\\': r += L"\\\\"; break;
        case L'"': r += L"\\\""; break;
        default:
            if (c < 0x20) {
                wchar_t buf[8];
                swprintf(buf, 8, L"\\x%02X", (unsigned)c);
                r += buf;
            } else {
                r += c;
            }
        }
    }
    return r;
}

std::wstring Quote(const std::wstring& s) { return L"\"" + Escape(s) + L"\""; }

// An argument as it would be written: quoted only where it has to be.
std::wstring AsArgument(const std::wstring& s) {
    bool plain = !s.empty();
    for (wchar_t c : s)
        if (iswspace(c) || c == L'"' || c == L'\\' || c < 0x20)
            plain = false;
    return plain ? s : Quote(s);
}

std::wstring Unescape(const std::wstring& s) {
    std::wstring r;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != L'\\' || i + 1 == s.size()) {
            r += s[i];
            continue;
        }
        wchar_t c = s[++i];
        switch (c) {
        case L'n': r += L'\n'; break;
        case L'r': r += L'\r'; break;
        case L't': r += L'\t'; break;
        default: r += c; break;  // \\ and \" and anything else: the character
        }
    }
    return r;
}

// A failed expectation ends the program with a message naming the command.
struct Failure {
    std::wstring text;
};

[[noreturn]] void Fail(const std::wstring& text) { throw Failure{text}; }

DWORD Elapsed() { return GetTickCount() - g_t0; }

// ---- windows of the program ---------------------------------------------

std::wstring ClassOf(HWND h) {
    wchar_t buf[64] = {0};
    GetClassNameW(h, buf, 64);
    return buf;
}

// A message sent to the program, answered through its queue. Its port waits
// wake for posted messages, input and paint, not for a message sent by
// another process, so one could wait out a whole 10-second read: while the
// send is pending a WM_NULL is posted now and then, which wakes the wait as
// any mouse movement over the window would, and the program's own dispatch
// loop then answers the send. Plain sleeps (up to 3 s) still hold it.
struct SendJob {
    HWND h;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
    DWORD_PTR result;
    BOOL ok;
};

DWORD WINAPI SendThread(LPVOID p) {
    auto* j = static_cast<SendJob*>(p);
    j->ok = SendMessageTimeoutW(j->h, j->msg, j->wp, j->lp, SMTO_NORMAL, kSendTimeoutMs, &j->result) != 0;
    return 0;
}

LRESULT Send(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    SendJob job = {h, msg, wp, lp, 0, FALSE};
    HANDLE t = CreateThread(NULL, 0, SendThread, &job, 0, NULL);
    if (!t)
        Fail(L"cannot start a thread");
    HWND root = GetAncestor(h, GA_ROOT);
    while (WaitForSingleObject(t, 100) == WAIT_TIMEOUT)
        PostMessageW(root ? root : h, WM_NULL, 0, 0);
    CloseHandle(t);
    if (!job.ok)
        Fail(L"no answer to message " + Num(msg) + L" within " + Num(kSendTimeoutMs) + L" ms");
    return (LRESULT)job.result;
}

// WM_GETTEXT works across processes for controls too; GetWindowText would
// not send it to another process's child windows.
// One message with a buffer larger than any text the program shows, so a
// text that changes between a length query and the read is never cut short.
std::wstring TextOf(HWND h) {
    std::vector<wchar_t> buf(4096, L'\0');
    size_t got = (size_t)Send(h, WM_GETTEXT, (WPARAM)buf.size(), (LPARAM)buf.data());
    return std::wstring(buf.data(), std::min(got, buf.size() - 1));
}

LONG StyleOf(HWND h) { return GetWindowLongW(h, GWL_STYLE); }

// A control as a failure names it: control 1007 (Button "COM1").
std::wstring Described(HWND h) {
    return L"control " + Num(GetDlgCtrlID(h)) + L" (" + ClassOf(h) + L" " + Quote(TextOf(h)) + L")";
}

std::vector<HWND> Children(HWND parent) {
    std::vector<HWND> v;
    EnumChildWindows(
        parent,
        [](HWND h, LPARAM lp) -> BOOL {
            auto* pv = reinterpret_cast<std::vector<HWND>*>(lp);
            pv->push_back(h);
            return TRUE;
        },
        (LPARAM)&v);
    return v;
}

std::vector<HWND> TopLevel() {
    std::vector<HWND> v;
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
            return TRUE;
        },
        (LPARAM)&v);
    return v;
}

DWORD ProcessOf(HWND h) {
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    return pid;
}

struct ButtonName {
    int id;
    const wchar_t* name;
};
const ButtonName kButtons[] = {
    {IDOK, L"IDOK"},   {IDCANCEL, L"IDCANCEL"}, {IDABORT, L"IDABORT"}, {IDRETRY, L"IDRETRY"}, {IDIGNORE, L"IDIGNORE"},
    {IDYES, L"IDYES"}, {IDNO, L"IDNO"},         {10, L"IDTRYAGAIN"},   {11, L"IDCONTINUE"},
};

std::wstring ButtonIdName(int id) {
    for (const auto& b : kButtons)
        if (b.id == id)
            return b.name;
    return Num(id);
}

int ButtonIdOf(const std::wstring& name) {
    for (const auto& b : kButtons)
        if (name == b.name)
            return b.id;
    return 0;
}

struct BoxView {
    std::wstring caption, text;
    std::vector<std::pair<int, std::wstring>> buttons;  // visible ones, in z order
};

// The window with the keyboard focus in the thread that owns WINDOW, read
// from outside: GetFocus answers only for the caller's own thread.
HWND FocusOf(HWND window) {
    GUITHREADINFO info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    if (!GetGUIThreadInfo(GetWindowThreadProcessId(window, NULL), &info))
        Fail(L"GetGUIThreadInfo failed, error " + Num((long long)GetLastError()));
    return info.hwndFocus;
}

struct KeyName {
    const wchar_t* name;
    UINT vk;
};
// No shifted keys: the shift key's state cannot be posted, and the dialog
// code reads it with GetKeyState.
const KeyName kKeys[] = {
    {L"TAB", VK_TAB},
    {L"ESCAPE", VK_ESCAPE},
    {L"ENTER", VK_RETURN},
    {L"SPACE", VK_SPACE},
};

class Driver {
public:
    void Run(const std::vector<std::wstring>& cmd);

private:
    HWND Main();
    HWND FindMain() const { return FindWindowW(kDialogClass, kMainCaption); }
    HWND Control(const std::wstring& sel);
    HWND FindBox();
    HWND Box();
    BoxView ReadBox(HWND box);
    void WaitUntil(DWORD ms, const std::wstring& what, bool (*test)(Driver&, void*), void* ctx);

    void ExpectLocked(bool locked);
    void PressKey(const std::wstring& name);
    void Progress(int* pos, int* lo, int* hi);

    HWND m_main = NULL;
    DWORD m_pid = 0;
    HWND m_box = NULL;
};

HWND Driver::Main() {
    if (m_main && IsWindow(m_main))
        return m_main;
    m_main = FindMain();
    if (!m_main)
        Fail(L"main window not found");
    m_pid = ProcessOf(m_main);
    return m_main;
}

HWND Driver::Control(const std::wstring& sel) {
    HWND main = Main();
    if (!sel.empty() && sel[0] == L'=') {
        std::wstring want = Unescape(sel.substr(1));
        for (HWND h : Children(main))
            if (GetParent(h) == main && TextOf(h) == want)
                return h;
        Fail(L"no control with text " + Quote(want));
    }
    wchar_t* end = NULL;
    long id = wcstol(sel.c_str(), &end, 10);
    if (sel.empty() || *end)
        Fail(L"not a control id: " + sel);
    for (HWND h : Children(main))
        if (GetParent(h) == main && GetDlgCtrlID(h) == (int)id)
            return h;
    Fail(L"no control with id " + sel);
}

// A message box (or any other dialog) of the program's process: a visible
// top-level #32770 that is not the main window.
HWND Driver::FindBox() {
    HWND main = Main();
    for (HWND h : TopLevel()) {
        if (h == main || !IsWindowVisible(h) || ProcessOf(h) != m_pid)
            continue;
        if (ClassOf(h) == kDialogClass)
            return h;
    }
    return NULL;
}

HWND Driver::Box() {
    if (m_box && IsWindow(m_box) && IsWindowVisible(m_box))
        return m_box;
    m_box = FindBox();
    if (!m_box)
        Fail(L"no message box is open");
    return m_box;
}

// The text is every non-empty static text but icons, joined by line feeds
// (a message box has one).
BoxView Driver::ReadBox(HWND box) {
    BoxView v;
    v.caption = TextOf(box);
    for (HWND h : Children(box)) {
        if (!IsWindowVisible(h))
            continue;
        std::wstring cls = ClassOf(h);
        if (cls == L"Static") {
            if ((StyleOf(h) & SS_TYPEMASK) == SS_ICON)
                continue;
            std::wstring t = TextOf(h);
            if (t.empty())
                continue;
            if (!v.text.empty())
                v.text += L"\n";
            v.text += t;
        } else if (cls == L"Button") {
            v.buttons.push_back({GetDlgCtrlID(h), TextOf(h)});
        }
    }
    return v;
}

void Driver::WaitUntil(DWORD ms, const std::wstring& what, bool (*test)(Driver&, void*), void* ctx) {
    DWORD start = GetTickCount();
    for (;;) {
        if (test(*this, ctx))
            return;
        if (GetTickCount() - start >= ms)
            Fail(L"timed out after " + Num(ms) + L" ms waiting for " + what);
        Sleep(kPollMs);
    }
}

// Locked: the state of a run, every control but the static texts disabled.
// Idle: every control enabled. The control's own WS_DISABLED is read, so a
// message box that disables the whole window does not count.
void Driver::ExpectLocked(bool locked) {
    HWND main = Main();
    std::wstring wrong;
    int seen = 0;
    for (HWND h : Children(main)) {
        if (GetParent(h) != main)
            continue;
        ++seen;
        bool isStatic = ClassOf(h) == L"Static";
        bool enabled = !(StyleOf(h) & WS_DISABLED);
        bool want = isStatic || !locked;
        if (enabled != want)
            wrong += L" " + Num(GetDlgCtrlID(h)) + L"(" + ClassOf(h) + L" " + (enabled ? L"enabled" : L"disabled") +
                     L")";
    }
    if (seen == 0)
        Fail(L"the main window has no controls");
    if (!wrong.empty())
        Fail(std::wstring(locked ? L"not locked for a run:" : L"not idle:") + wrong);
}

// Posted to the control with the focus (the window itself when nothing has
// it) as the keyboard would queue them: the program's own message loop and
// its dialog keyboard handling see them as typed keys. Nothing from outside
// tells when they have been handled (a message sent after them is answered
// ahead of them), so the caller waits for what they do: wait-focus,
// wait-box, wait-gone.
void Driver::PressKey(const std::wstring& name) {
    const KeyName* key = NULL;
    for (const auto& k : kKeys)
        if (name == k.name)
            key = &k;
    if (!key)
        Fail(L"not a key name: " + name);
    HWND main = Main();
    HWND target = FocusOf(main);
    if (!target)
        target = main;
    int id = GetDlgCtrlID(target);
    UINT scan = MapVirtualKeyW(key->vk, MAPVK_VK_TO_VSC);
    PostMessageW(target, WM_KEYDOWN, key->vk, (LPARAM)(1 | (scan << 16)));
    PostMessageW(target, WM_KEYUP, key->vk, (LPARAM)(1 | (scan << 16) | (1u << 30) | (1u << 31)));
    Out(L"pressed " + name + L" at control " + Num(id));
}

void Driver::Progress(int* pos, int* lo, int* hi) {
    HWND bar = Control(L"1000");
    *pos = (int)Send(bar, PBM_GETPOS, 0, 0);
    *lo = (int)Send(bar, PBM_GETRANGE, TRUE, 0);
    *hi = (int)Send(bar, PBM_GETRANGE, FALSE, 0);
}

int ToInt(const std::wstring& s) {
    wchar_t* end = NULL;
    long v = wcstol(s.c_str(), &end, 10);
    if (s.empty() || *end)
        Fail(L"not a number: " + s);
    return (int)v;
}

bool ToFlag(const std::wstring& s) {
    if (s == L"0")
        return false;
    if (s == L"1")
        return true;
    Fail(L"want 0 or 1, not " + s);
}

struct Command {
    const wchar_t* name;
    int args;
    const wchar_t* help;
};

const Command kCommands[] = {
    {L"wait-window", 2, L"CAPTION MS  wait for the main window (CAPTION '-': the usual one)"},
    {L"click", 1, L"ID  post BN_CLICKED for an enabled button"},
    {L"post-click", 1, L"ID  post BN_CLICKED for a button, hidden or disabled too, as any program can"},
    {L"check", 1, L"ID  click a radio button, then expect it checked"},
    {L"expect-checked", 1, L"ID"},
    {L"expect-unchecked", 1, L"ID"},
    {L"expect-visible", 2, L"ID 0|1"},
    {L"expect-enabled", 2, L"ID 0|1"},
    {L"expect-locked", 1, L"0|1  1: only static texts enabled (a run); 0: all enabled"},
    {L"text", 1, L"ID  print the control's text"},
    {L"expect-text", 2, L"ID TEXT"},
    {L"wait-text", 3, L"ID TEXT MS"},
    {L"wait-prefix", 3, L"ID PREFIX MS"},
    {L"wait-box", 1, L"MS  wait for a message box, print caption, text and buttons"},
    {L"expect-box-caption", 1, L"TEXT"},
    {L"expect-box-text", 1, L"TEXT"},
    {L"expect-box-contains", 1, L"TEXT"},
    {L"expect-box-buttons", 1, L"IDYES,IDNO...  the box's buttons, any order"},
    {L"expect-box-button", 2, L"IDOK|IDCANCEL... TEXT  the box has that button, showing TEXT"},
    {L"expect-no-box", 0, L""},
    {L"answer", 1, L"IDOK|IDYES|IDNO|IDRETRY|IDCANCEL  click it, wait for the box to close"},
    {L"progress", 0, L"print position and range"},
    {L"expect-progress", 3, L"POS LOW HIGH"},
    {L"wait-progress", 2, L"MIN MS  wait until the position is at least MIN"},
    {L"close", 0, L"SC_CLOSE to the main window, as the close box does"},
    {L"expect-window", 1, L"0|1  the main window exists"},
    {L"wait-gone", 1, L"MS  wait until the main window is gone"},
    {L"pid", 0, L"print the program's process id"},
    {L"rect", 0, L"print the window and work-area rectangles"},
    {L"expect-centred", 0, L"the window is centred on the work area (1 px)"},
    {L"focus", 0, L"print the id of the control with the keyboard focus in the program's GUI thread"},
    {L"expect-focus", 1, L"ID  that control has the keyboard focus (0: nothing has it)"},
    {L"wait-focus", 2, L"ID MS  wait until that control has the keyboard focus"},
    {L"key", 1, L"TAB|ESCAPE|ENTER|SPACE  a key pressed and released at the focus; returns at once"},
    {L"sleep", 1, L"MS"},
    {L"echo", 1, L"TEXT"},
};

const Command* Lookup(const std::wstring& name) {
    for (const auto& c : kCommands)
        if (name == c.name)
            return &c;
    return NULL;
}

void Driver::Run(const std::vector<std::wstring>& cmd) {
    const std::wstring& op = cmd[0];
    auto arg = [&](size_t i) { return Unescape(cmd[i]); };

    if (op == L"wait-window") {
        std::wstring caption = arg(1) == L"-" ? kMainCaption : arg(1);
        struct Ctx {
            std::wstring caption;
            HWND found;
        } ctx{caption, NULL};
        WaitUntil(
            ToInt(cmd[2]), L"window " + Quote(caption),
            [](Driver&, void* p) {
            auto* c = static_cast<Ctx*>(p);
            c->found = FindWindowW(kDialogClass, c->caption.c_str());
            return c->found != NULL && IsWindowVisible(c->found) != FALSE;
            },
            &ctx);
        m_main = ctx.found;
        m_pid = ProcessOf(m_main);
        Out(L"window " + Quote(caption) + L" after " + Num(Elapsed()) + L" ms");
    } else if (op == L"click" || op == L"post-click") {
        HWND h = Control(cmd[1]);
        if (ClassOf(h) != L"Button")
            Fail(L"control " + cmd[1] + L" is a " + ClassOf(h) + L", not a button");
        if (op == L"click" && (!IsWindowVisible(h) || (StyleOf(h) & WS_DISABLED)))
            Fail(L"control " + cmd[1] + L" cannot be clicked: hidden or disabled");
        // Posted, never sent: the run happens inside the click's handler.
        // The time is taken first: the program cannot act on the click
        // before it, so a time measured from it is never too long.
        DWORD t = Elapsed();
        PostMessageW(Main(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(h), BN_CLICKED), (LPARAM)h);
        Out(L"clicked " + cmd[1] + L" after " + Num(t) + L" ms");
    } else if (op == L"check") {
        HWND h = Control(cmd[1]);
        if (StyleOf(h) & WS_DISABLED)
            Fail(L"control " + cmd[1] + L" is disabled");
        Send(h, BM_CLICK, 0, 0);
        if (Send(h, BM_GETCHECK, 0, 0) != BST_CHECKED)
            Fail(L"control " + cmd[1] + L" is not checked after a click");
    } else if (op == L"expect-checked" || op == L"expect-unchecked") {
        bool want = op == L"expect-checked";
        LRESULT st = Send(Control(cmd[1]), BM_GETCHECK, 0, 0);
        if ((st == BST_CHECKED) != want)
            Fail(L"control " + cmd[1] + (want ? L" is not checked" : L" is checked"));
    } else if (op == L"expect-visible" || op == L"expect-enabled") {
        HWND h = Control(cmd[1]);
        bool want = ToFlag(cmd[2]);
        bool is = op == L"expect-visible" ? IsWindowVisible(h) != FALSE : !(StyleOf(h) & WS_DISABLED);
        if (is != want)
            Fail(L"control " + cmd[1] + L" is " +
                 (op == L"expect-visible" ? (is ? L"visible" : L"invisible") : (is ? L"enabled" : L"disabled")));
    } else if (op == L"expect-locked") {
        ExpectLocked(ToFlag(cmd[1]));
    } else if (op == L"text") {
        Out(L"text " + cmd[1] + L" " + Quote(TextOf(Control(cmd[1]))));
    } else if (op == L"expect-text") {
        std::wstring is = TextOf(Control(cmd[1]));
        if (is != arg(2))
            Fail(L"control " + cmd[1] + L" shows " + Quote(is) + L", not " + Quote(arg(2)));
    } else if (op == L"wait-text" || op == L"wait-prefix") {
        struct Ctx {
            HWND h;
            std::wstring want, last;
            bool prefix;
        } ctx{Control(cmd[1]), arg(2), L"", op == L"wait-prefix"};
        try {
            WaitUntil(
                ToInt(cmd[3]), L"text " + Quote(ctx.want),
                [](Driver&, void* p) {
                auto* c = static_cast<Ctx*>(p);
                c->last = TextOf(c->h);
                return c->prefix ? c->last.compare(0, c->want.size(), c->want) == 0 : c->last == c->want;
                },
                &ctx);
        } catch (const Failure& f) {
            Fail(f.text + L" in control " + cmd[1] + L" (it shows " + Quote(ctx.last) + L")");
        }
        Out(L"text " + cmd[1] + L" " + Quote(ctx.last) + L" after " + Num(Elapsed()) + L" ms");
    } else if (op == L"wait-box") {
        m_box = NULL;
        Main();
        WaitUntil(
            ToInt(cmd[1]), L"a message box",
            [](Driver& d, void*) {
            d.m_box = d.FindBox();
            return d.m_box != NULL;
            },
            NULL);
        // Read it until it has its buttons and two reads in a row agree, so
        // a box still being filled in is not taken for its final text.
        BoxView v = ReadBox(m_box);
        for (DWORD start = GetTickCount(); GetTickCount() - start < 10000;) {
            Sleep(kPollMs);
            BoxView again = ReadBox(m_box);
            bool settled = !again.buttons.empty() && again.caption == v.caption && again.text == v.text &&
                           again.buttons == v.buttons;
            v = again;
            if (settled)
                break;
        }
        Out(L"box after " + Num(Elapsed()) + L" ms");
        Out(L"  caption " + Quote(v.caption));
        Out(L"  text " + Quote(v.text));
        std::wstring b;
        for (const auto& p : v.buttons)
            b += L" " + ButtonIdName(p.first) + L" " + Quote(p.second);
        Out(L"  buttons" + b);
    } else if (op == L"expect-box-caption" || op == L"expect-box-text" || op == L"expect-box-contains") {
        BoxView v = ReadBox(Box());
        const std::wstring& is = op == L"expect-box-caption" ? v.caption : v.text;
        bool ok = op == L"expect-box-contains" ? is.find(arg(1)) != std::wstring::npos : is == arg(1);
        if (!ok)
            Fail(L"the box shows " + Quote(is) + (op == L"expect-box-contains" ? L", without " : L", not ") +
                 Quote(arg(1)));
    } else if (op == L"expect-box-buttons") {
        BoxView v = ReadBox(Box());
        std::vector<std::wstring> want, is;
        std::wstring list = cmd[1] + L",";
        for (size_t at = 0, comma; (comma = list.find(L',', at)) != std::wstring::npos; at = comma + 1)
            if (comma > at)
                want.push_back(list.substr(at, comma - at));
        for (const auto& p : v.buttons)
            is.push_back(ButtonIdName(p.first));
        std::sort(want.begin(), want.end());
        std::sort(is.begin(), is.end());
        if (want != is) {
            std::wstring got;
            for (const auto& s : is)
                got += L" " + s;
            Fail(L"the box's buttons are" + got + L", not " + cmd[1]);
        }
    } else if (op == L"expect-box-button") {
        int id = ButtonIdOf(cmd[1]);
        if (!id)
            Fail(L"not a button name: " + cmd[1]);
        BoxView v = ReadBox(Box());
        std::wstring all;
        for (const auto& p : v.buttons) {
            if (p.first == id && p.second == arg(2))
                return;
            all += L" " + ButtonIdName(p.first) + L" " + Quote(p.second);
        }
        Fail(L"the box has no " + cmd[1] + L" button " + Quote(arg(2)) + L"; its buttons:" + all);
    } else if (op == L"expect-no-box") {
        Main();
        if (HWND box = FindBox())
            Fail(L"a box is open: " + Quote(ReadBox(box).text));
    } else if (op == L"answer") {
        int id = ButtonIdOf(cmd[1]);
        if (!id)
            Fail(L"not a button name: " + cmd[1]);
        HWND box = Box();
        HWND btn = NULL;
        for (HWND h : Children(box))
            if (GetDlgCtrlID(h) == id && ClassOf(h) == L"Button" && IsWindowVisible(h))
                btn = h;
        if (!btn)
            Fail(L"the box has no " + cmd[1] + L" button: " + Quote(ReadBox(box).text));
        // The program cannot act on the answer before this time: the start
        // of whatever it does next, however late the close is seen.
        DWORD t = Elapsed();
        PostMessageW(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)btn);
        Out(L"answered " + cmd[1] + L" after " + Num(t) + L" ms");
        struct Ctx {
            HWND box;
        } ctx{box};
        WaitUntil(
            30000, L"the box to close",
            [](Driver&, void* p) {
            HWND b = static_cast<Ctx*>(p)->box;
            return !IsWindow(b) || !IsWindowVisible(b);
            },
            &ctx);
        m_box = NULL;
        Out(L"box closed after " + Num(Elapsed()) + L" ms");
    } else if (op == L"progress") {
        int pos, lo, hi;
        Progress(&pos, &lo, &hi);
        Out(L"progress " + Num(pos) + L" of " + Num(lo) + L".." + Num(hi));
    } else if (op == L"expect-progress") {
        int pos, lo, hi;
        Progress(&pos, &lo, &hi);
        if (pos != ToInt(cmd[1]) || lo != ToInt(cmd[2]) || hi != ToInt(cmd[3]))
            Fail(L"progress is " + Num(pos) + L" of " + Num(lo) + L".." + Num(hi) + L", not " + cmd[1] + L" of " +
                 cmd[2] + L".." + cmd[3]);
    } else if (op == L"wait-progress") {
        struct Ctx {
            int min, pos;
        } ctx{ToInt(cmd[1]), -1};
        WaitUntil(
            ToInt(cmd[2]), L"progress " + cmd[1],
            [](Driver& d, void* p) {
            auto* c = static_cast<Ctx*>(p);
            int lo, hi;
            d.Progress(&c->pos, &lo, &hi);
            return c->pos >= c->min;
            },
            &ctx);
        Out(L"progress " + Num(ctx.pos) + L" after " + Num(Elapsed()) + L" ms");
    } else if (op == L"close") {
        PostMessageW(Main(), WM_SYSCOMMAND, SC_CLOSE, 0);
    } else if (op == L"expect-window") {
        bool is = (m_main && IsWindow(m_main)) || FindMain() != NULL;
        if (is != ToFlag(cmd[1]))
            Fail(is ? L"the main window is still there" : L"the main window is gone");
    } else if (op == L"wait-gone") {
        if (!m_main)
            m_main = FindMain();
        WaitUntil(
            ToInt(cmd[1]), L"the main window to close",
            [](Driver& d, void*) { return !(d.m_main && IsWindow(d.m_main)) && d.FindMain() == NULL; }, NULL);
        Out(L"window gone after " + Num(Elapsed()) + L" ms");
    } else if (op == L"pid") {
        Main();
        Out(L"pid " + Num(m_pid));
    } else if (op == L"rect" || op == L"expect-centred") {
        RECT w, a;
        GetWindowRect(Main(), &w);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &a, 0);
        if (op == L"rect") {
            Out(L"rect " + Num(w.left) + L" " + Num(w.top) + L" " + Num(w.right - w.left) + L" " +
                Num(w.bottom - w.top));
            Out(L"workarea " + Num(a.left) + L" " + Num(a.top) + L" " + Num(a.right - a.left) + L" " +
                Num(a.bottom - a.top));
        } else {
            // Twice the centres, so odd sizes compare without rounding.
            long dx = (w.left + w.right) - (a.left + a.right);
            long dy = (w.top + w.bottom) - (a.top + a.bottom);
            if (labs(dx) > 2 || labs(dy) > 2)
                Fail(L"window at " + Num(w.left) + L"," + Num(w.top) + L" size " + Num(w.right - w.left) + L"x" +
                     Num(w.bottom - w.top) + L" is not centred on the work area " + Num(a.left) + L"," + Num(a.top) +
                     L" " + Num(a.right - a.left) + L"x" + Num(a.bottom - a.top));
        }
    } else if (op == L"focus" || op == L"expect-focus") {
        HWND focus = FocusOf(Main());
        int id = focus ? GetDlgCtrlID(focus) : 0;
        if (op == L"focus") {
            Out(L"focus " + Num(id));
        } else {
            int want = ToInt(cmd[1]);
            if (want != 0)
                Control(cmd[1]);  // a name that is no control fails as such
            if (id != want)
                Fail(focus ? L"the focus is on " + Described(focus) + L", not " + cmd[1]
                           : L"nothing has the keyboard focus, not control " + cmd[1]);
        }
    } else if (op == L"wait-focus") {
        struct Ctx {
            HWND want;
            HWND last;
        } ctx{Control(cmd[1]), NULL};
        try {
            WaitUntil(
                ToInt(cmd[2]), L"the focus on control " + cmd[1],
                [](Driver& d, void* p) {
                auto* c = static_cast<Ctx*>(p);
                c->last = FocusOf(d.Main());
                return c->last == c->want;
                },
                &ctx);
        } catch (const Failure& f) {
            Fail(f.text + (ctx.last ? L"; it is on " + Described(ctx.last) : std::wstring(L"; nothing has it")));
        }
        Out(L"focus " + cmd[1] + L" after " + Num(Elapsed()) + L" ms");
    } else if (op == L"key") {
        PressKey(cmd[1]);
    } else if (op == L"sleep") {
        Sleep((DWORD)ToInt(cmd[1]));
    } else if (op == L"echo") {
        Out(arg(1));
    }
}

// ---- command parsing ----------------------------------------------------

// Splits one script line into words: blanks separate, double quotes group
// (escapes are kept for Unescape, so \" inside quotes does not end them).
bool SplitLine(const std::wstring& line, std::vector<std::wstring>* words) {
    size_t i = 0, n = line.size();
    while (i < n) {
        while (i < n && iswspace(line[i]))
            ++i;
        if (i == n)
            break;
        std::wstring w;
        if (line[i] == L'"') {
            ++i;
            while (i < n && line[i] != L'"') {
                if (line[i] == L'\\' && i + 1 < n)
                    w += line[i++];
                w += line[i++];
            }
            if (i == n)
                return false;
            ++i;
        } else {
            while (i < n && !iswspace(line[i]))
                w += line[i++];
        }
        words->push_back(w);
    }
    return true;
}

std::wstring ReadStdin() {
    std::string all;
    HANDLE h = GetStdHandle(STD_INPUT_HANDLE);
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(h, buf, sizeof buf, &got, NULL) && got > 0)
        all.append(buf, got);
    return Wide(all);
}

int Usage(const std::wstring& why) {
    WriteLine(STD_ERROR_HANDLE, L"q482drive: " + why);
    WriteLine(STD_ERROR_HANDLE, L"usage: q482drive [--desktop NAME] [--quiet] COMMAND ARGS... (or a script on stdin)");
    for (const auto& c : kCommands)
        WriteLine(STD_ERROR_HANDLE, std::wstring(L"  ") + c.name + L" " + c.help);
    return 2;
}

// Groups words into commands by each command's number of arguments.
bool Group(const std::vector<std::wstring>& words, std::vector<std::vector<std::wstring>>* cmds, std::wstring* why) {
    for (size_t i = 0; i < words.size();) {
        const Command* c = Lookup(words[i]);
        if (!c) {
            *why = L"unknown command " + words[i];
            return false;
        }
        if (i + 1 + c->args > words.size()) {
            *why = std::wstring(c->name) + L" needs " + Num(c->args) + L" argument(s)";
            return false;
        }
        cmds->emplace_back(words.begin() + (long)i, words.begin() + (long)(i + 1 + c->args));
        i += 1 + c->args;
    }
    return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    g_t0 = GetTickCount();
    int i = 1;
    std::wstring desktop;
    for (; i < argc && argv[i][0] == L'-' && argv[i][1] == L'-'; ++i) {
        std::wstring a = argv[i];
        if (a == L"--quiet") {
            g_quiet = true;
        } else if (a == L"--desktop" && i + 1 < argc) {
            desktop = argv[++i];
        } else {
            return Usage(L"unknown option " + a);
        }
    }

    std::vector<std::vector<std::wstring>> cmds;
    std::wstring why;
    if (i < argc && !(i + 1 == argc && std::wstring(argv[i]) == L"-")) {
        if (!Group(std::vector<std::wstring>(argv + i, argv + argc), &cmds, &why))
            return Usage(why);
    } else {
        std::wstring script = ReadStdin();
        size_t at = 0;
        int lineNo = 0;
        while (at <= script.size()) {
            size_t nl = script.find(L'\n', at);
            if (nl == std::wstring::npos)
                nl = script.size();
            std::wstring line = script.substr(at, nl - at);
            at = nl + 1;
            ++lineNo;
            if (!line.empty() && line.back() == L'\r')
                line.pop_back();
            size_t first = line.find_first_not_of(L" \t");
            if (first == std::wstring::npos || line[first] == L'#')
                continue;
            std::vector<std::wstring> words;
            if (!SplitLine(line, &words))
                return Usage(L"line " + Num(lineNo) + L": unclosed quote");
            if (!Group(words, &cmds, &why))
                return Usage(L"line " + Num(lineNo) + L": " + why);
        }
    }
    if (cmds.empty())
        return Usage(L"no command");

    // The program may run on a desktop of its own (a virtual desktop drawn
    // in one X window); windows are only found on the thread's desktop.
    // It appears once the program's launcher has made it: wait a while.
    if (!desktop.empty()) {
        HDESK h = NULL;
        for (DWORD start = GetTickCount(); !h && GetTickCount() - start < 60000; Sleep(h ? 0 : kPollMs))
            h = OpenDesktopW(desktop.c_str(), 0, FALSE, GENERIC_ALL);
        if (!h || !SetThreadDesktop(h)) {
            WriteLine(STD_ERROR_HANDLE, L"q482drive: cannot use desktop " + desktop);
            return 1;
        }
    }

    Driver d;
    for (const auto& c : cmds) {
        std::wstring line = c[0];
        for (size_t k = 1; k < c.size(); ++k)
            line += L" " + AsArgument(Unescape(c[k]));
        if (!g_quiet && c[0] != L"echo")
            Out(L"> " + line);
        try {
            d.Run(c);
        } catch (const Failure& f) {
            WriteLine(STD_ERROR_HANDLE, L"q482drive: FAILED at " + Num(Elapsed()) + L" ms: " + line);
            WriteLine(STD_ERROR_HANDLE, L"q482drive:   " + f.text);
            return 1;
        }
    }
    return 0;
}
