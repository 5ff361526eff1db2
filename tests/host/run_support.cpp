#include "run_support.h"

#include <commctrl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace q482test {

std::string MakeTempDir() {
  char tmpl[] = "/tmp/q482test-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
  return tmpl;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

std::string HexImage(int records) {
  std::string out;
  char line[64];
  for (int r = 0; r < records; r++) {
    unsigned addr = unsigned(r) * 16;
    unsigned sum = 16 + (addr >> 8) + (addr & 0xFF);
    std::snprintf(line, sizeof line, ":10%04X00", addr & 0xFFFF);
    out += line;
    for (int i = 0; i < 16; i++) {
      unsigned b = (r * 7 + i * 13) & 0xFF;
      sum += b;
      std::snprintf(line, sizeof line, "%02X", b);
      out += line;
    }
    std::snprintf(line, sizeof line, "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += line;
  }
  return out + ":00000001FF\r\n";
}

std::string RunTest::GoodIni() {
  return "[Unit]\r\nFlashLoaderCode=B5 21 51 55 49 52 4B 21\r\nConfigModeCode=5F 50 49 56 4F 54 21\r\n";
}

void RunTest::SetUp() {
  HostTest::SetUp();
  dir = MakeTempDir();
  w32host::SetCurrentDirectoryOverride(dir);
  w32host::SetModuleDirectory(dir);
  WriteIni(GoodIni());
  WriteFile(dir + "/Z0_303.hex", HexImage(6));
  WriteFile(dir + "/reset.hex", HexImage(3));
  unit.GetBehaviour() = q482sim::Behaviour{};
  unit.Model().GetTranscript().Clear();
  samples.clear();
  w32host::AttachDevice(1, &probe_);
  op.onBox.push_back([this](const w32host::MessageBoxSeen&) { TakeSample(Sample::Box); });
  INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&icc);
}

void RunTest::TearDown() {
  // Q482_TRANSCRIPTS=folder keeps each case's wire transcript (times
  // included) as a file named after the case, to compare two builds' runs.
  if (const char* out = std::getenv("Q482_TRANSCRIPTS")) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(info->test_suite_name()) + "." + info->name();
    for (char& c : name) c = c == '/' ? '_' : c;
    WriteFile(std::string(out) + "/" + name + ".txt", unit.GetTranscript().ToText());
  }
  // Whatever the case, the unit found the PC's pauses and time-outs within
  // its own timing (q482sim/timing.h): every breach is a note of its own.
  EXPECT_EQ(unit.Model().GetStats().refusals, 0) << unit.GetTranscript().ToText();
  w32host::DetachDevice(1);
  std::string cmd = "rm -rf '" + dir + "'";
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "could not remove " << dir;
  HostTest::TearDown();
}

void RunTest::WriteIni(const std::string& text) {
  std::string path = dir + "/Q482Upgrade.ini";
  if (text.empty())
    unlink(path.c_str());
  else
    WriteFile(path, text);
}

Screen RunTest::Read(CUpgradeDlg& dlg) {
  auto text = [&](int id) {
    TCHAR buf[512];
    GetDlgItemText(dlg.m_hWnd, id, buf, 512);
    return std::string(buf);
  };
  Screen s;
  s.activity = text(IDC_STATUS_ACTIVITY);
  s.elapsed = text(IDC_STATUS_ELAPSED);
  s.rate = text(IDC_STATUS_RATE);
  s.result = text(IDC_STATUS_RESULT);
  HWND bar = GetDlgItem(dlg.m_hWnd, IDC_PROGRESS);
  s.progressPos = (int)SendMessage(bar, PBM_GETPOS, 0, 0);
  PBRANGE range = {0, 0};
  SendMessage(bar, PBM_GETRANGE, FALSE, (LPARAM)&range);
  s.progressLow = range.iLow;
  s.progressHigh = range.iHigh;
  return s;
}

void RunTest::TakeSample(Sample::Kind kind, int byte) {
  if (shown_ == nullptr || shown_->m_hWnd == NULL) return;
  samples.push_back({kind, byte, Read(*shown_), w32host::GetPortInfo(1).setXonCalls, w32host::LiveHeapBytes()});
}

std::vector<std::string> RunTest::ActivityTrail(size_t from) const {
  std::vector<std::string> trail;
  for (size_t i = from; i < samples.size(); i++)
    if (trail.empty() || trail.back() != samples[i].screen.activity) trail.push_back(samples[i].screen.activity);
  return trail;
}

std::vector<int> RunTest::BarTrail(size_t from) const {
  std::vector<int> trail;
  for (size_t i = from; i < samples.size(); i++)
    if (trail.empty() || trail.back() != samples[i].screen.progressPos) trail.push_back(samples[i].screen.progressPos);
  return trail;
}

int RunTest::ModalLoop(CUpgradeDlg& dlg) {
  AfxGetApp()->m_pMainWnd = &dlg;  // as the program's InitInstance does
  shown_ = &dlg;
  INT_PTR r = dlg.DoModal();
  shown_ = nullptr;
  AfxGetApp()->m_pMainWnd = NULL;
  return int(r);
}

void RunTest::WithDialog(const std::function<void(CUpgradeDlg&)>& body) {
  CUpgradeDlg dlg;
  const Micros day = 24LL * 3600 * 1000 * kMs;
  bool ran = false;
  w32host::DoAt(1 * kMs, [&] {
    body(dlg);
    ran = true;
  });
  w32host::DoAt(day, [&] { PostMessage(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0); });
  EXPECT_EQ(ModalLoop(dlg), IDCANCEL);
  EXPECT_TRUE(ran);
}

Screen RunTest::Click(int buttonId) {
  CUpgradeDlg dlg;
  return Start(dlg, [&] { w32host::ClickAt(0, dlg.m_hWnd, buttonId); });
}

Screen RunTest::Start(CUpgradeDlg& dlg, const std::function<void()>& start) {
  Screen s;
  const Micros day = 24LL * 3600 * 1000 * kMs;
  w32host::DoAt(1 * kMs, start);
  w32host::DoAt(day, [&] {
    s = Read(dlg);
    TakeSample(Sample::End);
    PostMessage(dlg.m_hWnd, WM_COMMAND, IDCANCEL, 0);
  });
  EXPECT_EQ(ModalLoop(dlg), IDCANCEL);
  EXPECT_FALSE(s.result.empty()) << "the run did not end";
  return s;
}

}  // namespace q482test
