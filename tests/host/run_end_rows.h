// The dialog fixture and the table of every way a run ends, shared by the
// dialog's tests (dialog_test.cpp, where the rows are) and the checks made
// over the same rows elsewhere (power_test.cpp).
#pragma once

#include <functional>
#include <ostream>
#include <vector>

#include "run_support.h"

namespace q482test {

class DialogTest : public RunTest {
 protected:
  // Runs the dialog modally, with events scheduled beforehand, until the
  // schedule closes it.
  INT_PTR Modal(CUpgradeDlg& dlg) {
    AfxGetApp()->m_pMainWnd = &dlg;
    INT_PTR r = dlg.DoModal();
    AfxGetApp()->m_pMainWnd = NULL;
    return r;
  }

 public:
  // For the rows of a table, which set up their runs from outside.
  q482sim::Behaviour& UnitBehaviour() { return unit.GetBehaviour(); }
  const std::string& Dir() const { return dir; }
  void NoIni() { WriteIni(""); }
};

// One way a run ends: the run as started from the window, and what the
// operator sees of it.
struct RunEndRow {
  const char* name;
  int port;    // the port button checked before the run
  int button;  // the button clicked
  std::function<void(DialogTest&, CUpgradeDlg&)> setup;
  std::vector<int> answers;
  std::vector<UINT> boxes;  // string-table texts in order; 0: one of the unit's or the class library's
  const char* result;       // the result line afterwards
};
inline void PrintTo(const RunEndRow& r, std::ostream* os) { *os << r.name; }

// The rows of dialog_test.cpp, in their order.
std::vector<RunEndRow> RunEndRows();

}  // namespace q482test
