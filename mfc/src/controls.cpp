// CProgressCtrl and CFileDialog.
#include <cstring>

#include "mfcimpl.h"

void CProgressCtrl::SetRange(short nLower, short nUpper) { SendMessage(PBM_SETRANGE, 0, MAKELPARAM(nLower, nUpper)); }

void CProgressCtrl::SetRange32(int nLower, int nUpper) {
  SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), static_cast<LPARAM>(nUpper));
}

int CProgressCtrl::SetPos(int nPos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos), 0)); }

/////////////////////////////////////////////////////////////////////////////

CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags,
                         LPCTSTR lpszFilter, CWnd* pParentWnd)
    : CDialog(0, pParentWnd), m_bOpenFileDialog(bOpenFileDialog), m_strDefExt(lpszDefExt) {
  std::memset(&m_ofn, 0, sizeof(m_ofn));
  m_ofn.lStructSize = sizeof(m_ofn);
  m_ofn.hInstance = AfxGetInstanceHandle();
  m_ofn.Flags = dwFlags | OFN_EXPLORER;

  // The initial name, cut to what the buffer holds.
  size_t n = 0;
  if (lpszFileName != NULL) {
    while (n < MAX_PATH - 1 && lpszFileName[n] != 0) {
      m_szFileName[n] = lpszFileName[n];
      ++n;
    }
  }
  m_szFileName[n] = 0;
  m_ofn.lpstrFile = m_szFileName;
  m_ofn.nMaxFile = MAX_PATH;

  if (lpszDefExt != NULL) m_ofn.lpstrDefExt = m_strDefExt;

  // "Text|*.txt|All|*.*||" becomes "Text\0*.txt\0All\0*.*\0\0".
  if (lpszFilter != NULL) {
    m_strFilter = lpszFilter;
    for (TCHAR& c : m_strFilter) {
      if (c == _T('|')) c = 0;
    }
    m_ofn.lpstrFilter = m_strFilter.c_str();
    m_ofn.nFilterIndex = 1;
  }
}

INT_PTR CFileDialog::DoModal() {
  HWND hOwner = NULL;
  if (m_pParentWnd != NULL && m_pParentWnd->m_hWnd != NULL) {
    hOwner = m_pParentWnd->m_hWnd;
  } else {
    CWnd* pMain = AfxGetMainWnd();
    if (pMain != NULL) hOwner = pMain->m_hWnd;
  }
  m_ofn.hwndOwner = hOwner;
  BOOL ok = m_bOpenFileDialog ? ::GetOpenFileName(&m_ofn) : ::GetSaveFileName(&m_ofn);
  return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const { return CString(m_ofn.lpstrFile); }
