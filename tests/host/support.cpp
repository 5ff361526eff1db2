#include "support.h"

namespace q482test {
namespace {

// The test binary's application object, as the program has its own.
CWinApp g_app;

}  // namespace

int ScriptedOperator::OnMessageBox(const w32host::MessageBoxSeen& box) {
  for (auto& f : onBox) f(box);
  if ((box.style & MB_TYPEMASK) == MB_OK) return IDOK;
  if (answers.empty()) {
    ADD_FAILURE() << "unanswered question: " << box.text;
    return (box.style & MB_TYPEMASK) == MB_YESNO ? IDNO : IDCANCEL;
  }
  int a = answers.front();
  answers.pop_front();
  return a;
}

void ScriptedDevice::OnOpen(w32host::SerialLine& l) {
  line = &l;
  for (const auto& s : sends) {
    std::string bytes = s.second;
    w32host::After(s.first, [this, bytes] {
      if (line) line->Send(bytes);
    });
  }
}

std::string ScriptedDevice::ReceivedText() const {
  std::string s;
  for (const auto& r : received) s += static_cast<char>(r.second);
  return s;
}

std::string LoadText(UINT id) {
  CString s;
  s.LoadString(id);
  return std::string(static_cast<LPCTSTR>(s));
}

void HostTest::SetUp() {
  w32host::Reset();
  w32host::SetDeadlockHandler(
      [](const char* where) { throw std::runtime_error(std::string("the program would wait forever in ") + where); });
  w32host::SetOperator(&op);
  w32host::SetModuleName("Q482Upgrade.exe");
  AfxWinInit(GetModuleHandle(NULL), NULL, const_cast<LPTSTR>(_T("")), SW_SHOW);
}

void HostTest::TearDown() { w32host::SetOperator(nullptr); }

}  // namespace q482test
