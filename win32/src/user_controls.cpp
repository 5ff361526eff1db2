// The built-in controls: Button, Edit, Static and the common-control
// progress bar, with the state and messages programs rely on.
#include <algorithm>

#include "user_impl.h"

namespace w32user {

static UINT ButtonType(Wnd* w) { return w->style & BS_TYPEMASK; }

static bool IsButtonClass(Wnd* w) { return w && w->cls && Lower(w->cls->name) == "button"; }

bool IsRadio(Wnd* w) {
  if (!IsButtonClass(w)) return false;
  UINT t = ButtonType(w);
  return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON;
}

bool IsPushButton(Wnd* w) {
  if (!IsButtonClass(w)) return false;
  UINT t = ButtonType(w);
  return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON || t == BS_PUSHBOX || t == BS_OWNERDRAW;
}

static bool Checkable(UINT t) {
  return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_RADIOBUTTON || t == BS_3STATE || t == BS_AUTO3STATE ||
         t == BS_AUTORADIOBUTTON;
}

// The siblings of a control that form its group: from the nearest control
// at or before it with WS_GROUP up to the next one with WS_GROUP.
static std::vector<HWND> GroupOf(Wnd* ctl) {
  std::vector<HWND> out;
  Wnd* p = ParentOf(ctl);
  if (!p) return out;
  const auto& kids = p->children;
  auto it = std::find(kids.begin(), kids.end(), ctl->h);
  if (it == kids.end()) return out;
  size_t i = static_cast<size_t>(it - kids.begin());
  size_t start = i;
  while (start > 0) {
    Wnd* w = W(kids[start]);
    if (w && (w->style & WS_GROUP)) break;
    --start;
  }
  for (size_t j = start; j < kids.size(); ++j) {
    Wnd* w = W(kids[j]);
    if (j > start && w && (w->style & WS_GROUP)) break;
    out.push_back(kids[j]);
  }
  return out;
}

static void Notify(Wnd* w, WORD code) {
  HWND h = w->h, parent = w->parent;
  WORD id = static_cast<WORD>(w->id);
  if (W(parent)) SendMessage(parent, WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(h));
}

static void ButtonClicked(HWND h) {
  Wnd* w = W(h);
  if (!w) return;
  switch (ButtonType(w)) {
    case BS_AUTOCHECKBOX: SendMessage(h, BM_SETCHECK, w->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0); break;
    case BS_AUTORADIOBUTTON: {
      SendMessage(h, BM_SETCHECK, BST_CHECKED, 0);
      if (!(w = W(h))) return;
      for (HWND s : GroupOf(w))
        if (s != h && IsRadio(W(s))) SendMessage(s, BM_SETCHECK, BST_UNCHECKED, 0);
      break;
    }
    default: break;
  }
  if ((w = W(h))) Notify(w, BN_CLICKED);
}

LRESULT CALLBACK ButtonProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  Wnd* w = W(h);
  if (!w) return 0;
  UINT type = ButtonType(w);
  switch (m) {
    case WM_GETDLGCODE:
      switch (type) {
        case BS_PUSHBUTTON:
        case BS_PUSHBOX:
        case BS_OWNERDRAW: return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_DEFPUSHBUTTON: return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX: return DLGC_STATIC;
        default: return DLGC_BUTTON;
      }
    case BM_GETCHECK: return Checkable(type) ? w->check : 0;
    case BM_SETCHECK: {
      if (!Checkable(type)) return 0;
      UINT v = static_cast<UINT>(wp) & 3;
      if (v == BST_INDETERMINATE && type != BS_3STATE && type != BS_AUTO3STATE) v = BST_CHECKED;
      if (v != w->check) {
        w->check = v;
        Invalidate(w, true, false);
      }
      // A checked radio button is its group's tab stop.
      if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
        if (v)
          w->style |= WS_TABSTOP;
        else
          w->style &= ~WS_TABSTOP;
      }
      return 0;
    }
    case BM_SETSTYLE:
      w->style = (w->style & 0xFFFF0000u) | LOWORD(wp);
      if (lp) Invalidate(w, true, false);
      return 0;
    case BM_CLICK:
      // A click needs a window that could take the mouse.
      if (!IsEnabledFully(w)) return 0;
      SendMessage(h, WM_LBUTTONDOWN, MK_LBUTTON, 0);
      SendMessage(h, WM_LBUTTONUP, 0, 0);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      if (type == BS_GROUPBOX) return 0;
      SetFocus(h);
      if (!(w = W(h))) return 0;
      w->pushed = true;
      Invalidate(w, true, false);
      return 0;
    case WM_LBUTTONUP:
      if (!w->pushed) return 0;
      w->pushed = false;
      Invalidate(w, true, false);
      ButtonClicked(h);
      return 0;
    case WM_KILLFOCUS:
      w->pushed = false;
      Invalidate(w, true, false);
      return 0;
    case WM_SETFOCUS: Invalidate(w, true, false); return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(h, m, wp, lp);
      Invalidate(w, true, false);
      return r;
    }
    case WM_ENABLE: Invalidate(w, true, false); return 0;
    case WM_SETFONT:
      w->font = reinterpret_cast<HFONT>(wp);
      if (lp) Invalidate(w, true, false);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
    case WM_NCHITTEST: return type == BS_GROUPBOX ? HTTRANSPARENT : HTCLIENT;
  }
  return DefWindowProc(h, m, wp, lp);
}

LRESULT CALLBACK EditProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  Wnd* w = W(h);
  if (!w) return 0;
  switch (m) {
    // Its text is set and read whole; nothing types into it.
    case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(h, m, wp, lp);
      Invalidate(w, true, false);
      return r;
    }
    case EM_SETSEL: return 0;
    case WM_LBUTTONDOWN: SetFocus(h); return 0;
    case WM_ENABLE: Invalidate(w, true, false); return 0;
    case WM_SETFONT:
      w->font = reinterpret_cast<HFONT>(wp);
      if (lp) Invalidate(w, true, false);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
  }
  return DefWindowProc(h, m, wp, lp);
}

LRESULT CALLBACK StaticProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  Wnd* w = W(h);
  if (!w) return 0;
  switch (m) {
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_NCHITTEST: return HTTRANSPARENT;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(h, m, wp, lp);
      Invalidate(w, true, false);
      return r;
    }
    case WM_ENABLE: Invalidate(w, true, false); return 0;
    case WM_SETFONT:
      w->font = reinterpret_cast<HFONT>(wp);
      if (lp) Invalidate(w, true, false);
      return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
  }
  return DefWindowProc(h, m, wp, lp);
}

static int Clamp(Wnd* w, int pos) { return std::max(w->pbLow, std::min(w->pbHigh, pos)); }

static LRESULT SetRange(Wnd* w, int low, int high) {
  LRESULT prev = MAKELONG(static_cast<WORD>(w->pbLow), static_cast<WORD>(w->pbHigh));
  w->pbLow = low;
  w->pbHigh = high;
  w->pbPos = Clamp(w, w->pbPos);
  Invalidate(w, true, false);
  return prev;
}

static LRESULT SetPos(Wnd* w, int pos) {
  int prev = w->pbPos;
  pos = Clamp(w, pos);
  if (pos != w->pbPos) {
    w->pbPos = pos;
    Invalidate(w, false, false);
  }
  return prev;
}

LRESULT CALLBACK ProgressProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  Wnd* w = W(h);
  if (!w) return 0;
  switch (m) {
    case PBM_SETRANGE:  // two unsigned 16-bit halves
      return SetRange(w, LOWORD(lp), HIWORD(lp));
    case PBM_SETRANGE32: return SetRange(w, static_cast<int>(wp), static_cast<int>(lp));
    case PBM_GETRANGE:
      if (lp) {
        auto* r = reinterpret_cast<PBRANGE*>(lp);
        r->iLow = w->pbLow;
        r->iHigh = w->pbHigh;
      }
      return wp ? w->pbLow : w->pbHigh;
    case PBM_SETPOS: return SetPos(w, static_cast<int>(wp));
    case PBM_GETPOS: return w->pbPos;
    case PBM_DELTAPOS: return SetPos(w, w->pbPos + static_cast<int>(wp));
    case PBM_SETSTEP: {
      int prev = w->pbStep;
      w->pbStep = static_cast<int>(wp);
      return prev;
    }
    case PBM_STEPIT: {
      int prev = w->pbPos;
      int pos = w->pbPos + w->pbStep;
      int span = w->pbHigh - w->pbLow;
      // Past either end the bar starts over from the other.
      if (span > 0) {
        if (pos > w->pbHigh) pos = w->pbLow + (pos - w->pbLow) % span;
        if (pos < w->pbLow) pos = w->pbHigh - (w->pbLow - pos) % span;
      } else {
        pos = w->pbLow;
      }
      if (pos != w->pbPos) {
        w->pbPos = pos;
        Invalidate(w, false, false);
      }
      return prev;
    }
    case WM_GETDLGCODE: return 0;
    case WM_NCHITTEST: return HTCLIENT;
    case WM_SETFONT: w->font = reinterpret_cast<HFONT>(wp); return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(w->font);
    case WM_ENABLE: Invalidate(w, true, false); return 0;
  }
  return DefWindowProc(h, m, wp, lp);
}

}  // namespace w32user
