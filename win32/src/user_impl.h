// Private state of the user part of the stand-in: the window tree, the
// thread's queue, focus and activation, resources. One thread, so plain
// globals behind one accessor.
#pragma once

#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "windows.h"

// Win32 calls that only the stand-in itself makes (the dialog manager, the
// window code): the program and the tests have no use for them.
BOOL WINAPI IsChild(HWND parent, HWND hwnd);
HWND WINAPI GetAncestor(HWND hwnd, UINT flags);
HWND WINAPI GetNextDlgGroupItem(HWND dlg, HWND ctl, BOOL previous);
HWND WINAPI GetNextDlgTabItem(HWND dlg, HWND ctl, BOOL previous);
int WINAPI MapWindowPoints(HWND from, HWND to, LPPOINT pts, UINT count);
HBRUSH WINAPI GetSysColorBrush(int index);
BOOL WINAPI MessageBeep(UINT type);
LRESULT WINAPI DefDlgProc(HWND dlg, UINT msg, WPARAM wParam, LPARAM lParam);

namespace w32user {

struct ClassInfo {
  std::string name;  // as registered: GetClassName reports it
  ATOM atom = 0;
  UINT style = 0;
  WNDPROC proc = nullptr;
  int wndExtra = 0;
  HINSTANCE instance = nullptr;
  HICON icon = nullptr;
  bool system = false;
};

struct Wnd {
  HWND h = nullptr;
  std::shared_ptr<ClassInfo> cls;
  std::string text;
  DWORD style = 0, exStyle = 0;
  LONG_PTR id = 0;
  HWND parent = nullptr;       // child windows only
  HWND owner = nullptr;        // top-level windows only
  std::vector<HWND> children;  // in Z order: first created first
  RECT rect{};                 // window rect in the parent's client coordinates (screen for top-level)
  WNDPROC proc = nullptr;
  HINSTANCE instance = nullptr;
  std::vector<unsigned char> extra;
  HICON iconBig = nullptr, iconSmall = nullptr;
  HFONT font = nullptr;
  // painting
  bool needsPaint = false, erase = false;
  bool iconic = false;
  int iconicCx = 0, iconicCy = 0;
  bool destroying = false;
  // controls
  UINT check = BST_UNCHECKED;
  bool pushed = false;
  int pbLow = 0, pbHigh = 100, pbPos = 0, pbStep = 10;
  // dialogs
  bool isDialog = false;
  int defId = 0;  // 0: none set with DM_SETDEFID
  HWND focusSave = nullptr;
  // system menu (WS_SYSMENU): item id -> MF_* state
  HMENU sysMenu = nullptr;
  std::map<UINT, UINT> sysMenuItems;
};

struct QueuedMsg {
  MSG msg{};
  DWORD qs = QS_POSTMESSAGE;  // which wake bit it sets
  BYTE mods = 0;              // modifier keys held with a key message
  uint64_t seq = 0;           // when it arrived, for the "new input" rule
};

enum : BYTE { kModShift = 1, kModAlt = 4 };


struct IconInfo {
  int resourceId = 0;
  int cx = 0, cy = 0;
};

struct State {
  std::map<std::string, std::shared_ptr<ClassInfo>> classes;  // key: lower-case name
  std::map<HWND, std::unique_ptr<Wnd>> windows;
  std::vector<HWND> topLevel;  // in Z order
  uintptr_t nextHandle = 0x10000;
  std::deque<QueuedMsg> posted, input;
  // Messages another thread sent, not yet taken: each is handled by the
  // next PeekMessage or GetMessage, whatever its filter (QS_SENDMESSAGE).
  std::deque<QueuedMsg> sentIn;
  bool quitPosted = false;
  int quitCode = 0;
  // A wait for input wakes only for input that arrived after the thread
  // last looked at its queue (PeekMessage/GetMessage).
  uint64_t inputSeq = 0, checkedSeq = 0, paintSeq = 0;
  HWND focus = nullptr, active = nullptr;
  BYTE mods = 0;  // modifiers as of the key message last retrieved
  std::map<HDC, HWND> dcs;
  std::map<HICON, IconInfo> icons;
  std::map<int, HICON> sharedIcons;  // resource id * 1000 + cx -> handle
  std::map<HMENU, HWND> menus;
  DWORD commDlgError = 0;
  ATOM nextAtom = 0xC000;
};

State& S();
Wnd* W(HWND h);  // null for a handle that is no window (any more)
Wnd* ParentOf(Wnd* w);
bool IsShownFully(Wnd* w);    // it and every ancestor visible
bool IsEnabledFully(Wnd* w);  // it and every ancestor enabled
POINT ClientOriginOnScreen(Wnd* w);
void ClientSize(Wnd* w, int& cx, int& cy);
void Invalidate(Wnd* w, bool erase, bool children);
void Activate(HWND h);  // WM_ACTIVATE to the window left and to h (may be null)
void Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, DWORD qs, BYTE mods = 0);
std::string Lower(const std::string& s);
int RoundMulDiv(int a, int b, int c);
void RegisterSystemClasses();
void RegisterProgressClass();
std::shared_ptr<ClassInfo> FindClass(LPCTSTR name);
int CopyOut(const std::string& s, LPTSTR buf, int max);  // GetWindowText-style copy

// Controls (user_controls.cpp)
LRESULT CALLBACK ButtonProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK EditProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK StaticProc(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ProgressProc(HWND, UINT, WPARAM, LPARAM);
bool IsRadio(Wnd* w);
bool IsPushButton(Wnd* w);

// Dialogs (user_dialog.cpp)
LRESULT CALLBACK DialogClassProc(HWND, UINT, WPARAM, LPARAM);
// Dialog base units of the dialog font: 6 x 13 pixels ("MS Sans Serif" 8).
constexpr int kBaseUnitX = 6, kBaseUnitY = 13;

// Resources (user_resource.cpp)
struct ResEntry {
  std::u16string typeName, name;  // empty when an ordinal
  WORD typeId = 0, nameId = 0;
  WORD language = 0;
  const unsigned char* data = nullptr;
  DWORD size = 0;
};
const ResEntry* FindRes(LPCTSTR name, LPCTSTR type);
std::string Utf16ToUtf8(const char16_t* s, size_t n);

// Operator (user_operator.cpp)
void ResetOperatorState();

}  // namespace w32user
