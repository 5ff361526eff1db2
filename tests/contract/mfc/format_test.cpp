// Formatting through the C runtime of each build: CString::Format for the
// status lines, CTimeSpan::Format for the elapsed time, and the text of the
// file-error report for an image that is not there.
#include <gtest/gtest.h>

#include <afxwin.h>

#include "contract/mfc/app_fixture.h"

namespace {

using contract::BoxSeen;
using contract::Press;

TEST(StringFormatContract, StatusLinesFormatAsPrintfDoes) {
  CString s;
  s.Format(_T("Bytes Sent: %d of %d"), 12045, 49930);
  EXPECT_STREQ(s, _T("Bytes Sent: 12045 of 49930"));
  s.Format(_T("%d|%d"), -7, 0);
  EXPECT_STREQ(s, _T("-7|0"));

  struct {
    double rate;
    const TCHAR* text;
  } rates[] = {{1200.0, _T("Overall Rate: 1200.0 bytes/second")},
               {0.0, _T("Overall Rate: 0.0 bytes/second")},
               {12000.0 / 7.0, _T("Overall Rate: 1714.3 bytes/second")},
               {2.0 / 3.0, _T("Overall Rate: 0.7 bytes/second")},
               // An exact half rounds to even, as glibc and the current
               // Windows runtime do (the old msvcrt printf rounded it up).
               {12345.0 / 4.0, _T("Overall Rate: 3086.2 bytes/second")}};
  for (const auto& r : rates) {
    s.Format(_T("Overall Rate: %.1f bytes/second"), r.rate);
    EXPECT_STREQ(s, r.text) << r.rate;
  }

  // "%s" takes a string of the build's own characters in both builds.
  s.Format(_T("%s was not found."), _T("C:\\Q482\\Z0_303.hex"));
  EXPECT_STREQ(s, _T("C:\\Q482\\Z0_303.hex was not found."));
}

TEST(TimeSpanFormatContract, ElapsedTimeCountsHoursWithinTheDay) {
  struct {
    LONGLONG seconds;
    const TCHAR* text;
  } cases[] = {{0, _T("Elapsed Time: 00:00:00")},
               {59, _T("Elapsed Time: 00:00:59")},
               {3725, _T("Elapsed Time: 01:02:05")},
               {86399, _T("Elapsed Time: 23:59:59")},
               {90000, _T("Elapsed Time: 01:00:00")}};
  for (const auto& c : cases) {
    EXPECT_STREQ(CTimeSpan(c.seconds).Format(_T("Elapsed Time: %H:%M:%S")), c.text) << c.seconds;
  }
}

class FileErrorContract : public contract::ClassLibraryContract {};

TEST_F(FileErrorContract, AMissingFileIsReportedByItsPath) {
  TCHAR dir[MAX_PATH];
  DWORD n = GetCurrentDirectory(MAX_PATH, dir);
  ASSERT_GT(n, 0u);
  CString path(dir);
  path += _T("\\no-such-image-q482.hex");

  answerer_->Arm(Press::Enter);
  bool thrown = false;
  try {
    CFile file(path, CFile::modeRead | CFile::shareDenyNone);
  } catch (CFileException* e) {
    thrown = true;
    EXPECT_EQ(e->m_cause, (int)CFileException::fileNotFound);
    EXPECT_EQ(e->ReportError(), IDOK);
    e->Delete();
  }
  ASSERT_TRUE(thrown);
  const BoxSeen seen = answerer_->Last();
  ASSERT_TRUE(seen.shown);
  EXPECT_EQ(seen.caption, _T("Q482 Upgrade Application"));
  EXPECT_EQ(seen.text, contract::tstring(path) + _T(" was not found."));
  EXPECT_EQ(seen.buttons, (std::vector<int>{IDOK}));
  EXPECT_EQ(seen.icon, (UINT)MB_ICONEXCLAMATION);
}

}  // namespace
