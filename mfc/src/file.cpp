// CFile on CreateFile/ReadFile, and the exceptions that report its errors.
#include "mfccore.h"

namespace {

// System error codes, as documented for GetLastError.
enum : DWORD {
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpenFiles = 4,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrInvalidDrive = 15,
  kErrCurrentDirectory = 16,
  kErrWriteProtect = 19,
  kErrNotReady = 21,
  kErrCrc = 23,
  kErrSeek = 25,
  kErrSectorNotFound = 27,
  kErrWriteFault = 29,
  kErrReadFault = 30,
  kErrGenFailure = 31,
  kErrSharingViolation = 32,
  kErrLockViolation = 33,
  kErrHandleEof = 38,
  kErrHandleDiskFull = 39,
  kErrBadNetPath = 53,
  kErrNetworkAccessDenied = 65,
  kErrBadNetName = 67,
  kErrCannotMake = 82,
  kErrDiskFull = 112,
  kErrInvalidName = 123,
  kErrNegativeSeek = 131,
  kErrSeekOnDevice = 132,
  kErrBadPathname = 161,
  kErrFilenameExcedRange = 206,
  kErrDirectory = 267,
  kErrIoDevice = 1117,
};

LPCTSTR CauseText(int cause) {
  switch (cause) {
    case CFileException::genericException: return _T("An unexpected error occurred while accessing %1.");
    case CFileException::fileNotFound: return _T("%1 was not found.");
    case CFileException::badPath: return _T("%1 contains an incorrect path.");
    case CFileException::tooManyOpenFiles: return _T("%1 could not be opened because too many files are open.");
    case CFileException::accessDenied: return _T("Access to %1 was denied.");
    case CFileException::invalidFile: return _T("An invalid file handle was used with %1.");
    case CFileException::removeCurrentDir: return _T("%1 could not be removed because it is the current directory.");
    case CFileException::directoryFull: return _T("%1 could not be created because the directory is full.");
    case CFileException::badSeek: return _T("A seek failed on %1.");
    case CFileException::hardIO: return _T("A hardware I/O error was reported while accessing %1.");
    case CFileException::sharingViolation: return _T("Sharing violation while accessing %1.");
    case CFileException::lockViolation: return _T("Lock violation while accessing %1.");
    case CFileException::diskFull: return _T("The disk is full while accessing %1.");
    case CFileException::endOfFile: return _T("An attempt was made to access %1 past its end.");
    default: return NULL;
  }
}

void CopyOut(const CString& text, LPTSTR lpszError, UINT nMaxError) {
  if (lpszError == NULL || nMaxError == 0) return;
  UINT n = static_cast<UINT>(text.GetLength());
  if (n > nMaxError - 1) n = nMaxError - 1;
  for (UINT i = 0; i < n; ++i) lpszError[i] = text[static_cast<int>(i)];
  lpszError[n] = 0;
}

}  // namespace

BOOL CException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  CopyOut(CString(), lpszError, nMaxError);
  return FALSE;
}

int CException::ReportError(UINT nType, UINT nMessageID) const {
  CString text;
  TCHAR buf[512];
  if (GetErrorMessage(buf, 512))
    text = buf;
  else if (nMessageID != 0)
    text.LoadString(nMessageID);
  if (text.IsEmpty()) text = _T("No error message is available.");
  return AfxMessageBox(text, nType);
}

CFileException::CFileException(int cause, LONG lOsError, LPCTSTR lpszFileName)
    : m_cause(cause), m_lOsError(lOsError), m_strFileName(lpszFileName) {}

int CFileException::OsErrorToException(LONG lOsError) {
  switch (static_cast<DWORD>(lOsError)) {
    case 0: return none;
    case kErrFileNotFound: return fileNotFound;
    case kErrPathNotFound:
    case kErrInvalidDrive:
    case kErrBadNetPath:
    case kErrBadNetName:
    case kErrInvalidName:
    case kErrBadPathname:
    case kErrFilenameExcedRange:
    case kErrDirectory: return badPath;
    case kErrTooManyOpenFiles: return tooManyOpenFiles;
    case kErrAccessDenied:
    case kErrWriteProtect:
    case kErrNetworkAccessDenied: return accessDenied;
    case kErrInvalidHandle: return invalidFile;
    case kErrCurrentDirectory: return removeCurrentDir;
    case kErrCannotMake: return directoryFull;
    case kErrSeek:
    case kErrNegativeSeek:
    case kErrSeekOnDevice: return badSeek;
    case kErrNotReady:
    case kErrCrc:
    case kErrSectorNotFound:
    case kErrWriteFault:
    case kErrReadFault:
    case kErrGenFailure:
    case kErrIoDevice: return hardIO;
    case kErrSharingViolation: return sharingViolation;
    case kErrLockViolation: return lockViolation;
    case kErrDiskFull:
    case kErrHandleDiskFull: return diskFull;
    case kErrHandleEof: return endOfFile;
    default: return genericException;
  }
}

CString CFileException::GetErrorText() const {
  LPCTSTR pattern = CauseText(m_cause);
  if (pattern == NULL) return CString();
  // Every pattern names the file once, as "%1".
  CString text;
  for (LPCTSTR p = pattern; *p; ++p) {
    if (p[0] == _T('%') && p[1] == _T('1')) {
      text += m_strFileName.IsEmpty() ? _T("an unnamed file") : static_cast<LPCTSTR>(m_strFileName);
      ++p;
    } else {
      text += *p;
    }
  }
  return text;
}

BOOL CFileException::GetErrorMessage(LPTSTR lpszError, UINT nMaxError, UINT* pnHelpContext) const {
  if (pnHelpContext) *pnHelpContext = 0;
  CString text = GetErrorText();
  CopyOut(text, lpszError, nMaxError);
  return !text.IsEmpty();
}

int CFileException::ReportError(UINT nType, UINT nMessageID) const {
  // Through AfxMessageBox: the plain OK box gets the warning icon there.
  CString text = GetErrorText();
  if (text.IsEmpty() && nMessageID != 0) text.LoadString(nMessageID);
  if (text.IsEmpty()) text = _T("No error message is available.");
  return AfxMessageBox(text, nType);
}

void AFXAPI AfxThrowFileException(int cause, LONG lOsError, LPCTSTR lpszFileName) {
  throw new CFileException(cause, lOsError, lpszFileName);
}

void AFXAPI AfxThrowUserException() { throw new CUserException; }

void AFXAPI AfxThrowNotSupportedException() { throw new CNotSupportedException; }

/////////////////////////////////////////////////////////////////////////////

const HANDLE CFile::hFileNull = INVALID_HANDLE_VALUE;

CFile::CFile() : m_hFile(INVALID_HANDLE_VALUE) {}

CFile::CFile(LPCTSTR lpszFileName, UINT nOpenFlags) : m_hFile(INVALID_HANDLE_VALUE) {
  CFileException e;
  if (!Open(lpszFileName, nOpenFlags, &e)) AfxThrowFileException(e.m_cause, e.m_lOsError, e.m_strFileName);
}

CFile::~CFile() {
  // Closing errors are not reported from here.
  if (m_hFile != INVALID_HANDLE_VALUE) ::CloseHandle(m_hFile);
}

BOOL CFile::Open(LPCTSTR lpszFileName, UINT nOpenFlags, CFileException* pError) {
  // For reading an existing file only: the program never writes one.
  m_hFile = INVALID_HANDLE_VALUE;
  m_strFileName = lpszFileName;

  DWORD share;
  switch (nOpenFlags & 0x70) {
    case shareDenyWrite: share = FILE_SHARE_READ; break;
    case shareDenyRead: share = FILE_SHARE_WRITE; break;
    case shareDenyNone: share = FILE_SHARE_READ | FILE_SHARE_WRITE; break;
    default: share = 0; break;  // shareCompat, shareExclusive
  }

  SECURITY_ATTRIBUTES sa;
  sa.nLength = sizeof(sa);
  sa.lpSecurityDescriptor = NULL;
  sa.bInheritHandle = (nOpenFlags & modeNoInherit) == 0;

  HANDLE h = ::CreateFile(lpszFileName, GENERIC_READ, share, &sa, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
  if (h == INVALID_HANDLE_VALUE) {
    if (pError) {
      LONG err = static_cast<LONG>(::GetLastError());
      pError->m_lOsError = err;
      pError->m_cause = CFileException::OsErrorToException(err);
      pError->m_strFileName = lpszFileName;
    }
    return FALSE;
  }
  m_hFile = h;
  return TRUE;
}

ULONGLONG CFile::GetLength() const {
  LARGE_INTEGER size;
  if (!::GetFileSizeEx(m_hFile, &size)) {
    LONG err = static_cast<LONG>(::GetLastError());
    AfxThrowFileException(CFileException::OsErrorToException(err), err, m_strFileName);
  }
  return static_cast<ULONGLONG>(size.QuadPart);
}

UINT CFile::Read(void* lpBuf, UINT nCount) {
  if (nCount == 0) return 0;
  DWORD read = 0;
  if (!::ReadFile(m_hFile, lpBuf, nCount, &read, NULL)) {
    LONG err = static_cast<LONG>(::GetLastError());
    AfxThrowFileException(CFileException::OsErrorToException(err), err, m_strFileName);
  }
  return static_cast<UINT>(read);
}

void CFile::Close() {
  BOOL ok = TRUE;
  LONG err = 0;
  if (m_hFile != INVALID_HANDLE_VALUE) {
    ok = ::CloseHandle(m_hFile);
    if (!ok) err = static_cast<LONG>(::GetLastError());
  }
  m_hFile = INVALID_HANDLE_VALUE;
  if (!ok) AfxThrowFileException(CFileException::OsErrorToException(err), err, m_strFileName);
}
