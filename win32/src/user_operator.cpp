// The operator at the stand-in's screen: message boxes, the file dialog,
// help requests, timed input, and the test-facing window state.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "user_impl.h"
#include "w32host/clock.h"
#include "w32host/internal.h"
#include "w32host/operator.h"

namespace w32user {
namespace {

// Plays the person at the screen: message boxes and file dialogs are answered by an installed
// Operator, and timed input is scheduled on the simulated clock. What the program shows or asks
// for is recorded in the one OperatorState behind O, which the accessors expose by reference.
// SetOperator must come before the first box, and again after ResetUser, since a box without an
// operator aborts the process. Scheduled actions find their target when they fall due and then put
// messages in the queues of S.
struct OperatorState {
  w32host::Operator* op = nullptr;
  std::vector<w32host::MessageBoxSeen> boxes;
  std::vector<w32host::FileDialogSeen> fileDialogs;
  std::vector<w32host::DrawIconCall> drawIcons;
  std::vector<w32host::HelpCall> help;
};

OperatorState& O() {
  static OperatorState o;
  return o;
}

// Ends the process, so callers need no fallback answer. The flush comes first because abort need
// not write out buffered text.
[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "w32host: %s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}


// While a modal box is up its owner takes no input; the focus comes back
// to where it was when the box closes.
struct OwnerDisabled {
  HWND top = nullptr, focus = nullptr;
  bool disabled = false, deactivated = false;
  explicit OwnerDisabled(HWND owner) {
    // Read before anything else, since deactivating and disabling the owner can take the focus
    // away.
    focus = GetFocus();
    top = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    // The box is activated in its owner's place, as a window of its own.
    if (top && S().active == top) {
      // Remembered in deactivated, so the destructor gives activation back only if it was taken
      // here.
      Activate(nullptr);
      deactivated = true;
    }
    if (top && IsWindowEnabled(top)) {
      EnableWindow(top, FALSE);
      disabled = true;
    }
  }
  // Undoes just what the constructor did, and in this order: the owner must be enabled before it
  // is activated and before the focus test, which would fail under a disabled ancestor.
  ~OwnerDisabled() {
    if (disabled && IsWindow(top)) EnableWindow(top, TRUE);
    // If some other window has become active in the meantime, it keeps that place.
    if (deactivated && IsWindow(top) && S().active == nullptr) Activate(top);
    Wnd* f = W(focus);
    if (f && IsShownFully(f) && IsEnabledFully(f) && GetFocus() != focus) SetFocus(focus);
  }
};

// Walks a list of strings that ends with an empty one, and makes it printable: "Text", "*.txt"
// becomes "Text|*.txt||". A null filter gives an empty string.
std::string FilterText(LPCSTR filter) {
  std::string out;
  if (!filter) return out;
  for (const char* p = filter; *p; p += std::strlen(p) + 1) {
    out += p;
    out += '|';
  }
  out += '|';
  return out;
}

BOOL FileDialog(LPOPENFILENAME ofn) {
  auto& st = S();
  // Cleared at the start, so a cancelled dialog leaves 0 and can be told apart from a failure.
  st.commDlgError = 0;
  if (!ofn || ofn->lStructSize == 0) {
    st.commDlgError = CDERR_STRUCTSIZE;
    return FALSE;
  }
  if (!O().op) Fail("a file dialog was shown, but no operator is installed (w32host::SetOperator)");
  w32host::FileDialogSeen seen;
  seen.owner = ofn->hwndOwner;
  seen.initialFile = ofn->lpstrFile ? ofn->lpstrFile : "";
  seen.filter = FilterText(ofn->lpstrFilter);
  seen.defExt = ofn->lpstrDefExt ? ofn->lpstrDefExt : "";
  seen.flags = ofn->Flags;
  std::string path;
  bool ok;
  {
    // The inner scope ends the guard before the answer is used, so the owner is enabled again on
    // both the OK and the Cancel path.
    OwnerDisabled guard(ofn->hwndOwner);
    ok = O().op->OnFileDialog(seen, path);
  }
  if (!ok) {
    seen.answer = IDCANCEL;
    O().fileDialogs.push_back(seen);
    return FALSE;
  }
  size_t slash = path.find_last_of("\\/");
  size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  // The search starts at the file name, so a dot in a directory name does not count as an
  // extension.
  size_t dot = path.find('.', nameStart);
  if (dot == std::string::npos && !seen.defExt.empty()) {
    // With defExt "txt", "C:\data\log" becomes "C:\data\log.txt"; the name then starts at 8, the
    // dot is at 11 and nFileExtension is 12.
    path += "." + seen.defExt;
    dot = path.find('.', nameStart);
  }
  seen.answer = IDOK;
  seen.chosenPath = path;
  // Recorded before the buffer is checked, so the log shows the chosen path even when the program
  // gets FALSE.
  O().fileDialogs.push_back(seen);
  if (!ofn->lpstrFile || path.size() + 1 > ofn->nMaxFile) {
    // The buffer's first two bytes get the size it would need.
    if (ofn->lpstrFile && ofn->nMaxFile >= 2) {
      WORD need = static_cast<WORD>(path.size() + 1);
      std::memcpy(ofn->lpstrFile, &need, sizeof need);
    }
    st.commDlgError = FNERR_BUFFERTOOSMALL;
    return FALSE;
  }
  std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
  ofn->nFileOffset = static_cast<WORD>(nameStart);
  ofn->nFileExtension = static_cast<WORD>(dot == std::string::npos ? path.size() : dot + 1);
  if (ofn->lpstrFileTitle && ofn->nMaxFileTitle)
    CopyOut(path.substr(nameStart), ofn->lpstrFileTitle, static_cast<int>(ofn->nMaxFileTitle));
  return TRUE;
}

// Unlike a check of the window's own bits, this covers the ancestors, so input meant for an owner
// disabled by a modal box is dropped.
HWND Reachable(HWND h) {
  Wnd* w = W(h);
  return w && IsShownFully(w) && IsEnabledFully(w) ? h : nullptr;
}

// Posts a press and a release together, each with its modifiers attached. The focus is looked up
// now, at the time of the key.
void PostKey(UINT vk, bool shift, bool alt) {
  auto& st = S();
  BYTE mods = static_cast<BYTE>((shift ? kModShift : 0) | (alt ? kModAlt : 0));
  HWND target = st.focus;
  bool sys = alt;
  if (!target) {
    // With no focus window, keys go to the active window as system keys.
    target = st.active;
    sys = true;
  }
  if (!Reachable(target)) return;
  // The low bits hold a repeat count of 1, and bit 29 tells that Alt is down. The release below
  // adds bits 30 and 31, for a key that was down and is going up.
  LPARAM down = 1 | (alt ? (1 << 29) : 0);
  LPARAM up = static_cast<LPARAM>(static_cast<DWORD>(0xC0000001u | (alt ? (1u << 29) : 0u)));
  Post(target, sys ? WM_SYSKEYDOWN : WM_KEYDOWN, vk, down, QS_KEY, mods);
  Post(target, sys ? WM_SYSKEYUP : WM_KEYUP, vk, up, QS_KEY, mods);
}

}  // namespace

// Drops the records and also the installed operator.
void ResetOperatorState() { O() = OperatorState{}; }

}  // namespace w32user

using namespace w32user;

void w32host::internal::ResetUser() {
  S() = State{};
  // Must follow the new State, whose class table is empty; windows could not be created without
  // the system classes.
  RegisterSystemClasses();
  ResetOperatorState();
}

// The pointer is kept and not owned, so the object must outlive its use. Null removes the
// operator.
void w32host::SetOperator(Operator* op) { O().op = op; }

std::vector<int> w32host::MessageBoxButtons(UINT style) {
  // The mask removes icon and other flags: MB_YESNO with an icon still gives Yes and No. An
  // unknown set gives an empty list, which MessageBox treats as fatal.
  switch (style & MB_TYPEMASK) {
    case MB_OK: return {IDOK};
    case MB_OKCANCEL: return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE: return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL: return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO: return {IDYES, IDNO};
    case MB_RETRYCANCEL: return {IDRETRY, IDCANCEL};
    case MB_CANCELTRYCONTINUE: return {IDCANCEL, IDTRYAGAIN, IDCONTINUE};
  }
  return {};
}
// A reference to the live list: later boxes appear in it, but they may also move its elements, so
// pointers to single entries should not be kept.
const std::vector<w32host::MessageBoxSeen>& w32host::MessageBoxes() { return O().boxes; }
const std::vector<w32host::FileDialogSeen>& w32host::FileDialogs() { return O().fileDialogs; }
const std::vector<w32host::DrawIconCall>& w32host::DrawIconCalls() { return O().drawIcons; }
const std::vector<w32host::HelpCall>& w32host::HelpCalls() { return O().help; }

int WINAPI MessageBox(HWND owner, LPCTSTR text, LPCTSTR caption, UINT type) {
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  w32host::MessageBoxSeen seen;
  seen.owner = owner;
  seen.text = text ? text : "";
  seen.caption = caption ? caption : "Error";
  seen.style = type;
  seen.at = w32host::Now();
  if (!O().op)
    Fail("a message box was shown, but no operator is installed (w32host::SetOperator): caption \"" + seen.caption +
         "\", text \"" + seen.text + "\"");
  std::vector<int> buttons = w32host::MessageBoxButtons(type);
  if (buttons.empty()) Fail("MessageBox with an unknown button set in style " + std::to_string(type));
  int answer;
  {
    OwnerDisabled guard(owner);
    // Read after the guard has acted, so it reports what the user would meet. Without an owner it
    // counts as enabled.
    seen.ownerEnabledWhileUp = guard.top ? IsWindowEnabled(guard.top) != FALSE : true;
    size_t index = O().boxes.size();
    // Listed before the operator is asked, so an operator that looks at the list finds the box
    // that is up.
    O().boxes.push_back(seen);
    answer = O().op->OnMessageBox(seen);
    bool valid = false;
    for (int b : buttons) valid = valid || b == answer;
    if (!valid)
      Fail("the operator answered " + std::to_string(answer) + " to a message box that has no such button (style " +
           std::to_string(type) + "): \"" + seen.text + "\"");
    // Found again by index, because a further box shown during OnMessageBox may have grown the
    // vector and moved the entry.
    O().boxes[index].answer = answer;
  }
  return answer;
}

BOOL WINAPI GetOpenFileName(LPOPENFILENAME ofn) { return FileDialog(ofn); }
BOOL WINAPI GetSaveFileName(LPOPENFILENAME ofn) { return FileDialog(ofn); }

BOOL WINAPI InitCommonControlsEx(const INITCOMMONCONTROLSEX* icc) {
  if (!icc || icc->dwSize != sizeof(INITCOMMONCONTROLSEX)) return FALSE;
  // Other class flags are accepted without effect, and the call still succeeds.
  if (icc->dwICC & ICC_PROGRESS_CLASS) RegisterProgressClass();
  return TRUE;
}

BOOL WINAPI WinHelp(HWND hwnd, LPCTSTR helpFile, UINT command, ULONG_PTR data) {
  w32host::HelpCall c;
  c.window = hwnd;
  c.file = helpFile ? helpFile : "";
  c.command = command;
  c.data = data;
  O().help.push_back(c);
  return TRUE;
}

BOOL WINAPI DrawIcon(HDC dc, int x, int y, HICON icon) {
  // Recorded even when the icon is unknown and the call returns FALSE.
  O().drawIcons.push_back(w32host::DrawIconCall{dc, x, y, icon});
  return icon && S().icons.count(icon) ? TRUE : FALSE;
}

void w32host::ClickAt(Micros delay, HWND dialog, int controlId) {
  After(delay, [dialog, controlId] {
    // Looked up when the click falls due, so the dialog's controls may still change after
    // scheduling.
    HWND target = GetDlgItem(dialog, controlId);
    if (!Reachable(target)) return;
    RECT rc;
    GetClientRect(target, &rc);
    POINT pt{rc.right / 2, rc.bottom / 2};
    // A click on a transparent control (a label) lands on what lies beneath.
    while (target && SendMessage(target, WM_NCHITTEST, 0, 0) == HTTRANSPARENT) {
      HWND parent = GetParent(target);
      // Passing the click on is for child windows; a top-level window keeps it, as nothing of its
      // own lies beneath.
      if (!parent || !(GetWindowLong(target, GWL_STYLE) & WS_CHILD)) break;
      // Done while target is still the old window. The centre (20, 6) of a label at (10, 20)
      // becomes (30, 26) in its parent.
      MapWindowPoints(target, parent, &pt, 1);
      target = parent;
    }
    // Tested again because the target may now be another window than the one checked above.
    if (!Reachable(target)) return;
    LPARAM lp = MAKELPARAM(pt.x, pt.y);
    Post(target, WM_LBUTTONDOWN, MK_LBUTTON, lp, QS_MOUSEBUTTON);
    Post(target, WM_LBUTTONUP, 0, lp, QS_MOUSEBUTTON);
  });
}

void w32host::MouseMoveAt(Micros delay, HWND window) {
  After(delay, [window] {
    if (!Reachable(window)) return;
    RECT rc;
    GetClientRect(window, &rc);
    Post(window, WM_MOUSEMOVE, 0, MAKELPARAM(rc.right / 2, rc.bottom / 2), QS_MOUSEMOVE);
  });
}

// Goes to sentIn and not to the input queue, and without a test for visible or enabled, since a
// sent message is not user input.
void w32host::SendFromAnotherThreadAt(Micros delay, HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
  After(delay, [window, msg, wParam, lParam] {
    QueuedMsg q;
    q.msg.hwnd = window;
    q.msg.message = msg;
    q.msg.wParam = wParam;
    q.msg.lParam = lParam;
    q.qs = QS_SENDMESSAGE;
    // The new number marks the message as arrived after the thread last looked at its queue.
    q.seq = ++S().inputSeq;
    S().sentIn.push_back(q);
  });
}

void w32host::KeyAt(Micros delay, UINT vk, bool alt) { KeyChordAt(delay, vk, false, alt); }

void w32host::KeyChordAt(Micros delay, UINT vk, bool shift, bool alt) {
  After(delay, [vk, shift, alt] { PostKey(vk, shift, alt); });
}

void w32host::CloseBoxAt(Micros delay, HWND window) {
  After(delay, [window] {
    // A disabled or missing close item swallows the click, as it does for a real user.
    if (!Reachable(window) || !CloseBoxEnabled(window)) return;
    RECT r;
    GetWindowRect(window, &r);
    Post(window, WM_SYSCOMMAND, SC_CLOSE, MAKELPARAM(r.right - 10, r.top + 10), QS_MOUSEBUTTON);
  });
}

void w32host::DoAt(Micros delay, std::function<void()> fn) { After(delay, std::move(fn)); }

// The caption must match exactly; among equal ones the first in Z order is returned.
HWND w32host::FindTopLevel(const std::string& caption) {
  for (HWND t : S().topLevel)
    if (Wnd* w = W(t))
      if (w->text == caption) return t;
  return nullptr;
}

void w32host::SetIconic(HWND window, bool iconic, int clientWidth, int clientHeight) {
  Wnd* w = W(window);
  if (!w) return;
  w->iconic = iconic;
  if (iconic) {
    w->style |= WS_MINIMIZE;
    w->iconicCx = clientWidth;
    w->iconicCy = clientHeight;
  } else {
    w->style &= ~WS_MINIMIZE;
  }
  // Children are repainted only on restoring, as an iconic window does not show them.
  Invalidate(w, true, !iconic);
}

bool w32host::CloseBoxEnabled(HWND window) {
  Wnd* w = W(window);
  if (!w || !w->sysMenu) return false;
  auto it = w->sysMenuItems.find(SC_CLOSE);
  // The item must still be in the menu, and either flag is enough to turn it off.
  return it != w->sysMenuItems.end() && !(it->second & (MF_GRAYED | MF_DISABLED));
}
