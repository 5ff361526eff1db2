// Disk files on the real file system, share modes between this process's
// handles, and the process's directories.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <strings.h>
#include <string>

#include "kernel_private.h"
#include "w32host/process.h"

namespace w32host {
namespace {

std::string g_currentDir;  // empty: the real one
std::string g_moduleDir;   // empty: the test binary's folder
std::string g_moduleName;  // empty: the test binary's own name
// "SERVER\SHARE" in upper case -> host folder.
std::map<std::string, std::string> g_shares;

HMODULE const kModule = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x400000));

std::string RealCwd() {
  char buf[PATH_MAX];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string("/");
}

std::string ExePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n <= 0 ? std::string() : std::string(buf, static_cast<size_t>(n));
}

std::string ExeDir() {
  std::string p = ExePath();
  if (p.empty()) return RealCwd();
  size_t slash = p.rfind('/');
  return slash == 0 ? std::string("/") : p.substr(0, slash);
}

std::string ModuleName() {
  if (!g_moduleName.empty()) return g_moduleName;
  std::string p = ExePath();
  return p.substr(p.rfind('/') + 1);
}

std::string ParentOf(const std::string& p) {
  size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : p.substr(0, slash);
}

bool IsDirectory(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DWORD ErrorFromErrno(int e, const std::string& path) {
  switch (e) {
    case ENOENT: return IsDirectory(ParentOf(path)) ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_FILE_EXISTS;
    case EMFILE:
    case ENFILE: return ERROR_TOO_MANY_OPEN_FILES;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
    case ENOSPC: return ERROR_DISK_FULL;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_GEN_FAILURE;
  }
}

bool WantsRead(DWORD access) { return access & (GENERIC_READ | GENERIC_ALL | FILE_READ_DATA); }
bool WantsWrite(DWORD access) { return access & (GENERIC_WRITE | GENERIC_ALL | FILE_WRITE_DATA | FILE_APPEND_DATA); }

// Would a new open (access, share) clash with an open handle on the file?
bool ShareConflict(const k::FileObj& open, DWORD access, DWORD share) {
  if (WantsRead(access) && !(open.share & FILE_SHARE_READ)) return true;
  if (WantsWrite(access) && !(open.share & FILE_SHARE_WRITE)) return true;
  if ((access & DELETE) && !(open.share & FILE_SHARE_DELETE)) return true;
  if (WantsRead(open.access) && !(share & FILE_SHARE_READ)) return true;
  if (WantsWrite(open.access) && !(share & FILE_SHARE_WRITE)) return true;
  if ((open.access & DELETE) && !(share & FILE_SHARE_DELETE)) return true;
  return false;
}

bool ConflictsWithOpenHandles(const struct stat& st, DWORD access, DWORD share) {
  bool clash = false;
  k::ForEachFile([&](k::FileObj& f) {
    if (f.port == 0 && f.dev == st.st_dev && f.ino == st.st_ino && ShareConflict(f, access, share)) clash = true;
  });
  return clash;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.compare(0, std::strlen(prefix), prefix) == 0; }

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "\\?\C:\..." and "\\?\UNC\server\share\...": passed through without
// parsing, and without the MAX_PATH limit.
bool IsExtended(const std::string& n) { return StartsWith(n, "\\\\?\\"); }
bool IsDriveAbsolute(const std::string& n) {
  return n.size() >= 3 && std::isalpha(static_cast<unsigned char>(n[0])) && n[1] == ':' && IsSeparator(n[2]);
}
bool IsUnc(const std::string& n) { return n.size() >= 2 && n[0] == '\\' && n[1] == '\\'; }

// Windows counts path lengths in UTF-16 units; our TCHAR strings are UTF-8.
size_t Utf16Units(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}

// Without the extended form, a path whose full form has MAX_PATH characters
// or more is refused by the file functions, as Windows does for a program
// that has not opted into long paths (Wine does not enforce this).
bool BeyondMaxPath(const std::string& name) {
  if (IsExtended(name)) return false;
  size_t units = Utf16Units(name);
  if (!IsDriveAbsolute(name) && !(name.size() && IsSeparator(name[0]))) units += Utf16Units(k::CurrentDirectory()) + 1;
  return units >= MAX_PATH;
}

// A Win32 path as a host path: Z: is the host's root (as in Wine), a share
// is what MapShare made it, and a path with neither is a host path, absolute
// or relative to the current directory. 0 in *error when it maps.
std::string MapPath(const std::string& win32Path, DWORD* error) {
  *error = 0;
  std::string p = win32Path;
  bool extended = false;
  if (StartsWith(p, "\\\\?\\UNC\\")) {
    p = "\\\\" + p.substr(8);
    extended = true;
  } else if (IsExtended(p)) {
    p = p.substr(4);
    extended = true;
  }
  if (extended) {
    // No translation in that form: '/' is not a separator, and the path
    // must be a full one.
    if (p.find('/') != std::string::npos || (!IsDriveAbsolute(p) && !IsUnc(p))) {
      *error = ERROR_INVALID_NAME;
      return std::string();
    }
  }
  if (IsUnc(p)) {
    size_t endServer = p.find_first_of("\\/", 2);
    size_t endShare = endServer == std::string::npos ? endServer : p.find_first_of("\\/", endServer + 1);
    auto it = g_shares.end();
    if (endServer != std::string::npos) {
      std::string share = p.substr(endServer + 1, endShare == std::string::npos ? endShare : endShare - endServer - 1);
      it = g_shares.find(Upper(p.substr(2, endServer - 2) + "\\" + share));
    }
    if (it == g_shares.end()) {
      *error = ERROR_BAD_NETPATH;
      return std::string();
    }
    p = it->second + (endShare == std::string::npos ? std::string() : p.substr(endShare));
  } else if (IsDriveAbsolute(p)) {
    if (std::toupper(static_cast<unsigned char>(p[0])) != 'Z') {
      *error = ERROR_PATH_NOT_FOUND;
      return std::string();
    }
    p = p.substr(2);
  }
  for (char& c : p) {
    if (c == '\\') c = '/';
  }
  if (!p.empty() && p[0] != '/') {
    std::string base = MapPath(k::CurrentDirectory(), error);
    if (*error) return std::string();
    p = (base.size() > 1 && base.back() == '/') ? base + p : base + "/" + p;
  }
  return p;
}

HANDLE Fail(DWORD error) {
  k::SetError(error);
  return INVALID_HANDLE_VALUE;
}

}  // namespace

void SetCurrentDirectoryOverride(const std::string& dir) { g_currentDir = dir; }
void SetModuleDirectory(const std::string& dir) { g_moduleDir = dir; }
void SetModuleName(const std::string& fileName) { g_moduleName = fileName; }
void MapShare(const std::string& server, const std::string& share, const std::string& hostDir) {
  g_shares[Upper(server + "\\" + share)] = hostDir;
}

namespace k {

FileObj::~FileObj() {
  if (fd >= 0) {
    ::close(fd);
    if (flags & FILE_FLAG_DELETE_ON_CLOSE) ::unlink(path.c_str());
  }
}

std::string CurrentDirectory() { return g_currentDir.empty() ? RealCwd() : g_currentDir; }
std::string ModuleDirectory() { return g_moduleDir.empty() ? ExeDir() : g_moduleDir; }

void ResetFiles() {
  g_currentDir.clear();
  g_moduleDir.clear();
  g_moduleName.clear();
  g_shares.clear();
}

}  // namespace k
}  // namespace w32host

using namespace w32host;

HANDLE WINAPI CreateFile(LPCTSTR lpFileName, DWORD dwDesiredAccess, DWORD dwShareMode, LPSECURITY_ATTRIBUTES,
                         DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  k::Count("CreateFile");
  DWORD err = 0;
  if (k::FaultFires(Fault::CreateFileOpen, &err)) return Fail(err);
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER);
  const std::string name = lpFileName;
  if (int port = k::PortNumberFromName(name))
    return k::OpenPort(port, name, dwDesiredAccess, dwShareMode, dwCreationDisposition, dwFlagsAndAttributes);
  if (name.empty()) return Fail(ERROR_PATH_NOT_FOUND);
  if (dwCreationDisposition < CREATE_NEW || dwCreationDisposition > TRUNCATE_EXISTING)
    return Fail(ERROR_INVALID_PARAMETER);

  if (BeyondMaxPath(name)) return Fail(ERROR_PATH_NOT_FOUND);
  DWORD mapError = 0;
  const std::string path = MapPath(name, &mapError);
  if (mapError) return Fail(mapError);
  struct stat st;
  const bool exists = ::stat(path.c_str(), &st) == 0;
  if (!exists) {
    if (!IsDirectory(ParentOf(path))) return Fail(ERROR_PATH_NOT_FOUND);
    if (dwCreationDisposition == OPEN_EXISTING || dwCreationDisposition == TRUNCATE_EXISTING)
      return Fail(ERROR_FILE_NOT_FOUND);
  } else {
    if (S_ISDIR(st.st_mode) && !(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) return Fail(ERROR_ACCESS_DENIED);
    if (dwCreationDisposition == CREATE_NEW) return Fail(ERROR_FILE_EXISTS);
    if (ConflictsWithOpenHandles(st, dwDesiredAccess, dwShareMode)) return Fail(ERROR_SHARING_VIOLATION);
  }
  if (dwCreationDisposition == TRUNCATE_EXISTING && !WantsWrite(dwDesiredAccess)) return Fail(ERROR_INVALID_PARAMETER);

  int oflags = O_CLOEXEC;
  if (WantsRead(dwDesiredAccess) && WantsWrite(dwDesiredAccess))
    oflags |= O_RDWR;
  else if (WantsWrite(dwDesiredAccess))
    oflags |= O_WRONLY;
  else
    oflags |= O_RDONLY;
  switch (dwCreationDisposition) {
    case CREATE_NEW: oflags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: oflags |= O_CREAT | O_TRUNC; break;
    case OPEN_ALWAYS: oflags |= O_CREAT; break;
    case TRUNCATE_EXISTING: oflags |= O_TRUNC; break;
    default: break;
  }
  if (exists && S_ISDIR(st.st_mode)) oflags = O_RDONLY | O_CLOEXEC | O_DIRECTORY;
  int fd = ::open(path.c_str(), oflags, 0666);
  if (fd < 0) return Fail(ErrorFromErrno(errno, path));

  auto f = std::make_shared<k::FileObj>();
  f->fd = fd;
  f->access = dwDesiredAccess;
  f->share = dwShareMode;
  f->flags = dwFlagsAndAttributes;
  f->path = path;
  struct stat now;
  if (::fstat(fd, &now) == 0) {
    f->dev = now.st_dev;
    f->ino = now.st_ino;
  }
  HANDLE h = k::AddHandle(f);
  // CREATE_ALWAYS and OPEN_ALWAYS tell whether the file was already there.
  if (exists && (dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS))
    k::SetError(ERROR_ALREADY_EXISTS);
  else
    k::SetError(ERROR_SUCCESS);
  return h;
}

static void CompleteAtOnce(LPOVERLAPPED ov, DWORD error, DWORD n) {
  ov->Internal = k::StatusFromError(error);
  ov->InternalHigh = n;
  k::SignalEventHandle(ov->hEvent);
}

// What ReadFile and WriteFile check alike before any byte moves, in the order
// the system checks it; a port goes its own way from there.
enum class TransferPath { kRefused, kPort, kFile };
struct Transfer {
  k::FileObj* f = nullptr;
  bool overlapped = false;
  off_t offset = -1;  // -1: at the file pointer
};

static TransferPath BeginTransfer(const char* api, HANDLE hFile, LPDWORD lpDone, LPOVERLAPPED lpOverlapped,
                                  Fault atOnce, bool (*wants)(DWORD), Transfer* t) {
  k::Count(api);
  if (lpDone) *lpDone = 0;
  t->f = k::LookupFile(hFile);
  if (!t->f) {
    k::SetError(ERROR_INVALID_HANDLE);
    return TransferPath::kRefused;
  }
  DWORD err = 0;
  if (k::FaultFires(atOnce, &err)) {
    k::SetError(err);
    return TransferPath::kRefused;
  }
  if (!wants(t->f->access)) {
    k::SetError(ERROR_ACCESS_DENIED);
    return TransferPath::kRefused;
  }
  if (t->f->port) return TransferPath::kPort;

  t->overlapped = (t->f->flags & FILE_FLAG_OVERLAPPED) != 0;
  if (t->overlapped && !lpOverlapped) {
    k::SetError(ERROR_INVALID_PARAMETER);
    return TransferPath::kRefused;
  }
  if (lpOverlapped) {
    t->offset = static_cast<off_t>((static_cast<uint64_t>(lpOverlapped->OffsetHigh) << 32) | lpOverlapped->Offset);
    if (t->overlapped) k::ResetEventHandle(lpOverlapped->hEvent);
  }
  return TransferPath::kFile;
}

BOOL WINAPI ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
                     LPOVERLAPPED lpOverlapped) {
  Transfer t;
  switch (BeginTransfer("ReadFile", hFile, lpNumberOfBytesRead, lpOverlapped, Fault::ReadFileAtOnce, WantsRead, &t)) {
    case TransferPath::kRefused: return FALSE;
    case TransferPath::kPort:
      return k::PortRead(*t.f, lpBuffer, nNumberOfBytesToRead, lpNumberOfBytesRead, lpOverlapped);
    case TransferPath::kFile: break;
  }
  DWORD err = 0;
  DWORD want = nNumberOfBytesToRead;
  if (want > 0 && k::FaultFires(Fault::FileShortRead, &err)) want -= 1;
  DWORD failAfter = 0;
  if (want > 0 && k::FaultFires(Fault::FileReadFails, &err)) failAfter = err;
  size_t got = 0;
  while (got < want) {
    ssize_t r = t.offset >= 0 ? ::pread(t.f->fd, static_cast<char*>(lpBuffer) + got, want - got, t.offset + got)
                              : ::read(t.f->fd, static_cast<char*>(lpBuffer) + got, want - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      DWORD e = errno == EISDIR ? ERROR_INVALID_FUNCTION : ERROR_READ_FAULT;
      if (t.overlapped) CompleteAtOnce(lpOverlapped, e, static_cast<DWORD>(got));
      k::SetError(e);
      return FALSE;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  // A positioned read moves the file pointer past what it read.
  if (t.offset >= 0 && !t.overlapped) ::lseek(t.f->fd, t.offset + static_cast<off_t>(got), SEEK_SET);
  // What a failing read leaves in the buffer is undefined: here all of it.
  if (failAfter) {
    if (t.overlapped) CompleteAtOnce(lpOverlapped, failAfter, 0);
    k::SetError(failAfter);
    return FALSE;
  }
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(got);
  if (t.overlapped) {
    if (got == 0 && want > 0) {
      CompleteAtOnce(lpOverlapped, ERROR_HANDLE_EOF, 0);
      k::SetError(ERROR_HANDLE_EOF);
      return FALSE;
    }
    CompleteAtOnce(lpOverlapped, 0, static_cast<DWORD>(got));
  }
  return TRUE;
}

BOOL WINAPI WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
                      LPOVERLAPPED lpOverlapped) {
  Transfer t;
  switch (
      BeginTransfer("WriteFile", hFile, lpNumberOfBytesWritten, lpOverlapped, Fault::WriteFileAtOnce, WantsWrite, &t)) {
    case TransferPath::kRefused: return FALSE;
    case TransferPath::kPort:
      return k::PortWrite(*t.f, lpBuffer, nNumberOfBytesToWrite, lpNumberOfBytesWritten, lpOverlapped);
    case TransferPath::kFile: break;
  }
  size_t put = 0;
  while (put < nNumberOfBytesToWrite) {
    const char* src = static_cast<const char*>(lpBuffer) + put;
    ssize_t r = t.offset >= 0 ? ::pwrite(t.f->fd, src, nNumberOfBytesToWrite - put, t.offset + put)
                              : ::write(t.f->fd, src, nNumberOfBytesToWrite - put);
    if (r < 0) {
      if (errno == EINTR) continue;
      DWORD e = errno == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT;
      if (t.overlapped) CompleteAtOnce(lpOverlapped, e, static_cast<DWORD>(put));
      k::SetError(e);
      return FALSE;
    }
    put += static_cast<size_t>(r);
  }
  if (t.offset >= 0 && !t.overlapped) ::lseek(t.f->fd, t.offset + static_cast<off_t>(put), SEEK_SET);
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = static_cast<DWORD>(put);
  if (t.overlapped) CompleteAtOnce(lpOverlapped, 0, static_cast<DWORD>(put));
  return TRUE;
}

static bool SizeOf(HANDLE hFile, uint64_t* size, const char*) {
  k::FileObj* f = k::LookupFile(hFile);
  if (!f) {
    k::SetError(ERROR_INVALID_HANDLE);
    return false;
  }
  DWORD err = 0;
  if (k::FaultFires(Fault::GetFileSize, &err)) {
    k::SetError(err);
    return false;
  }
  struct stat st;
  if (f->port || ::fstat(f->fd, &st) != 0) {
    k::SetError(ERROR_INVALID_FUNCTION);
    return false;
  }
  *size = static_cast<uint64_t>(st.st_size);
  return true;
}

BOOL WINAPI GetFileSizeEx(HANDLE hFile, PLARGE_INTEGER lpFileSize) {
  k::Count("GetFileSizeEx");
  uint64_t size = 0;
  if (!SizeOf(hFile, &size, "GetFileSizeEx")) return FALSE;
  lpFileSize->QuadPart = static_cast<LONGLONG>(size);
  return TRUE;
}

// ---------------------------------------------------------------- directories and the module

// Copies s into a caller's buffer the way the path functions do: the length
// without the terminator when it fits, else the size needed with it.
static DWORD CopyOut(const std::string& s, LPTSTR buf, DWORD size) {
  if (!buf || size <= s.size()) return static_cast<DWORD>(s.size() + 1);
  std::memcpy(buf, s.c_str(), s.size() + 1);
  return static_cast<DWORD>(s.size());
}

DWORD WINAPI GetCurrentDirectory(DWORD nBufferLength, LPTSTR lpBuffer) {
  k::Count("GetCurrentDirectory");
  return CopyOut(k::CurrentDirectory(), lpBuffer, nBufferLength);
}

DWORD WINAPI GetModuleFileName(HMODULE hModule, LPTSTR lpFilename, DWORD nSize) {
  k::Count("GetModuleFileName");
  if (hModule && hModule != kModule) {
    k::SetError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  std::string dir = k::ModuleDirectory();
  // A folder given in Windows form gets a Windows separator.
  const char sep = dir.find('\\') != std::string::npos || IsDriveAbsolute(dir) ? '\\' : '/';
  std::string full = (!dir.empty() && IsSeparator(dir.back()) ? dir : dir + sep) + ModuleName();
  if (nSize == 0 || !lpFilename) {
    k::SetError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (full.size() >= nSize) {
    // Truncated and terminated, with the full buffer size returned.
    std::memcpy(lpFilename, full.c_str(), nSize - 1);
    lpFilename[nSize - 1] = 0;
    k::SetError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
  }
  std::memcpy(lpFilename, full.c_str(), full.size() + 1);
  k::SetError(ERROR_SUCCESS);
  return static_cast<DWORD>(full.size());
}

HMODULE WINAPI GetModuleHandle(LPCTSTR lpModuleName) {
  k::Count("GetModuleHandle");
  if (!lpModuleName) return kModule;
  std::string n = lpModuleName;
  size_t slash = n.find_last_of("\\/");
  if (slash != std::string::npos) n = n.substr(slash + 1);
  // The module's name, with or without its extension.
  const std::string name = ModuleName();
  const std::string stem = name.substr(0, name.rfind('.'));
  if (strcasecmp(n.c_str(), name.c_str()) == 0 || strcasecmp(n.c_str(), stem.c_str()) == 0) return kModule;
  k::SetError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}
