// The dialog manager: templates, creation, the modal loop, the default
// dialog procedure and the dialog keyboard interface.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "user_impl.h"
#include "w32host/clock.h"

namespace w32user {
namespace {

struct ItemTemplate {
  DWORD exStyle = 0, style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  int id = 0;
  std::string cls;
  WORD clsAtom = 0;
  std::string title;
  const BYTE* data = nullptr;  // creation data, with its leading size WORD
};

struct DialogTemplate {
  DWORD exStyle = 0, style = 0;
  short x = 0, y = 0, cx = 0, cy = 0;
  std::string cls;
  WORD clsAtom = 0;
  std::string title;
  std::vector<ItemTemplate> items;
};

class Reader {
 public:
  explicit Reader(const BYTE* base) : base_(base), p_(base) {}
  WORD Word() {
    WORD v;
    std::memcpy(&v, p_, 2);
    p_ += 2;
    return v;
  }
  DWORD Dword() {
    DWORD v;
    std::memcpy(&v, p_, 4);
    p_ += 4;
    return v;
  }
  short Short() { return static_cast<short>(Word()); }
  // A string or an ordinal (0xFFFF and a WORD), or nothing (0x0000).
  void SzOrOrd(std::string& s, WORD& ord) {
    s.clear();
    ord = 0;
    WORD first = Word();
    if (first == 0) return;
    if (first == 0xFFFF) {
      ord = Word();
      return;
    }
    std::u16string u(1, static_cast<char16_t>(first));
    for (WORD c; (c = Word()) != 0;) u.push_back(static_cast<char16_t>(c));
    s = Utf16ToUtf8(u.data(), u.size());
  }
  void Sz(std::string& s) {
    WORD ord;
    SzOrOrd(s, ord);
  }
  void AlignDword() {
    size_t off = static_cast<size_t>(p_ - base_);
    p_ = base_ + ((off + 3) & ~static_cast<size_t>(3));
  }
  const BYTE* Here() const { return p_; }
  void Skip(size_t n) { p_ += n; }

 private:
  const BYTE* base_;
  const BYTE* p_;
};

bool ParseTemplate(const void* tmpl, DialogTemplate& t) {
  if (!tmpl) return false;
  Reader r(static_cast<const BYTE*>(tmpl));
  WORD ver = r.Word(), sig = r.Word();
  bool ex = ver == 1 && sig == 0xFFFF;
  WORD count;
  if (ex) {
    r.Dword();  // help id
    t.exStyle = r.Dword();
    t.style = r.Dword();
  } else {
    r = Reader(static_cast<const BYTE*>(tmpl));
    t.style = r.Dword();
    t.exStyle = r.Dword();
  }
  count = r.Word();
  t.x = r.Short();
  t.y = r.Short();
  t.cx = r.Short();
  t.cy = r.Short();
  std::string menu;
  WORD menuOrd;
  r.SzOrOrd(menu, menuOrd);
  r.SzOrOrd(t.cls, t.clsAtom);
  r.Sz(t.title);
  if (t.style & DS_SETFONT) {
    r.Word();  // point size
    if (ex) {
      r.Word();  // weight
      r.Word();  // italic, charset
    }
    std::string face;
    r.Sz(face);
  }
  for (WORD i = 0; i < count; ++i) {
    r.AlignDword();
    ItemTemplate it;
    if (ex) {
      r.Dword();  // help id
      it.exStyle = r.Dword();
      it.style = r.Dword();
    } else {
      it.style = r.Dword();
      it.exStyle = r.Dword();
    }
    it.x = r.Short();
    it.y = r.Short();
    it.cx = r.Short();
    it.cy = r.Short();
    it.id = ex ? static_cast<int>(r.Dword()) : r.Word();
    r.SzOrOrd(it.cls, it.clsAtom);
    WORD titleOrd;
    r.SzOrOrd(it.title, titleOrd);
    const BYTE* extra = r.Here();
    WORD extraSize = r.Word();
    if (extraSize) {
      it.data = extra;
      r.Skip(extraSize);
    }
    t.items.push_back(it);
  }
  return true;
}

const char* AtomClassName(WORD atom) {
  switch (atom) {
    case 0x0080: return "Button";
    case 0x0081: return "Edit";
    case 0x0082: return "Static";
    case 0x0083: return "ListBox";
    case 0x0084: return "ScrollBar";
    case 0x0085: return "ComboBox";
  }
  return nullptr;
}

HFONT DialogFont() { return reinterpret_cast<HFONT>(static_cast<uintptr_t>(0x0100 + DEFAULT_GUI_FONT * 4 + 2)); }

int DuX(int v) { return RoundMulDiv(v, kBaseUnitX, 4); }
int DuY(int v) { return RoundMulDiv(v, kBaseUnitY, 8); }

DLGPROC DlgProcOf(HWND h) {
  Wnd* w = W(h);
  if (!w || w->extra.size() < DWLP_DLGPROC + sizeof(LONG_PTR)) return nullptr;
  return reinterpret_cast<DLGPROC>(GetWindowLongPtr(h, DWLP_DLGPROC));
}

struct ModalFrame {
  HWND dlg;
  HWND owner;
  bool ownerDisabledByUs;
  bool ended = false;
  INT_PTR result = 0;
};
std::vector<ModalFrame*>& Frames() {
  static std::vector<ModalFrame*> f;
  return f;
}

// A push button the dialog manager gives the focus to becomes the default
// one (Enter presses it) until the focus moves on; the dialog's own default
// (DM_SETDEFID) keeps its style.
void MoveDefaultButton(HWND from, HWND to) {
  Wnd* f = W(from);
  Wnd* t = W(to);
  if (f && IsPushButton(f) && (f->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && from != to) {
    Wnd* d = ParentOf(f);
    if (!d || static_cast<int>(f->id) != d->defId) SendMessage(from, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
  }
  if (t && IsPushButton(t) && (t->style & BS_TYPEMASK) == BS_PUSHBUTTON)
    SendMessage(to, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
}

// Gives the focus to a control the way the dialog manager does: an edit
// box has its text selected, a push button becomes the default.
void DlgSetFocus(HWND ctl) {
  if (!ctl) return;
  if (SendMessage(ctl, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessage(ctl, EM_SETSEL, 0, -1);
  MoveDefaultButton(GetFocus(), ctl);
  SetFocus(ctl);
}

bool Reachable(Wnd* w) { return w && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED); }

HWND CreateFromTemplate(HINSTANCE inst, const void* tmpl, HWND parent, DLGPROC proc, LPARAM init) {
  DialogTemplate t;
  if (!ParseTemplate(tmpl, t)) return nullptr;
  DWORD style = t.style, exStyle = t.exStyle;
  if (style & DS_MODALFRAME) exStyle |= WS_EX_DLGMODALFRAME;
  LPCTSTR cls = "#32770";
  std::string clsName = t.cls;
  if (t.clsAtom)
    cls = MAKEINTATOM(t.clsAtom);
  else if (!clsName.empty())
    cls = clsName.c_str();
  RECT r{0, 0, DuX(t.cx), DuY(t.cy)};    // the stand-in's windows have no frame
  const int x = DuX(t.x), y = DuY(t.y);  // on the screen: nothing places it by its owner
  HWND dlg = CreateWindowEx(exStyle, cls, t.title.c_str(), style & ~WS_VISIBLE, x, y, r.right - r.left,
                            r.bottom - r.top, parent, nullptr, inst, nullptr);
  if (!dlg) return nullptr;
  Wnd* w = W(dlg);
  w->isDialog = true;
  if (w->extra.size() >= DWLP_USER + sizeof(LONG_PTR))
    SetWindowLongPtr(dlg, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(proc));
  HFONT font = (style & DS_SETFONT) ? DialogFont() : nullptr;
  w->font = font;
  if (font) SendMessage(dlg, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (!W(dlg)) return nullptr;
  for (const auto& it : t.items) {
    const char* name = it.clsAtom ? AtomClassName(it.clsAtom) : it.cls.c_str();
    HWND c = name ? CreateWindowEx(it.exStyle | WS_EX_NOPARENTNOTIFY, name, it.title.c_str(), it.style | WS_CHILD,
                                   DuX(it.x), DuY(it.y), DuX(it.cx), DuY(it.cy), dlg,
                                   reinterpret_cast<HMENU>(static_cast<intptr_t>(it.id)), inst,
                                   const_cast<BYTE*>(it.data))
                  : nullptr;
    if (!W(dlg)) return nullptr;
    if (!c) {
      DestroyWindow(dlg);
      return nullptr;
    }
    if (font) SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  HWND first = GetNextDlgTabItem(dlg, nullptr, FALSE);
  LRESULT focusDefault = SendMessage(dlg, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), init);
  if (!W(dlg)) return nullptr;
  if (focusDefault) {
    if (!W(first)) first = GetNextDlgTabItem(dlg, nullptr, FALSE);
    DlgSetFocus(first);
  }
  if ((t.style & WS_VISIBLE) && W(dlg)) ShowWindow(dlg, SW_SHOWNORMAL);
  return W(dlg) ? dlg : nullptr;
}

INT_PTR RunModal(HINSTANCE inst, const void* tmpl, HWND parent, DLGPROC proc, LPARAM init) {
  if (parent && !IsWindow(parent)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (!tmpl) return -1;
  HWND owner = parent ? GetAncestor(parent, GA_ROOT) : nullptr;
  ModalFrame frame{nullptr, owner, false};
  if (owner && IsWindowEnabled(owner)) {
    EnableWindow(owner, FALSE);
    frame.ownerDisabledByUs = true;
  }
  Frames().push_back(&frame);
  struct Pop {
    ModalFrame* f;
    ~Pop() {
      auto& fs = Frames();
      fs.erase(std::remove(fs.begin(), fs.end(), f), fs.end());
    }
  } pop{&frame};
  HWND dlg = CreateFromTemplate(inst, tmpl, parent, proc, init);
  frame.dlg = dlg;
  if (!dlg) {
    if (frame.ownerDisabledByUs && IsWindow(owner)) EnableWindow(owner, TRUE);
    return -1;
  }
  bool shown = false;
  MSG msg;
  while (!frame.ended && IsWindow(dlg)) {
    if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) {
        PostQuitMessage(static_cast<int>(msg.wParam));
        break;
      }
      if (!IsDialogMessage(dlg, &msg)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
      }
      continue;
    }
    // Idle: a modal dialog box shows itself, whatever its template says.
    if (!shown) {
      shown = true;
      if (!IsWindowVisible(dlg)) {
        ShowWindow(dlg, SW_SHOWNORMAL);
        continue;
      }
    }
    if (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) continue;
    if (!w32host::RunNext()) w32host::Deadlock("modal dialog loop: nothing is queued and nothing is scheduled");
  }
  if (frame.ownerDisabledByUs && IsWindow(owner)) EnableWindow(owner, TRUE);
  if (IsWindow(dlg)) DestroyWindow(dlg);
  return frame.result;
}

bool IsStaticLike(HWND h) { return (SendMessage(h, WM_GETDLGCODE, 0, 0) & DLGC_STATIC) != 0; }

int MnemonicOf(Wnd* w) {
  if (!w) return -1;
  if (w->cls && Lower(w->cls->name) == "static" && (w->style & SS_NOPREFIX)) return -1;
  const std::string& s = w->text;
  for (size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '&') continue;
    if (s[i + 1] == '&') {
      ++i;
      continue;
    }
    return std::tolower(static_cast<unsigned char>(s[i + 1]));
  }
  return -1;
}

HWND ChildOfDialog(HWND dlg, HWND h) {
  // The dialog's direct child that holds h (or h itself).
  Wnd* w = W(h);
  while (w && w->parent && w->parent != dlg) w = ParentOf(w);
  return w && w->parent == dlg ? w->h : nullptr;
}

// An access key takes the focus to its control, and clicks a button.
void ClickFromKeyboard(HWND dlg, HWND ctl) {
  LRESULT code = SendMessage(ctl, WM_GETDLGCODE, 0, 0);
  DlgSetFocus(ctl);
  if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON)) {
    SendMessage(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(ctl)), BN_CLICKED),
                reinterpret_cast<LPARAM>(ctl));
  } else if (code & DLGC_BUTTON) {
    SendMessage(ctl, BM_CLICK, 0, 0);
  }
}

bool DoMnemonic(HWND dlg, int ch) {
  Wnd* d = W(dlg);
  if (!d) return false;
  ch = std::tolower(ch);
  const auto kids = d->children;
  if (kids.empty()) return false;
  HWND cur = ChildOfDialog(dlg, GetFocus());
  size_t start = 0;
  auto it = std::find(kids.begin(), kids.end(), cur);
  if (it != kids.end()) start = static_cast<size_t>(it - kids.begin()) + 1;
  for (size_t n = 0; n < kids.size(); ++n) {
    size_t i = (start + n) % kids.size();
    Wnd* w = W(kids[i]);
    if (!Reachable(w) || MnemonicOf(w) != ch) continue;
    if (IsStaticLike(w->h)) {
      // A label's access key goes to the next control that can take input.
      for (size_t k = 1; k < kids.size(); ++k) {
        Wnd* nx = W(kids[(i + k) % kids.size()]);
        if (Reachable(nx) && !IsStaticLike(nx->h)) {
          ClickFromKeyboard(dlg, nx->h);
          return true;
        }
      }
      return true;
    }
    ClickFromKeyboard(dlg, w->h);
    return true;
  }
  return false;
}

}  // namespace

LRESULT CALLBACK DialogClassProc(HWND h, UINT m, WPARAM wp, LPARAM lp) { return DefDlgProc(h, m, wp, lp); }

}  // namespace w32user

using namespace w32user;

static LRESULT DefDlgDefault(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  Wnd* w = W(h);
  switch (m) {
    case WM_CLOSE: {
      HWND cancel = GetDlgItem(h, IDCANCEL);
      if (cancel && !IsWindowEnabled(cancel)) {
        MessageBeep(0);
        return 0;
      }
      PostMessage(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
      return 0;
    }
    case DM_GETDEFID: {
      if (w->defId) return MAKELRESULT(w->defId, DC_HASDEFID);
      for (HWND c : w->children)
        if (Wnd* cw = W(c))
          if (IsPushButton(cw) && (cw->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return MAKELRESULT(static_cast<WORD>(cw->id), DC_HASDEFID);
      return MAKELRESULT(IDOK, DC_HASDEFID);
    }
    case DM_SETDEFID: {
      w->defId = static_cast<int>(wp);
      for (HWND c : w->children) {
        Wnd* cw = W(c);
        if (!IsPushButton(cw)) continue;
        UINT t = cw->style & BS_TYPEMASK;
        if (static_cast<int>(cw->id) == w->defId && t == BS_PUSHBUTTON)
          SendMessage(c, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
        else if (static_cast<int>(cw->id) != w->defId && t == BS_DEFPUSHBUTTON)
          SendMessage(c, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
      }
      return TRUE;
    }
    case WM_NEXTDLGCTL: {
      HWND target;
      HWND focus = GetFocus();
      if (LOWORD(lp))
        target = reinterpret_cast<HWND>(wp);
      else if (!(focus && IsChild(h, focus)) && wp)
        target = nullptr;  // with no focus, "previous" leaves it so (as Wine does)
      else
        target = GetNextDlgTabItem(h, focus, wp ? TRUE : FALSE);
      DlgSetFocus(target);
      return 0;
    }
    case WM_SETFONT: w->font = reinterpret_cast<HFONT>(wp); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
    case WM_ACTIVATE: {
      HWND f = GetFocus();
      if (LOWORD(wp) == WA_INACTIVE) {
        if (f && IsChild(h, f)) w->focusSave = f;
      } else if (!(f && IsChild(h, f))) {
        // Back to the control noted; when it cannot take the focus, the
        // window's own activation gives it to the dialog, which passes it on.
        Wnd* sw = W(w->focusSave);
        if (sw && IsChild(h, sw->h) && Reachable(sw))
          DlgSetFocus(sw->h);
        else if (!HIWORD(wp))
          SetFocus(h);
      }
      return 0;
    }
    case WM_SETFOCUS: {
      // The dialog itself passes the focus on to a control: the one noted,
      // else the first tab stop that can take it, else the template's first
      // control, whatever it is (a label, when all the others are disabled).
      Wnd* sw = W(w->focusSave);
      HWND target = sw && IsChild(h, sw->h) && Reachable(sw) ? sw->h : GetNextDlgTabItem(h, nullptr, FALSE);
      if (!target && !w->children.empty()) target = w->children.front();
      if (target) DlgSetFocus(target);
      return 0;
    }
    case WM_ERASEBKGND: return TRUE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_INITDIALOG: return 0;
  }
  return DefWindowProc(h, m, wp, lp);
}

LRESULT WINAPI DefDlgProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (!W(h)) return 0;
  DLGPROC proc = DlgProcOf(h);
  if (proc) {
    SetWindowLongPtr(h, DWLP_MSGRESULT, 0);
    INT_PTR r = proc(h, m, wp, lp);
    if (!W(h)) return r;
    if (r) {
      switch (m) {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_QUERYDRAGICON:
        case WM_INITDIALOG: return r;
      }
      return GetWindowLongPtr(h, DWLP_MSGRESULT);
    }
  }
  return DefDlgDefault(h, m, wp, lp);
}

INT_PTR WINAPI DialogBoxParam(HINSTANCE instance, LPCTSTR name, HWND parent, DLGPROC proc, LPARAM init) {
  const ResEntry* e = FindRes(name, RT_DIALOG);
  if (!e) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  return RunModal(instance, e->data, parent, proc, init);
}

HWND WINAPI CreateDialogParam(HINSTANCE instance, LPCTSTR name, HWND parent, DLGPROC proc, LPARAM init) {
  const ResEntry* e = FindRes(name, RT_DIALOG);
  if (!e) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
  }
  if (parent && !IsWindow(parent)) return nullptr;
  return CreateFromTemplate(instance, e->data, parent, proc, init);
}

BOOL WINAPI EndDialog(HWND dlg, INT_PTR result) {
  Wnd* w = W(dlg);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  for (ModalFrame* f : Frames())
    if (f->dlg == dlg) {
      f->ended = true;
      f->result = result;
      // The owner comes back before the box goes, so that it is activated.
      if (f->ownerDisabledByUs && IsWindow(f->owner)) {
        EnableWindow(f->owner, TRUE);
        f->ownerDisabledByUs = false;
      }
      ShowWindow(dlg, SW_HIDE);
    }
  return TRUE;
}

BOOL WINAPI MapDialogRect(HWND dlg, LPRECT rect) {
  if (!W(dlg) || !rect) return FALSE;
  rect->left = DuX(rect->left);
  rect->right = DuX(rect->right);
  rect->top = DuY(rect->top);
  rect->bottom = DuY(rect->bottom);
  return TRUE;
}

HWND WINAPI GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous) {
  Wnd* d = W(dlg);
  if (!d) return nullptr;
  const auto& kids = d->children;
  size_t n = kids.size();
  if (!n) return nullptr;
  long start;
  auto it = std::find(kids.begin(), kids.end(), ChildOfDialog(dlg, ctl));
  if (ctl && it != kids.end())
    start = static_cast<long>(it - kids.begin());
  else
    start = previous ? 0 : static_cast<long>(n) - 1;  // so the first step lands on the last / first
  for (size_t k = 1; k <= n; ++k) {
    long i = previous ? start - static_cast<long>(k) : start + static_cast<long>(k);
    i = ((i % static_cast<long>(n)) + static_cast<long>(n)) % static_cast<long>(n);
    Wnd* w = W(kids[static_cast<size_t>(i)]);
    if (w && (w->style & WS_TABSTOP) && Reachable(w)) return w->h;
  }
  return ctl;
}

HWND WINAPI GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous) {
  Wnd* d = W(dlg);
  if (!d || d->children.empty()) return nullptr;
  const auto& kids = d->children;
  HWND c = ChildOfDialog(dlg, ctl);
  auto it = std::find(kids.begin(), kids.end(), c);
  if (!c || it == kids.end()) return GetNextDlgTabItem(dlg, nullptr, previous);
  size_t i = static_cast<size_t>(it - kids.begin());
  size_t start = i;
  while (start > 0 && !(W(kids[start])->style & WS_GROUP)) --start;
  size_t end = i + 1;
  while (end < kids.size() && !(W(kids[end])->style & WS_GROUP)) ++end;
  size_t len = end - start;
  for (size_t k = 1; k < len; ++k) {
    size_t j = previous ? start + (i - start + len - k) % len : start + (i - start + k) % len;
    Wnd* w = W(kids[j]);
    if (Reachable(w)) return w->h;
  }
  return ctl;
}

BOOL WINAPI IsDialogMessage(HWND dlg, LPMSG msg) {
  if (!msg || !W(dlg)) return FALSE;
  if (msg->hwnd != dlg && !IsChild(dlg, msg->hwnd)) return FALSE;
  HWND focus = msg->hwnd;
  LRESULT code = SendMessage(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
  bool wantsAll = code & DLGC_WANTMESSAGE;
  switch (msg->message) {
    case WM_KEYDOWN:
      if (wantsAll) break;
      switch (msg->wParam) {
        case VK_TAB: {
          if (code & DLGC_WANTTAB) break;
          HWND next = GetNextDlgTabItem(dlg, focus == dlg ? nullptr : focus, GetKeyState(VK_SHIFT) < 0);
          DlgSetFocus(next);
          return TRUE;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
          if (code & DLGC_WANTARROWS) break;
          bool prev = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
          HWND next = GetNextDlgGroupItem(dlg, focus, prev);
          if (next && next != focus) {
            DlgSetFocus(next);
            Wnd* nw = W(next);
            if (nw && IsRadio(nw) && (nw->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON && nw->check != BST_CHECKED)
              SendMessage(next, BM_CLICK, 0, 0);
          }
          return TRUE;
        }
        case VK_RETURN: {
          // The focused push button is pressed when it is the default one,
          // as it is once the dialog manager gave it the focus.
          if (focus != dlg && (code & DLGC_DEFPUSHBUTTON) && IsWindowEnabled(focus)) {
            SendMessage(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(GetDlgCtrlID(focus)), BN_CLICKED),
                        reinterpret_cast<LPARAM>(focus));
            return TRUE;
          }
          LRESULT def = SendMessage(dlg, DM_GETDEFID, 0, 0);
          int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
          HWND ctl = GetDlgItem(dlg, id);
          if (ctl && !IsWindowEnabled(ctl)) {
            MessageBeep(0);
            return TRUE;
          }
          SendMessage(dlg, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
          return TRUE;
        }
        case VK_ESCAPE: {
          HWND ctl = GetDlgItem(dlg, IDCANCEL);
          if (ctl && !IsWindowEnabled(ctl)) {
            MessageBeep(0);
            return TRUE;
          }
          SendMessage(dlg, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(ctl));
          return TRUE;
        }
      }
      break;
    case WM_CHAR:
      if (wantsAll || (code & DLGC_WANTCHARS)) break;
      if (msg->wParam > ' ' && DoMnemonic(dlg, static_cast<int>(msg->wParam))) return TRUE;
      break;
    case WM_SYSCHAR:
      if (DoMnemonic(dlg, static_cast<int>(msg->wParam))) return TRUE;
      break;
  }
  TranslateMessage(msg);
  DispatchMessage(msg);
  return TRUE;
}

BOOL WINAPI SetDlgItemText(HWND dlg, int id, LPCTSTR text) {
  HWND c = GetDlgItem(dlg, id);
  return c ? SetWindowText(c, text) : FALSE;
}

UINT WINAPI GetDlgItemText(HWND dlg, int id, LPTSTR buffer, int maxCount) {
  HWND c = GetDlgItem(dlg, id);
  if (!c) {
    if (buffer && maxCount > 0) buffer[0] = 0;
    return 0;
  }
  return static_cast<UINT>(GetWindowText(c, buffer, maxCount));
}

UINT WINAPI IsDlgButtonChecked(HWND dlg, int id) {
  HWND c = GetDlgItem(dlg, id);
  return c ? static_cast<UINT>(SendMessage(c, BM_GETCHECK, 0, 0)) : 0;
}
