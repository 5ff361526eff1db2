// The class-library part of the contract suite needs an application object
// whose title came from the string table, as the program's does.
#pragma once

#include <afxwin.h>

#include <memory>

#include "contract/contract.h"

namespace contract {

class ClassLibraryContract : public ::testing::Test {
 protected:
  void SetUp() override {
    FreshPlatform();
    // A test binary may hold an application object of its own already.
    if (AfxGetApp() == NULL) {
      app_ = std::make_unique<CWinApp>();
      static TCHAR commandLine[] = _T("");
      AfxWinInit(GetModuleHandle(NULL), NULL, commandLine, SW_SHOWNORMAL);
    }
    answerer_ = MakeBoxAnswerer();
  }
  void TearDown() override {
    answerer_.reset();
    app_.reset();
  }

  std::unique_ptr<CWinApp> app_;
  std::unique_ptr<BoxAnswerer> answerer_;
};

}  // namespace contract
