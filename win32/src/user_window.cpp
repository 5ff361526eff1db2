// Window tree, classes, the thread's message queue, painting, focus and
// activation of the host stand-in.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "user_impl.h"
#include "w32host/clock.h"
#include "w32host/internal.h"
#include "w32host/operator.h"

namespace w32user {

// Implements windows, their messages, focus, activation and painting on top of one shared State.
// Input enters through Post, PeekCore picks the next message, DispatchMessage passes it to
// SendMessage, and that calls the window's procedure directly; what the procedure leaves over ends
// in DefWindowProc. Procedures may call back into nearly anything here, including DestroyWindow,
// so state is generally changed before a message goes out and handles are looked up again after
// it. When the queues are empty, GetMessage runs scheduled work instead of blocking. WM_PAINT and
// WM_QUIT are never queued; they are made up from flags.
State& S() {
  static State s;
  static bool ready = false;
  if (!ready) {
    // Set before the call, because registering classes comes back through S(); otherwise it would
    // recurse without end.
    ready = true;
    RegisterSystemClasses();
  }
  return s;
}

// The pointer is good only until the window is destroyed, which any message sent can lead to; look
// the handle up again after SendMessage.
Wnd* W(HWND h) {
  if (!h) return nullptr;
  auto& ws = S().windows;
  auto it = ws.find(h);
  return it == ws.end() ? nullptr : it->second.get();
}

// Follows parents only. A top-level window has none, even when it has an owner, so climbs through
// here stop at it.
Wnd* ParentOf(Wnd* w) { return w ? W(w->parent) : nullptr; }

// Null yields true, since there is no hidden link in an empty chain; callers that may hold null
// test for it themselves.
bool IsShownFully(Wnd* w) {
  for (; w; w = ParentOf(w))
    if (!(w->style & WS_VISIBLE)) return false;
  return true;
}

// An owner's disabled state does not count, as the chain runs through parents.
bool IsEnabledFully(Wnd* w) {
  for (; w; w = ParentOf(w))
    if (w->style & WS_DISABLED) return false;
  return true;
}

std::string Lower(const std::string& s) {
  std::string r = s;
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

// Computes a * b / c in 64 bits, halves rounded away from zero: 7 * 1 / 2 gives (7 + 1) / 2 = 4,
// and -7 gives -4. Division by zero yields -1.
int RoundMulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  long long p = static_cast<long long>(a) * b, d = c;
  if (d < 0) {
    p = -p;
    d = -d;
  }
  long long q = p >= 0 ? (p + d / 2) / d : -((-p + d / 2) / d);
  return static_cast<int>(q);
}

// Copies at most max - 1 bytes, terminates them and returns the count without the terminator. With
// max 2, a lone two-byte character is backed off to nothing, leaving an empty string and 0.
int CopyOut(const std::string& s, LPTSTR buf, int max) {
  if (!buf || max <= 0) return 0;
  size_t n = std::min(s.size(), static_cast<size_t>(max - 1));
  // Never cut a UTF-8 sequence in two.
  while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  std::memcpy(buf, s.data(), n);
  buf[n] = 0;
  return static_cast<int>(n);
}

void ClientSize(Wnd* w, int& cx, int& cy) {
  if (w->iconic) {
    cx = w->iconicCx;
    cy = w->iconicCy;
    return;
  }
  // No frames: what the program and its tests measure is all in client
  // coordinates.
  cx = std::max<LONG>(0, w->rect.right - w->rect.left);
  cy = std::max<LONG>(0, w->rect.bottom - w->rect.top);
}

// Adds up the offsets to the top: a child at (10, 20) in a window at (100, 50) has its origin at
// (110, 70).
POINT ClientOriginOnScreen(Wnd* w) {
  POINT p{w->rect.left, w->rect.top};
  if (Wnd* par = ParentOf(w)) {
    POINT o = ClientOriginOnScreen(par);
    p.x += o.x;
    p.y += o.y;
  }
  return p;
}

// Windows, menus, device contexts and icons draw from one counter that only moves up, so a stale
// handle does not come to name a newer object until State is reset.
static HANDLE NewHandle() {
  S().nextHandle += 4;
  return reinterpret_cast<HANDLE>(S().nextHandle);
}

// ---------------------------------------------------------------------------
// Classes

std::shared_ptr<ClassInfo> FindClass(LPCTSTR name) {
  auto& st = S();
  if (!name) return nullptr;
  // A class may be named by the atom that registering returned, carried in the pointer itself.
  if (IS_INTRESOURCE(name)) {
    ATOM a = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(name));
    for (auto& kv : st.classes)
      if (kv.second->atom == a) return kv.second;
    return nullptr;
  }
  auto it = st.classes.find(Lower(name));
  return it == st.classes.end() ? nullptr : it->second;
}

// Names are unique without regard to case; a second registration fails with 0. System classes pass
// their fixed atom, others take the next from 0xC000 up.
static ATOM AddClass(ClassInfo ci, ATOM atom = 0) {
  auto& st = S();
  std::string key = Lower(ci.name);
  if (st.classes.count(key)) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  ci.atom = atom ? atom : st.nextAtom++;
  auto p = std::make_shared<ClassInfo>(ci);
  st.classes[key] = p;
  return p->atom;
}

// Expects a State without these classes: it runs on the first use of S() and again after ResetUser
// has replaced the State.
void RegisterSystemClasses() {
  auto sys = [](const char* name, WNDPROC proc, int extra, ATOM atom) {
    ClassInfo ci;
    ci.name = name;
    ci.proc = proc;
    ci.wndExtra = extra;
    ci.system = true;
    ci.style = CS_DBLCLKS;
    AddClass(ci, atom);
  };
  sys("Button", ButtonProc, 0, 0x0080);
  sys("Edit", EditProc, 0, 0x0081);
  sys("Static", StaticProc, 0, 0x0082);
  sys("#32770", DialogClassProc, DLGWINDOWEXTRA, 0x8002);
}

void RegisterProgressClass() {
  // The early return lets the class be requested repeatedly without setting an error.
  if (FindClass(PROGRESS_CLASS)) return;
  ClassInfo ci;
  ci.name = PROGRESS_CLASS;
  ci.proc = ProgressProc;
  ci.system = true;
  ci.style = CS_GLOBALCLASS | CS_HREDRAW | CS_VREDRAW;
  AddClass(ci);
}

// ---------------------------------------------------------------------------
// Queue

void Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, DWORD qs, BYTE mods) {
  QueuedMsg q;
  q.msg.hwnd = hwnd;
  q.msg.message = msg;
  q.msg.wParam = wp;
  q.msg.lParam = lp;
  q.msg.time = static_cast<DWORD>(w32host::NowMs());
  q.qs = qs;
  q.mods = mods;
  // Incremented before use, so the first message has number 1 and counts as newer than the initial
  // checkedSeq of 0.
  q.seq = ++S().inputSeq;
  // The wake bit picks the queue: posted messages go to one, keyboard and mouse input to the
  // other, which PeekCore reads later.
  if (qs == QS_POSTMESSAGE)
    S().posted.push_back(q);
  else
    S().input.push_back(q);
}

// Leaves sentIn alone; PeekCore skips entries there whose window is gone.
static void PurgeQueueFor(HWND h) {
  auto drop = [h](std::deque<QueuedMsg>& q) {
    q.erase(std::remove_if(q.begin(), q.end(), [h](const QueuedMsg& m) { return m.msg.hwnd == h; }), q.end());
  };
  drop(S().posted);
  drop(S().input);
}

// No filter lets everything through, -1 takes only messages without a window, and a window handle
// takes that window and its descendants.
static bool HwndMatches(HWND target, HWND filter) {
  if (!filter) return true;
  if (filter == reinterpret_cast<HWND>(-1)) return target == nullptr;
  return target == filter || (target && IsChild(filter, target));
}

static bool RangeMatches(UINT msg, UINT lo, UINT hi) {
  // Two zeros mean no range at all, not the single message 0.
  if (lo == 0 && hi == 0) return true;
  return msg >= lo && msg <= hi;
}

// WM_SYSCOMMAND counts because CloseBoxAt queues a click on the close box in that form.
static bool IsMouseMessage(UINT m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || m == WM_SYSCOMMAND || m == WM_NCLBUTTONDOWN;
}

// Input that reaches a window the operator can no longer reach is lost, as
// the mouse click on a window disabled meanwhile would be.
static bool InputStillDeliverable(const QueuedMsg& q) {
  if (!q.msg.hwnd) return true;
  Wnd* w = W(q.msg.hwnd);
  if (!w) return false;
  if (IsMouseMessage(q.msg.message)) return IsShownFully(w) && IsEnabledFully(w);
  // Keys reach their window even if it was hidden or disabled meanwhile; only its destruction
  // stops them.
  return true;
}

// Goes depth first, a window before its children, so a parent is painted before what lies on it. A
// hidden window cuts off its whole subtree.
static Wnd* FindPaintWindow(Wnd* w, HWND filter) {
  if (!(w->style & WS_VISIBLE)) return nullptr;
  if (w->needsPaint && HwndMatches(w->h, filter)) return w;
  for (HWND c : w->children)
    if (Wnd* cw = W(c))
      if (Wnd* r = FindPaintWindow(cw, filter)) return r;
  return nullptr;
}

static Wnd* AnyPaintWindow(HWND filter) {
  for (HWND t : S().topLevel)
    if (Wnd* w = W(t))
      if (Wnd* r = FindPaintWindow(w, filter)) return r;
  return nullptr;
}

static bool PeekCore(MSG* out, HWND filter, UINT lo, UINT hi, UINT flags) {
  auto& st = S();
  // Everything that has arrived counts as looked at from here on, even what the filter passes
  // over, so QueueHasNewInput will not report it again.
  st.checkedSeq = st.inputSeq;
  while (!st.sentIn.empty()) {
    QueuedMsg q = st.sentIn.front();
    // Removed before it is delivered, because the procedure may itself peek and would otherwise
    // receive the same message again.
    st.sentIn.pop_front();
    if (W(q.msg.hwnd)) SendMessage(q.msg.hwnd, q.msg.message, q.msg.wParam, q.msg.lParam);
  }
  // The upper half of the flags may limit the search to certain kinds of message; 0 there, as
  // GetMessage passes it, means all kinds.
  DWORD qsMask = flags >> 16;
  if (!qsMask) qsMask = QS_ALLINPUT;
  bool remove = flags & PM_REMOVE;
  if (qsMask & QS_POSTMESSAGE) {
    for (auto it = st.posted.begin(); it != st.posted.end(); ++it) {
      if (HwndMatches(it->msg.hwnd, filter) && RangeMatches(it->msg.message, lo, hi)) {
        *out = it->msg;
        if (remove) {
          // Characters made by TranslateMessage sit in this queue and carry the modifiers of their
          // key, so GetKeyState stays right while they are handled.
          if (it->msg.message >= WM_KEYFIRST && it->msg.message <= WM_KEYLAST) st.mods = it->mods;
          st.posted.erase(it);
        }
        return true;
      }
    }
  }
  if (qsMask & (QS_INPUT)) {
    for (auto it = st.input.begin(); it != st.input.end();) {
      // Undeliverable input is thrown away during the walk, even by a peek that removes nothing.
      if (!InputStillDeliverable(*it)) {
        it = st.input.erase(it);
        continue;
      }
      if (HwndMatches(it->msg.hwnd, filter) && RangeMatches(it->msg.message, lo, hi) && (it->qs & qsMask)) {
        *out = it->msg;
        if (remove) {
          // Mouse input is queued with no modifiers, so taking it clears what an earlier key
          // message left.
          st.mods = it->mods;
          st.input.erase(it);
        }
        return true;
      }
      ++it;
    }
  }
  // Tested after both queues, so matching messages still waiting come out before the quit. The
  // window filter does not apply to it.
  if (st.quitPosted && RangeMatches(WM_QUIT, lo, hi)) {
    *out = MSG{};
    out->message = WM_QUIT;
    out->wParam = static_cast<WPARAM>(st.quitCode);
    out->time = static_cast<DWORD>(w32host::NowMs());
    if (remove) st.quitPosted = false;
    return true;
  }
  // Last of all, and needsPaint stays set even with PM_REMOVE: until BeginPaint clears it, the
  // same window is reported again.
  if ((qsMask & QS_PAINT) && RangeMatches(WM_PAINT, lo, hi)) {
    if (Wnd* w = AnyPaintWindow(filter)) {
      *out = MSG{};
      out->hwnd = w->h;
      out->message = WM_PAINT;
      out->time = static_cast<DWORD>(w32host::NowMs());
      return true;
    }
  }
  return false;
}

}  // namespace w32user

using namespace w32user;

namespace w32host::internal {

bool QueueHasInput(DWORD mask) {
  auto& st = S();
  DWORD have = 0;
  // A pending quit counts as a posted message, though it is held as a flag.
  if (!st.posted.empty() || st.quitPosted) have |= QS_POSTMESSAGE;
  for (auto& q : st.input)
    if (InputStillDeliverable(q)) have |= q.qs;
  if (AnyPaintWindow(nullptr)) have |= QS_PAINT;
  return (have & mask) != 0;
}

// Counts only what arrived after the last peek. If that peek left message 7 in the queue, 7 does
// not wake the thread but a message numbered 8 does.
bool QueueHasNewInput(DWORD mask) {
  auto& st = S();
  DWORD have = 0;
  for (auto& q : st.posted)
    if (q.seq > st.checkedSeq) have |= QS_POSTMESSAGE;
  for (auto& q : st.input)
    if (q.seq > st.checkedSeq && InputStillDeliverable(q)) have |= q.qs;
  for (auto& q : st.sentIn)
    if (q.seq > st.checkedSeq) have |= QS_SENDMESSAGE;
  // paintSeq alone is not enough, since the window may have been painted directly or destroyed
  // since.
  if (st.paintSeq > st.checkedSeq && AnyPaintWindow(nullptr)) have |= QS_PAINT;
  return (have & mask) != 0;
}

}  // namespace w32host::internal

// ---------------------------------------------------------------------------
// Classes

ATOM WINAPI RegisterClass(const WNDCLASS* wc) {
  if (!wc || !wc->lpszClassName || !wc->lpfnWndProc) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ClassInfo ci;
  ci.name = IS_INTRESOURCE(wc->lpszClassName) ? std::string() : std::string(wc->lpszClassName);
  ci.style = wc->style;
  ci.proc = wc->lpfnWndProc;
  ci.wndExtra = wc->cbWndExtra;
  ci.instance = wc->hInstance;
  ci.icon = wc->hIcon;
  return AddClass(ci);
}

// ---------------------------------------------------------------------------
// Creation and destruction

HWND WINAPI CreateWindowEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y, int width,
                           int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
  // The window is built and linked into the tree first, then told of its creation, and shown last.
  // Each message may destroy it, hence the repeated lookups before going on.
  auto& st = S();
  auto cls = FindClass(className);
  if (!cls) {
    SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
    return nullptr;
  }
  bool child = style & WS_CHILD;
  if (parent && !W(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  if (child && !parent) {
    SetLastError(1406 /* ERROR_TLW_WITH_WSCHILD */);
    return nullptr;
  }
  auto owned = std::make_unique<Wnd>();
  Wnd* w = owned.get();
  w->h = static_cast<HWND>(NewHandle());
  w->cls = cls;
  // Visibility is held back until creation has succeeded; ShowWindow at the end then sees a real
  // change and does the repainting and activation.
  w->style = style & ~WS_VISIBLE;
  if (!child && !(style & WS_POPUP)) w->style |= WS_CAPTION | WS_CLIPSIBLINGS;
  if (!child) w->style |= WS_CLIPSIBLINGS;
  w->exStyle = exStyle;
  w->proc = cls->proc;
  w->instance = instance;
  w->extra.assign(static_cast<size_t>(std::max(0, cls->wndExtra)), 0);
  w->text = (windowName && !IS_INTRESOURCE(windowName)) ? windowName : "";
  if (child) {
    w->parent = parent;
    // For a child the menu argument carries the control id.
    w->id = reinterpret_cast<LONG_PTR>(menu);
  } else if (parent) {
    // If a control is passed as parent, its top-level window becomes the owner.
    w->owner = GetAncestor(parent, GA_ROOT);
  }
  if (w->style & WS_SYSMENU) {
    w->sysMenu = static_cast<HMENU>(NewHandle());
    st.menus[w->sysMenu] = w->h;
    w->sysMenuItems[SC_CLOSE] = MF_ENABLED;  // the one item the program changes
  }
  // A default x overrides y as well, whatever the caller passed; a default width does the same to
  // the height.
  if (x == CW_USEDEFAULT) x = y = child ? 0 : 32;
  if (width == CW_USEDEFAULT) {
    width = child ? 0 : 640;
    height = child ? 0 : 480;
  }
  w->rect = RECT{x, y, x + width, y + height};
  HWND h = w->h;
  // Must precede the messages below, since SendMessage finds the window by its handle. Moving the
  // pointer leaves the object where it is, so w stays good.
  st.windows[h] = std::move(owned);
  if (child)
    W(parent)->children.push_back(h);
  else
    st.topLevel.push_back(h);

  CREATESTRUCT cs{};
  cs.lpCreateParams = param;
  cs.hInstance = instance;
  cs.hMenu = menu;
  cs.hwndParent = parent;
  cs.cx = width;
  cs.cy = height;
  cs.x = x;
  cs.y = y;
  // The style as requested, WS_VISIBLE included, although the window does not carry that bit yet.
  cs.style = static_cast<LONG>(style);
  cs.lpszName = windowName;
  cs.lpszClass = className;
  cs.dwExStyle = exStyle;
  // Zero from WM_NCCREATE refuses the window, as does -1 from WM_CREATE further down.
  if (!SendMessage(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    DestroyWindow(h);
    return nullptr;
  }
  if (!W(h)) return nullptr;
  if (SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return nullptr;
  }
  if (!(w = W(h))) return nullptr;
  if ((style & WS_VISIBLE) && W(h)) ShowWindow(h, SW_SHOW);
  return W(h) ? h : nullptr;
}

// Sends WM_DESTROY from the top down while the windows still exist, so a parent can still reach
// its children in its handler.
static void SendDestroyTree(HWND h) {
  if (!W(h)) return;
  SendMessage(h, WM_DESTROY, 0, 0);
  Wnd* w = W(h);
  if (!w) return;
  // A copy, as the handlers may change the real list.
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) {
    // Makes a DestroyWindow on this child from a handler return at once instead of starting a
    // second teardown.
    if (Wnd* cw = W(c)) cw->destroying = true;
    SendDestroyTree(c);
  }
}

static void FinalDestroyTree(HWND h) {
  Wnd* w = W(h);
  if (!w) return;
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) FinalDestroyTree(c);
  SendMessage(h, WM_NCDESTROY, 0, 0);
  auto& st = S();
  w = W(h);
  if (!w) return;
  if (Wnd* p = W(w->parent))
    p->children.erase(std::remove(p->children.begin(), p->children.end(), h), p->children.end());
  st.topLevel.erase(std::remove(st.topLevel.begin(), st.topLevel.end(), h), st.topLevel.end());
  PurgeQueueFor(h);
  for (auto it = st.dcs.begin(); it != st.dcs.end();) it = it->second == h ? st.dcs.erase(it) : std::next(it);
  if (w->sysMenu) st.menus.erase(w->sysMenu);
  if (st.focus == h) st.focus = nullptr;
  if (st.active == h) st.active = nullptr;
  st.windows.erase(h);
}

static void ActivateInternal(HWND h);

// The order is owned windows, hiding, focus, activation, WM_DESTROY down the tree, then
// WM_NCDESTROY up it.
BOOL WINAPI DestroyWindow(HWND hwnd) {
  auto& st = S();
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A call made from one of the window's own teardown handlers ends here.
  if (w->destroying) return TRUE;
  w->destroying = true;
  // Owned windows go first.
  std::vector<HWND> tops = st.topLevel;
  for (HWND t : tops)
    if (Wnd* tw = W(t))
      if (tw->owner == hwnd) DestroyWindow(t);
  if (!(w = W(hwnd))) return TRUE;
  bool wasVisible = w->style & WS_VISIBLE;
  if (wasVisible) {
    // Hidden before the focus and activation messages go out, so handlers already see it as
    // invisible.
    w->style &= ~WS_VISIBLE;
    if (w->parent) Invalidate(W(w->parent), true, false);
  }
  if (st.focus && (st.focus == hwnd || IsChild(hwnd, st.focus))) {
    HWND old = st.focus;
    // Cleared before WM_KILLFOCUS, so a handler that asks for the focus does not get the dying
    // window.
    st.focus = nullptr;
    SendMessage(old, WM_KILLFOCUS, 0, 0);
  }
  if (st.active == hwnd) {
    // Activation falls back to the owner if that is visible, enabled and not itself being
    // destroyed; otherwise no window is active.
    HWND next = nullptr;
    if (Wnd* ow = W(w->owner))
      if ((ow->style & WS_VISIBLE) && !(ow->style & WS_DISABLED) && !ow->destroying) next = ow->h;
    ActivateInternal(next);
  }
  SendDestroyTree(hwnd);
  FinalDestroyTree(hwnd);
  return TRUE;
}

BOOL WINAPI IsWindow(HWND hwnd) { return W(hwnd) ? TRUE : FALSE; }

// True for descendants at any depth. A window is not its own child, and owned windows do not
// count.
BOOL WINAPI IsChild(HWND parent, HWND hwnd) {
  Wnd* w = W(hwnd);
  if (!w) return FALSE;
  for (Wnd* p = ParentOf(w); p; p = ParentOf(p))
    if (p->h == parent) return TRUE;
  return FALSE;
}

// Searches direct children only; with duplicate ids the earliest child is returned.
HWND WINAPI GetDlgItem(HWND dlg, int id) {
  Wnd* w = W(dlg);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  for (HWND c : w->children)
    if (Wnd* cw = W(c))
      if (static_cast<int>(cw->id) == id) return c;
  SetLastError(1421 /* ERROR_CONTROL_ID_NOT_FOUND */);
  return nullptr;
}

int WINAPI GetDlgCtrlID(HWND hwnd) {
  Wnd* w = W(hwnd);
  return w && w->parent ? static_cast<int>(w->id) : 0;
}

// For a popup this is the owner, not a parent; a plain overlapped window gives null even if it has
// an owner.
HWND WINAPI GetParent(HWND hwnd) {
  Wnd* w = W(hwnd);
  if (!w) return nullptr;
  if (w->style & WS_CHILD) return w->parent;
  if (w->style & WS_POPUP) return w->owner;
  return nullptr;
}

// Answers GA_ROOT only. An owned dialog is its own root, since owners are not followed.
HWND WINAPI GetAncestor(HWND hwnd, UINT flags) {
  Wnd* w = W(hwnd);
  if (!w) return nullptr;
  switch (flags) {
    case GA_ROOT:
      while (Wnd* p = ParentOf(w)) w = p;
      return w->h;
  }
  return nullptr;
}

static const std::vector<HWND>* SiblingList(Wnd* w) {
  if (Wnd* p = ParentOf(w)) return &p->children;
  return &S().topLevel;
}

HWND WINAPI GetWindow(HWND hwnd, UINT cmd) {
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  const auto& sib = *SiblingList(w);
  auto it = std::find(sib.begin(), sib.end(), hwnd);
  switch (cmd) {
    case GW_HWNDNEXT: return (it == sib.end() || it + 1 == sib.end()) ? nullptr : *(it + 1);
    case GW_OWNER: return w->owner;
    case GW_CHILD: return w->children.empty() ? nullptr : w->children.front();
  }
  return nullptr;
}

// Returns the window itself unless a visible window it directly owns is the active one.
HWND WINAPI GetLastActivePopup(HWND hwnd) {
  if (!W(hwnd)) return nullptr;
  HWND best = hwnd;
  for (HWND t : S().topLevel)
    if (Wnd* tw = W(t))
      if (tw->owner == hwnd && (tw->style & WS_VISIBLE) && t == S().active) best = t;
  return best;
}

// Visits a child before that child's own children and stops once the callback returns zero. The
// callback may destroy windows, hence the copied list and the checks around each call.
static bool EnumTree(Wnd* w, WNDENUMPROC fn, LPARAM lp) {
  std::vector<HWND> kids = w->children;
  for (HWND c : kids) {
    if (!W(c)) continue;
    if (!fn(c, lp)) return false;
    if (Wnd* cw = W(c))
      if (!EnumTree(cw, fn, lp)) return false;
  }
  return true;
}

BOOL WINAPI EnumChildWindows(HWND parent, WNDENUMPROC fn, LPARAM lParam) {
  Wnd* w = W(parent);
  if (!fn || !w) return FALSE;
  return EnumTree(w, fn, lParam) ? TRUE : FALSE;
}

int WINAPI GetClassName(HWND hwnd, LPTSTR buffer, int maxCount) {
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return CopyOut(w->cls->name, buffer, maxCount);
}

int WINAPI GetWindowText(HWND hwnd, LPTSTR buffer, int maxCount) {
  if (!W(hwnd)) {
    if (buffer && maxCount > 0) buffer[0] = 0;
    return 0;
  }
  if (!buffer || maxCount <= 0) return 0;
  return static_cast<int>(
      SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(maxCount), reinterpret_cast<LPARAM>(buffer)));
}

BOOL WINAPI SetWindowText(HWND hwnd, LPCTSTR text) {
  if (!W(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextLength(HWND hwnd) {
  if (!W(hwnd)) return 0;
  return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

LONG_PTR WINAPI GetWindowLongPtr(HWND hwnd, int index) {
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  switch (index) {
    case GWLP_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWLP_ID: return w->id;
    // The cast to LONG keeps the Win32 sign: a style with the top bit set, such as WS_POPUP, comes
    // back negative.
    case GWL_STYLE: return static_cast<LONG>(w->style);
    case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
  }
  // Other indexes are byte offsets into the extra bytes, and the whole value must fit: with 30
  // bytes and an 8-byte LONG_PTR the last valid offset is 22.
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
    SetLastError(1413 /* ERROR_INVALID_INDEX */);
    return 0;
  }
  LONG_PTR v;
  std::memcpy(&v, w->extra.data() + index, sizeof v);
  return v;
}

// Calls the given procedure without consulting the window, which is how a subclass reaches the
// procedure it replaced.
LRESULT WINAPI CallWindowProc(WNDPROC proc, HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  return proc ? proc(hwnd, msg, wParam, lParam) : 0;
}

LONG_PTR WINAPI SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  LONG_PTR old = 0;
  switch (index) {
    case GWLP_WNDPROC:
      old = reinterpret_cast<LONG_PTR>(w->proc);
      // Takes effect with the next SendMessage; the caller needs the returned old procedure to
      // pass messages on.
      w->proc = reinterpret_cast<WNDPROC>(value);
      return old;
    case GWLP_ID:
      old = w->id;
      w->id = value;
      return old;
    case GWL_STYLE:
    case GWL_EXSTYLE: {
      DWORD& field = index == GWL_STYLE ? w->style : w->exStyle;
      old = static_cast<LONG>(field);
      // Changes the bits and nothing else: no message, repaint or move of focus follows, unlike
      // ShowWindow and EnableWindow.
      field = static_cast<DWORD>(value);
      return old;
    }
  }
  if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) {
    SetLastError(1413 /* ERROR_INVALID_INDEX */);
    return 0;
  }
  std::memcpy(&old, w->extra.data() + index, sizeof old);
  std::memcpy(w->extra.data() + index, &value, sizeof value);
  return old;
}

LONG WINAPI GetWindowLong(HWND hwnd, int index) {
  Wnd* w = W(hwnd);
  if (w && index >= 0) {
    // Needs room for a LONG only, so offsets near the end can work here that GetWindowLongPtr
    // refuses.
    if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) return 0;
    LONG v;
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
  }
  return static_cast<LONG>(GetWindowLongPtr(hwnd, index));
}

// ---------------------------------------------------------------------------
// State: enabled, visible, position

BOOL WINAPI EnableWindow(HWND hwnd, BOOL enable) {
  auto& st = S();
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  const BOOL wasDisabled = (w->style & WS_DISABLED) ? TRUE : FALSE;
  if (!enable) {
    SendMessage(hwnd, WM_CANCELMODE, 0, 0);
    // WM_CANCELMODE goes out even to a disabled window and may destroy it. Past this test the
    // state really changes, so WM_ENABLE is sent on changes only.
    if (!(w = W(hwnd)) || wasDisabled) return wasDisabled;
    // Disabled first, then the focus goes: the window loses it disabled.
    w->style |= WS_DISABLED;
    if (st.focus && (st.focus == hwnd || IsChild(hwnd, st.focus))) SetFocus(nullptr);
  } else {
    if (!wasDisabled) return FALSE;
    w->style &= ~WS_DISABLED;
  }
  if (W(hwnd)) SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
  return wasDisabled;
}

// Looks at the window's own flag; a control in a disabled dialog still reports enabled.
BOOL WINAPI IsWindowEnabled(HWND hwnd) {
  Wnd* w = W(hwnd);
  return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

// The second lookup is needed because IsShownFully answers true for null.
BOOL WINAPI IsWindowVisible(HWND hwnd) { return IsShownFully(W(hwnd)) && W(hwnd) ? TRUE : FALSE; }

BOOL WINAPI IsIconic(HWND hwnd) {
  Wnd* w = W(hwnd);
  return w && w->iconic ? TRUE : FALSE;
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmd) {
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  bool was = w->style & WS_VISIBLE;
  bool show = cmd != SW_HIDE;
  if (show != was) {
    if (show) {
      w->style |= WS_VISIBLE;
      // After the flag is set, because Invalidate ignores windows that are not shown.
      Invalidate(w, true, true);
    } else {
      w->style &= ~WS_VISIBLE;
      auto& st = S();
      if (st.focus && (st.focus == hwnd || IsChild(hwnd, st.focus))) SetFocus(nullptr);
      // The parent repaints the area the window covered.
      if (Wnd* p = ParentOf(w)) Invalidate(p, true, false);
      if (st.active == hwnd) {
        HWND next = nullptr;
        if (Wnd* ow = W(w->owner))
          if ((ow->style & WS_VISIBLE) && !(ow->style & WS_DISABLED)) next = ow->h;
        ActivateInternal(next);
      }
    }
  }
  // Runs even if the window was visible already, so showing it again activates it. Children and
  // disabled windows are never activated here.
  if (show && !w->parent && cmd != SW_SHOWNA && cmd != SW_SHOWNOACTIVATE && cmd != SW_SHOWMINNOACTIVE &&
      !(w->style & WS_DISABLED))
    ActivateInternal(hwnd);
  return was ? TRUE : FALSE;
}

// Position and size only: the Z order is never changed here.
BOOL WINAPI SetWindowPos(HWND hwnd, HWND, int x, int y, int cx, int cy, UINT flags) {
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  RECT old = w->rect;
  RECT r = old;
  if (!(flags & SWP_NOMOVE)) {
    // The right and bottom edges are worked out while left and top still hold the old position:
    // (10, 10, 110, 60) moved to (20, 30) becomes (20, 30, 120, 80).
    r.right = x + (r.right - r.left);
    r.bottom = y + (r.bottom - r.top);
    r.left = x;
    r.top = y;
  }
  if (!(flags & SWP_NOSIZE)) {
    r.right = r.left + std::max(0, cx);
    r.bottom = r.top + std::max(0, cy);
  }
  w->rect = r;
  bool moved = r.left != old.left || r.top != old.top;
  bool sized = (r.right - r.left) != (old.right - old.left) || (r.bottom - r.top) != (old.bottom - old.top);
  // An unchanged rectangle causes no repaint. No message tells the window of its new position or
  // size.
  if ((moved || sized) && !(flags & SWP_NOREDRAW)) {
    Invalidate(w, true, true);
    if (Wnd* p = ParentOf(w)) Invalidate(p, true, false);
  }
  return TRUE;
}

BOOL WINAPI GetWindowRect(HWND hwnd, LPRECT rect) {
  Wnd* w = W(hwnd);
  if (!w || !rect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The stored rectangle is relative to the parent, so it is rebuilt from the origin on screen.
  POINT o = ClientOriginOnScreen(w);
  *rect = RECT{o.x, o.y, o.x + (w->rect.right - w->rect.left), o.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
  Wnd* w = W(hwnd);
  if (!w || !rect) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  int cx, cy;
  ClientSize(w, cx, cy);
  *rect = RECT{0, 0, cx, cy};
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND hwnd, LPPOINT pt) {
  Wnd* w = W(hwnd);
  if (!w || !pt) return FALSE;
  POINT o = ClientOriginOnScreen(w);
  pt->x += o.x;
  pt->y += o.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND hwnd, LPPOINT pt) {
  Wnd* w = W(hwnd);
  if (!w || !pt) return FALSE;
  POINT o = ClientOriginOnScreen(w);
  pt->x -= o.x;
  pt->y -= o.y;
  return TRUE;
}

// A null or unknown handle stands for the screen, whose origin is (0, 0). From a child at screen
// (110, 70) to its parent at (100, 50), 10 and 20 are added to each point.
int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count) {
  POINT a{0, 0}, b{0, 0};
  if (Wnd* f = W(from)) a = ClientOriginOnScreen(f);
  if (Wnd* t = W(to)) b = ClientOriginOnScreen(t);
  int dx = a.x - b.x, dy = a.y - b.y;
  for (UINT i = 0; pts && i < count; ++i) {
    pts[i].x += dx;
    pts[i].y += dy;
  }
  return MAKELONG(static_cast<WORD>(static_cast<SHORT>(dx)), static_cast<WORD>(static_cast<SHORT>(dy)));
}

// Only the icon sizes: the program draws its icon by them.
int WINAPI GetSystemMetrics(int index) {
  switch (index) {
    case SM_CXICON:
    case SM_CYICON: return 32;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// One monitor, for the class library's centring of the dialog.
static const RECT kScreen{0, 0, 1024, 768};
static const RECT kWork{0, 0, 1024, 738};  // a 30-pixel taskbar at the bottom
static HMONITOR const kMonitor = reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x0020));

// There is one monitor, so null comes back only for an unknown window combined with
// MONITOR_DEFAULTTONULL.
HMONITOR WINAPI MonitorFromWindow(HWND hwnd, DWORD flags) {
  return W(hwnd) || flags != MONITOR_DEFAULTTONULL ? kMonitor : nullptr;
}

BOOL WINAPI GetMonitorInfo(HMONITOR monitor, LPMONITORINFO info) {
  // The caller must fill in cbSize beforehand, as in Win32.
  if (monitor != kMonitor || !info || info->cbSize < sizeof(MONITORINFO)) return FALSE;
  info->rcMonitor = kScreen;
  info->rcWork = kWork;
  info->dwFlags = MONITORINFOF_PRIMARY;
  return TRUE;
}


// ---------------------------------------------------------------------------
// Painting

namespace w32user {
// The whole client area is repainted: nothing asks for less.
void Invalidate(Wnd* w, bool erase, bool children) {
  // Nothing is remembered for a hidden window; ShowWindow invalidates it and its children when it
  // appears.
  if (!w || !IsShownFully(w)) return;
  w->needsPaint = true;
  S().paintSeq = ++S().inputSeq;
  // A request to erase is kept even if a later invalidation does not ask for one.
  w->erase = w->erase || erase;
  if (children)
    for (HWND c : w->children) Invalidate(W(c), erase, true);
}
}  // namespace w32user

BOOL WINAPI InvalidateRect(HWND hwnd, const RECT*, BOOL erase) {
  // Without a window, all top-level windows and their children are marked.
  if (!hwnd) {
    for (HWND t : S().topLevel) Invalidate(W(t), erase, true);
    return TRUE;
  }
  Wnd* w = W(hwnd);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // A parent that clips its children does not draw over them, so they need no repaint of their
  // own.
  Invalidate(w, erase, !(w->style & WS_CLIPCHILDREN));
  return TRUE;
}

BOOL WINAPI UpdateWindow(HWND hwnd) {
  Wnd* w = W(hwnd);
  if (!w) return FALSE;
  // Sent directly, ahead of anything waiting in the queue; with no paint pending nothing is sent.
  if (w->needsPaint && IsShownFully(w)) SendMessage(hwnd, WM_PAINT, 0, 0);
  return TRUE;
}

static HDC NewDC(HWND h) {
  HDC dc = static_cast<HDC>(NewHandle());
  S().dcs[dc] = h;
  return dc;
}

HDC WINAPI BeginPaint(HWND hwnd, LPPAINTSTRUCT ps) {
  Wnd* w = W(hwnd);
  if (!w || !ps) return nullptr;
  *ps = PAINTSTRUCT{};
  ps->hdc = NewDC(hwnd);
  int cx, cy;
  ClientSize(w, cx, cy);
  ps->rcPaint = w->needsPaint ? RECT{0, 0, cx, cy} : RECT{};
  bool erase = w->erase;
  w->needsPaint = false;
  w->erase = false;
  if (erase)
    ps->fErase = SendMessage(hwnd, w->iconic ? WM_ICONERASEBKGND : WM_ERASEBKGND, reinterpret_cast<WPARAM>(ps->hdc), 0)
                     ? FALSE
                     : TRUE;
  return ps->hdc;
}

BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* ps) {
  if (ps) S().dcs.erase(ps->hdc);
  return TRUE;
}

// Derives a fixed handle from the index, so equal requests give equal handles. For small indexes
// the values stay below 0x10000, where the counter for other handles starts.
static HGDIOBJ StockObject(int i) { return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(0x0100 + i * 4)); }
HBRUSH WINAPI GetSysColorBrush(int index) { return static_cast<HBRUSH>(StockObject(64 + index)); }

// ---------------------------------------------------------------------------
// Messages

LRESULT WINAPI SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Wnd* w = W(hwnd);
  if (!w || !w->proc) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  return w->proc(hwnd, msg, wParam, lParam);
}

BOOL WINAPI PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (hwnd && !W(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  Post(hwnd, msg, wParam, lParam, QS_POSTMESSAGE);
  return TRUE;
}

// There is one thread, so its id is ignored. The message has no window, and DispatchMessage drops
// it; the loop has to handle it itself.
BOOL WINAPI PostThreadMessage(DWORD, UINT msg, WPARAM wParam, LPARAM lParam) {
  Post(nullptr, msg, wParam, lParam, QS_POSTMESSAGE);
  return TRUE;
}

// A second call before the quit is fetched only replaces the exit code.
void WINAPI PostQuitMessage(int exitCode) {
  S().quitPosted = true;
  S().quitCode = exitCode;
}

static bool FilterWindowValid(HWND hwnd) { return !hwnd || hwnd == reinterpret_cast<HWND>(-1) || W(hwnd); }

BOOL WINAPI PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
  if (!msg || !FilterWindowValid(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return PeekCore(msg, hwnd, filterMin, filterMax, removeMsg) ? TRUE : FALSE;
}

BOOL WINAPI GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
  if (!msg || !FilterWindowValid(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  for (;;) {
    if (PeekCore(msg, hwnd, filterMin, filterMax, PM_REMOVE)) return msg->message == WM_QUIT ? FALSE : TRUE;
    // Scheduled work is what can still bring a message, so one piece is run and the queue examined
    // again. With nothing scheduled the wait could never end.
    if (!w32host::RunNext()) w32host::Deadlock("GetMessage: the queue is empty and nothing is scheduled");
  }
}

// Returns -1 for a key that makes no character here; a digit with Shift is among them.
static int CharForKey(UINT vk, BYTE mods) {
  bool shift = mods & kModShift;
  if (vk >= 'A' && vk <= 'Z') {
    return shift ? static_cast<int>(vk) : static_cast<int>(vk - 'A' + 'a');
  }
  if (vk >= '0' && vk <= '9' && !shift) return static_cast<int>(vk);
  switch (vk) {
    case VK_SPACE: return ' ';
    case VK_RETURN: return '\r';
    case VK_ESCAPE: return 0x1B;
    case VK_BACK: return 0x08;
    case VK_TAB: return '\t';
  }
  return -1;
}

// Reads the modifiers of the message last retrieved, so it belongs right after GetMessage. A
// release returns TRUE but queues nothing.
BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg) return FALSE;
  UINT m = msg->message;
  if (m != WM_KEYDOWN && m != WM_SYSKEYDOWN) return (m == WM_KEYUP || m == WM_SYSKEYUP) ? TRUE : FALSE;
  int ch = CharForKey(static_cast<UINT>(msg->wParam), S().mods);
  if (ch >= 0) {
    QueuedMsg q;
    q.msg = *msg;
    q.msg.message = m == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
    q.msg.wParam = static_cast<WPARAM>(ch);
    q.qs = QS_POSTMESSAGE;
    q.mods = S().mods;
    S().posted.push_front(q);  // the character comes before anything else
  }
  return TRUE;
}

LRESULT WINAPI DispatchMessage(const MSG* msg) {
  if (!msg) return 0;
  if (!msg->hwnd) return 0;
  return SendMessage(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

// ---------------------------------------------------------------------------
// Focus and activation

static void ActivateInternal(HWND h) {
  auto& st = S();
  if (st.active == h) return;
  HWND old = st.active;
  // Set before either message, so handlers see the new active window, and a SetFocus from the
  // WM_ACTIVATE handler does not activate it again.
  st.active = h;
  if (W(old)) {
    SendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(h));
  }
  // The handler of the window left behind may have activated another one or destroyed this one.
  if (W(h) && st.active == h) {
    SendMessage(h, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(h) ? 1 : 0), reinterpret_cast<LPARAM>(old));
  }
}

void w32user::Activate(HWND h) { ActivateInternal(h); }

HWND WINAPI GetFocus() { return S().focus; }

HWND WINAPI SetFocus(HWND hwnd) {
  auto& st = S();
  if (hwnd && !W(hwnd)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  HWND old = st.focus;
  if (hwnd) {
    HWND root = GetAncestor(hwnd, GA_ROOT);
    Wnd* rw = W(root);
    // The focus can be only in the active window, so a visible root is activated first. That sends
    // messages which may themselves move the focus.
    if (rw && (rw->style & WS_VISIBLE) && st.active != root) ActivateInternal(root);
    if (!W(hwnd)) return nullptr;
  }
  if (st.focus == hwnd) return old;
  // Read again, as activation may have changed the focus since the first reading.
  old = st.focus;
  st.focus = hwnd;
  if (W(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
  // Skipped if the WM_KILLFOCUS handler has already sent the focus elsewhere.
  if (hwnd && W(hwnd) && st.focus == hwnd) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
  return old;
}

// Reports Shift and Alt as they were at the message last taken from the queue. The high bit means
// down, which makes the result negative.
SHORT WINAPI GetKeyState(int vk) {
  BYTE m = S().mods;
  bool down = (vk == VK_SHIFT && (m & kModShift)) || (vk == VK_MENU && (m & kModAlt));
  return down ? static_cast<SHORT>(0x8000) : 0;
}

BOOL WINAPI MessageBeep(UINT) { return TRUE; }

// ---------------------------------------------------------------------------
// System menu

HMENU WINAPI GetSystemMenu(HWND hwnd, BOOL) {
  Wnd* w = W(hwnd);
  return w ? w->sysMenu : nullptr;
}

// Returns the item's former state, or -1 if the menu or item is unknown. Only the grey and
// disabled bits are stored, and CloseBoxEnabled reads them.
BOOL WINAPI EnableMenuItem(HMENU menu, UINT item, UINT enable) {
  auto it = S().menus.find(menu);
  if (it == S().menus.end()) return -1;
  Wnd* w = W(it->second);
  if (!w || (enable & MF_BYPOSITION)) return -1;
  auto mi = w->sysMenuItems.find(item);
  if (mi == w->sysMenuItems.end()) return -1;
  UINT old = mi->second;
  mi->second = enable & (MF_GRAYED | MF_DISABLED);
  return static_cast<BOOL>(old);
}

// ---------------------------------------------------------------------------
// Default window procedure

LRESULT WINAPI DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  Wnd* w = W(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_NCCREATE: return TRUE;
    case WM_CLOSE: DestroyWindow(hwnd); return 0;
    case WM_SYSCOMMAND:
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendMessage(hwnd, WM_CLOSE, 0, 0); break;
        default: break;
      }
      return 0;
    case WM_SETTEXT: w->text = lParam ? reinterpret_cast<LPCTSTR>(lParam) : ""; return TRUE;
    case WM_GETTEXT: return CopyOut(w->text, reinterpret_cast<LPTSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->text.size());
    case WM_SETICON: {
      HICON old;
      if (wParam == ICON_BIG) {
        old = w->iconBig;
        w->iconBig = reinterpret_cast<HICON>(lParam);
      } else {
        old = w->iconSmall;
        w->iconSmall = reinterpret_cast<HICON>(lParam);
      }
      return reinterpret_cast<LRESULT>(old);
    }
    case WM_GETICON:
      if (wParam == ICON_BIG) return reinterpret_cast<LRESULT>(w->iconBig);
      if (wParam == ICON_SMALL) return reinterpret_cast<LRESULT>(w->iconSmall);
      return reinterpret_cast<LRESULT>(w->iconSmall ? w->iconSmall : w->iconBig);
    case WM_PAINT: {
      PAINTSTRUCT ps;
      BeginPaint(hwnd, &ps);
      EndPaint(hwnd, &ps);
      return 0;
    }
    case WM_ERASEBKGND:
    case WM_ICONERASEBKGND: return TRUE;
    case WM_QUERYDRAGICON: return reinterpret_cast<LRESULT>(w->cls->icon);
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE && !HIWORD(wParam)) SetFocus(hwnd);
      return 0;
    case WM_NCHITTEST: return HTCLIENT;
    case WM_SYSKEYDOWN:
      // Alt+F4 asks for the close command whether or not its menu item is
      // greyed (as observed under Wine); only the close box is inert then.
      if (wParam == VK_F4 && (S().mods & kModAlt)) PostMessage(GetAncestor(hwnd, GA_ROOT), WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_F1 && !(S().mods & (kModShift | kModAlt))) {
        HELPINFO hi{};
        hi.cbSize = sizeof hi;
        hi.iContextType = HELPINFO_WINDOW;
        hi.iCtrlId = static_cast<int>(w->id);
        hi.hItemHandle = hwnd;
        SendMessage(hwnd, WM_HELP, 0, reinterpret_cast<LPARAM>(&hi));
      }
      return 0;
    case WM_HELP: {
      HWND up = (w->style & WS_CHILD) ? w->parent : w->owner;
      return W(up) ? SendMessage(up, msg, wParam, lParam) : 0;
    }
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(GetSysColorBrush(msg == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE));
  }
  return 0;
}
