// The program's own serial link, driven against the contract peer: a main
// dialog object (its window is never created) whose OpenPort, ReadPort,
// WritePort and PumpMessages are the program's, on the real platform under
// Wine and on the stand-in on the host.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Timeouts.h"  // how long the port lets a read and a write run
#include "UpgradeDlg.h"
#include "contract/contract.h"
#include "contract/mfc/app_fixture.h"

namespace contract {

// GetTickCount on Windows moves in steps of 10 to 16 ms; a time-out can end
// a little later than due on a busy machine, never much earlier.
constexpr DWORD kEarlyMs = 40;
// One ReadPort or WritePort as the caller sees it.
struct Io {
  BOOL result = FALSE;
  DWORD count = 0;
  DWORD error = 0;  // GetLastError right after the call
  DWORD elapsedMs = 0;
};

class LinkContract : public ClassLibraryContract {
 protected:
  void SetUp() override {
    ClassLibraryContract::SetUp();
    dlg_ = std::make_unique<CUpgradeDlg>();
    dlg_->m_nPort = kPeerComPort - 1;
    dlg_->m_hComm = dlg_->OpenPort();
    ASSERT_NE(dlg_->m_hComm, INVALID_HANDLE_VALUE) << "error " << GetLastError();
    // Start from a quiet line: the peer forgets earlier commands, and
    // nothing an earlier test left unread is still queued.
    Write("#reset\n");
    Sleep(50);
    PurgeComm(dlg_->m_hComm, PURGE_RXCLEAR | PURGE_TXCLEAR);
  }
  void TearDown() override {
    ClosePort();
    dlg_.reset();
    ClassLibraryContract::TearDown();
  }

  void ClosePort() {
    if (dlg_ && dlg_->m_hComm != INVALID_HANDLE_VALUE) CloseHandle(dlg_->m_hComm);
    if (dlg_) dlg_->m_hComm = INVALID_HANDLE_VALUE;
  }

  Io Write(const std::string& s) {
    Io io;
    io.count = 0xDEADu;
    const DWORD t0 = GetTickCount();
    io.result = dlg_->WritePort(s.data(), static_cast<DWORD>(s.size()), &io.count);
    io.error = GetLastError();
    io.elapsedMs = GetTickCount() - t0;
    return io;
  }
  Io Read(std::string& into, DWORD n) {
    Io io;
    into.assign(n, '\0');
    io.count = 0xDEADu;
    const DWORD t0 = GetTickCount();
    io.result = dlg_->ReadPort(&into[0], n, &io.count);
    io.error = GetLastError();
    io.elapsedMs = GetTickCount() - t0;
    into.resize(io.count <= n ? io.count : 0);
    return io;
  }
  // The number of data bytes the peer got since the last count.
  long PeerCount() {
    Write("#count\n");
    std::string reply, line;
    for (int i = 0; i < 12; ++i) {
      if (Read(reply, 1).count != 1) break;
      if (reply == "\n") return std::stol(line.empty() ? "-1" : line);
      line += reply;
    }
    ADD_FAILURE() << "no count from the peer (got '" << line << "')";
    return -1;
  }

  std::unique_ptr<CUpgradeDlg> dlg_;
};

// A message-box text from the program's string table.
inline tstring StringResource(UINT id) {
  TCHAR buf[256];
  int n = LoadString(GetModuleHandle(NULL), id, buf, 256);
  return tstring(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

}  // namespace contract
