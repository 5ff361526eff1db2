// Faults off the ordinary road: paths of MAX_PATH characters or more, and
// the access codes left behind in memory the program gave back. (Commands
// that another program posts during a run: PostedCommandScenario in
// protocol_test.cpp.)
#include <sys/stat.h>

#include <ostream>

#include "row_name.h"
#include "run_support.h"

namespace q482test {
namespace {

// The Windows form of a host path: Z: is the host's root.
std::string OnDriveZ(const std::string& host) {
  std::string win = "Z:" + host;
  for (char& c : win) c = c == '/' ? '\\' : c;
  return win;
}

// Adds folders below *host until *win, the same folder in Windows form, is
// exactly `length` characters long.
void Deepen(std::string* host, std::string* win, size_t length) {
  ASSERT_GE(length, win->size() + 2);
  for (char letter = 'a'; win->size() < length; letter++) {
    size_t left = length - win->size();
    std::string name(left > 120 ? 60 : left - 1, letter);
    *host += "/" + name;
    *win += "\\" + name;
    ASSERT_EQ(mkdir(host->c_str(), 0755), 0) << *host;
  }
}

class LongPathTest : public RunTest {};

std::string Texts(const std::vector<w32host::MessageBoxSeen>& boxes) {
  std::string all;
  for (const auto& b : boxes) all += "[" + b.text + "] ";
  return all;
}

// The stand-in holds the program to the limit Windows sets, which Wine
// does not enforce.
TEST_F(LongPathTest, StandInRefusesWhatWindowsRefuses) {
  std::string host = dir, win = OnDriveZ(dir);
  Deepen(&host, &win, 200);
  w32host::MapShare("Bench", "Q482", dir);
  const std::string share = "\\\\bench\\q482" + win.substr(OnDriveZ(dir).size());
  // A file in that folder whose name makes `total` characters with `folder`.
  auto named = [&](const std::string& folder, size_t total) {
    std::string name(total - folder.size() - 1, 'f');
    WriteFile(host + "/" + name, "x");
    return folder + "\\" + name;
  };
  struct Row {
    std::string path;
    DWORD error;  // 0: opens
  };
  const Row rows[] = {
      {named(win, 259), 0},
      {named(win, 260), ERROR_PATH_NOT_FOUND},
      {"\\\\?\\" + named(win, 300), 0},
      {named(share, 259), 0},
      {named(share, 260), ERROR_PATH_NOT_FOUND},
      {"\\\\?\\UNC\\" + named(share, 300).substr(2), 0},
      {"\\\\?\\" + OnDriveZ(dir) + "/x", ERROR_INVALID_NAME},
      {"\\\\elsewhere\\q482\\x", ERROR_BAD_NETPATH},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.path);
    HANDLE h = CreateFile(row.path.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          NULL);
    if (row.error == 0) {
      EXPECT_NE(h, INVALID_HANDLE_VALUE);
      CloseHandle(h);
    } else {
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), row.error);
    }
  }
  // A relative name counts with the current directory in front of it.
  w32host::SetCurrentDirectoryOverride(win);
  for (size_t total : {259, 260}) {
    std::string name = named(win, total).substr(win.size() + 1);
    HANDLE h = CreateFile(name.c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          NULL);
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, total == 259) << total;
    if (h != INVALID_HANDLE_VALUE)
      CloseHandle(h);
    else
      EXPECT_EQ(GetLastError(), DWORD(ERROR_PATH_NOT_FOUND));
  }
}

// Windows keeps the current directory under MAX_PATH, so it can be 258
// characters long; the image names then make paths of 260 and more.
struct CwdRow {
  const char* name;
  int button;
  size_t cwdLength;
  size_t imagePathLength;
};
void PrintTo(const CwdRow& r, std::ostream* os) { *os << r.name; }

class LongCwdTest : public RunTest, public ::testing::WithParamInterface<CwdRow> {};

TEST_P(LongCwdTest, RunsFromALongCurrentDirectory) {
  const CwdRow& row = GetParam();
  std::string host = dir, win = OnDriveZ(dir);
  Deepen(&host, &win, row.cwdLength);
  WriteFile(host + "/Z0_303.hex", HexImage(6));
  WriteFile(host + "/reset.hex", HexImage(3));
  w32host::SetCurrentDirectoryOverride(win);
  const bool upgrade = row.button == IDC_UPGRADE;
  if (upgrade) op.answers = {IDYES};
  Screen s = Click(row.button);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), upgrade ? 2u : 1u) << Texts(boxes);
  if (upgrade)
    EXPECT_NE(boxes[1].text.find(q482sim::kSuccessPhrase), std::string::npos) << boxes[1].text;
  else
    EXPECT_EQ(boxes[0].text, LoadText(IDS_CONFIG_DONE));
  EXPECT_EQ(s.result, "Process finished.");
  std::string image = win + (row.button == IDC_UPGRADE ? "\\Z0_303.hex" : "\\reset.hex");
  EXPECT_EQ(image.size(), row.imagePathLength);
}

const CwdRow kCwdRows[] = {
    {"reset from 258 characters", IDC_RESET_CONFIG, 258, 268},
    {"upgrade from 258 characters", IDC_UPGRADE, 258, 269},
    {"upgrade image path of exactly MAX_PATH", IDC_UPGRADE, 249, 260},
};
INSTANTIATE_TEST_SUITE_P(Hardening, LongCwdTest, ::testing::ValuesIn(kCwdRows), RowName<CwdRow>);

// The file-error box names the image as the operator knows it, not in the
// form it was opened through.
TEST_F(LongPathTest, MissingImageIsNamedAsGiven) {
  std::string host = dir, win = OnDriveZ(dir);
  Deepen(&host, &win, 258);
  w32host::SetCurrentDirectoryOverride(win);
  Screen s = Click(IDC_UPGRADE);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, win + "\\Z0_303.hex was not found.");
  EXPECT_EQ(boxes[0].style, UINT(MB_OK | MB_ICONEXCLAMATION));
  EXPECT_EQ(s.result, "Process did not finish.");
}

struct ModuleRow {
  const char* name;
  bool onShare;
  bool extended;  // the program was started through the extended form
};
void PrintTo(const ModuleRow& r, std::ostream* os) { *os << r.name; }

class LongModulePathTest : public RunTest, public ::testing::WithParamInterface<ModuleRow> {};

TEST_P(LongModulePathTest, SettingsBesideAProgramDeeperThanMaxPath) {
  std::string host = dir, win = OnDriveZ(dir);
  if (GetParam().onShare) {
    w32host::MapShare("bench", "q482", dir);
    win = "\\\\bench\\q482";
  }
  Deepen(&host, &win, 300);
  WriteFile(host + "/Q482Upgrade.ini", GoodIni());
  if (GetParam().extended) win = GetParam().onShare ? "\\\\?\\UNC\\" + win.substr(2) : "\\\\?\\" + win;
  w32host::SetModuleDirectory(win);
  Screen s = Click(IDC_RESET_CONFIG);
  auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 1u) << Texts(boxes);
  EXPECT_EQ(boxes[0].text, LoadText(IDS_CONFIG_DONE));
  EXPECT_EQ(s.result, "Process finished.");
}

const ModuleRow kModuleRows[] = {{"on a drive", false, false},
                                 {"on a share", true, false},
                                 {"on a drive in the extended form", false, true},
                                 {"on a share in the extended form", true, true}};
INSTANTIATE_TEST_SUITE_P(Hardening, LongModulePathTest, ::testing::ValuesIn(kModuleRows), RowName<ModuleRow>);

// ASCII text as UTF-16 LE, without the mark.
std::string Utf16(const std::string& s) {
  std::string out;
  for (char c : s) out += std::string(1, c) + '\0';
  return out;
}

// Whatever a run did, the codes it read do not stay behind in the memory it
// released: not the settings text, not the values, not the codes.
struct MemoryRow {
  const char* name;
  int button;
  std::vector<int> answers;
  std::string ini;  // empty: the good one
  const char* result;
  // The n-th read of a disk file in the run goes wrong this way (the
  // image's read is the first, the settings' the second); 0: none does.
  int faultyRead = 0;
  w32host::Fault readFault = w32host::Fault::FileShortRead;
};
void PrintTo(const MemoryRow& r, std::ostream* os) { *os << r.name; }

class ReleasedMemoryTest : public RunTest, public ::testing::WithParamInterface<MemoryRow> {
 public:
  // A member, to build settings texts from the fixture's good one.
  static std::vector<MemoryRow> Rows() {
    return {
        {"upgrade", IDC_UPGRADE, {IDYES}, "", "Process finished."},
        {"upgrade declined", IDC_UPGRADE, {IDNO}, "", "Process did not finish."},
        {"reset", IDC_RESET_CONFIG, {}, "", "Process finished."},
        {"reset settings in UTF-16", IDC_RESET_CONFIG, {}, "\xFF\xFE" + Utf16(GoodIni()), "Process finished."},
        {"upgrade settings in UTF-8 with its mark",
         IDC_UPGRADE,
         {IDNO},
         "\xEF\xBB\xBF" + GoodIni(),
         "Process did not finish."},
        {"upgrade flash code refused",
         IDC_UPGRADE,
         {},
         "[Unit]\nFlashLoaderCode=B5 21 51 55 49 52 4B 21 00\nConfigModeCode=5F 50 49 56 4F 54 21\n",
         "Process did not finish."},
        {"reset settings read short",
         IDC_RESET_CONFIG,
         {},
         "",
         "Process did not finish.",
         2,
         w32host::Fault::FileShortRead},
        {"reset settings read fails",
         IDC_RESET_CONFIG,
         {},
         "",
         "Process did not finish.",
         2,
         w32host::Fault::FileReadFails},
    };
  }
};

TEST_P(ReleasedMemoryTest, NoCopyOfTheCodesInReleasedMemory) {
  const std::string flashText = "B5 21 51 55 49 52 4B 21", configText = "5F 50 49 56 4F 54 21";
  const std::string secrets[] = {"\xB5!QUIRK!", "_PIVOT!", flashText, configText, Utf16(flashText), Utf16(configText)};
  const MemoryRow& row = GetParam();
  if (!row.ini.empty()) WriteIni(row.ini);
  w32host::KeepFreedHeapContents();
  if (row.faultyRead) w32host::InjectFault(row.readFault, ERROR_READ_FAULT, row.faultyRead);
  op.answers.assign(row.answers.begin(), row.answers.end());
  Screen s = Click(row.button);
  EXPECT_EQ(s.result, row.result);
  EXPECT_EQ(w32host::LiveHeapBlocks(), 0);
  for (const std::string& secret : secrets) EXPECT_FALSE(w32host::FreedHeapContains(secret)) << secret;
  // The scan does see released memory: the image is released as it was.
  EXPECT_TRUE(w32host::FreedHeapContains(HexImage(row.button == IDC_UPGRADE ? 6 : 3)));
}

INSTANTIATE_TEST_SUITE_P(Hardening, ReleasedMemoryTest, ::testing::ValuesIn(ReleasedMemoryTest::Rows()),
                         RowName<MemoryRow>);

}  // namespace
}  // namespace q482test
