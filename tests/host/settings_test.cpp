// The settings file beside the program, as technicians may leave it: what is
// accepted and what is refused before the port is opened, and what the
// code arrays hold while the run has them and after it.
#include <cstring>
#include <fstream>
#include <ostream>
#include <sstream>

#include "run_support.h"
#include "row_name.h"

namespace q482test {
namespace {

// The simulated unit's codes.
const std::string kFlashCode(q482sim::kFlashEntryCode, FLASH_CODE_LENGTH);
const std::string kConfigCode = q482sim::kAccessCode;
const char kShipped[] = "[Unit]\r\nFlashLoaderCode=B5 21 51 55 49 52 4B 21\r\nConfigModeCode=5F 50 49 56 4F 54 21\r\n";

// The file as it ships; empty (no file) when it cannot be read.
std::string ShippedFile() {
  std::ifstream f(Q482_SHIPPED_INI, std::ios::binary);
  std::ostringstream text;
  text << f.rdbuf();
  return text.str();
}

// As Notepad saves a file as "Unicode": UTF-16 LE after its mark.
std::string Utf16Le(const std::u16string& text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}
std::string Utf16Le(const char* ascii) { return Utf16Le(std::u16string(ascii, ascii + std::strlen(ascii))); }
// As Notepad saves a file as "Unicode big endian": UTF-16 BE after its mark.
std::string Utf16Be(const std::u16string& text) {
  std::string out = "\xFE\xFF";
  for (char16_t c : text) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

// The shipped text behind a comment line that makes the file `size` bytes.
std::string OfSize(size_t size) {
  const std::string text = kShipped;
  return "; " + std::string(size - text.size() - 3, '-') + "\n" + text;
}

// A well-formed value of another code, for names that must not be taken.
const std::string kOtherCode = "=11 22 33 44 55 66 77 88\n";
const std::string kFlashLine = "FlashLoaderCode=B5 21 51 55 49 52 4B 21\n";

struct SettingsCase {
  const char* name;
  std::string ini;  // the whole file; empty: no file
  int button;
  UINT firstBox;      // what the operator sees first
  bool accepted;      // the codes were taken and the port opened
  const char* image;  // the image of that run, when not the good one
};

void PrintTo(const SettingsCase& c, std::ostream* os) { *os << c.name; }

const UINT kConfirmed = IDS_CONFIRM;  // an accepted upgrade reaches the question
const int kUp = IDC_UPGRADE, kReset = IDC_RESET_CONFIG;

const SettingsCase kCases[] = {
    {"as shipped", kShipped, kUp, kConfirmed, true, nullptr},
    {"as shipped for a reset", kShipped, kReset, IDS_CONFIG_DONE, true, nullptr},
    {"shipped file", ShippedFile(), kUp, kConfirmed, true, nullptr},
    {"shipped file for a reset", ShippedFile(), kReset, IDS_CONFIG_DONE, true, nullptr},
    {"names in other case, blanks, comments",
     "; codes\n[ unit ]\n  ; FlashLoaderCode=00\n  flashloadercode =  B521515549524B21  \n", kUp, kConfirmed, true,
     nullptr},
    {"lower case hex and tabs", "[Unit]\nFlashLoaderCode=\tb5\t21 51\t55 49 52 4b 21\n", kUp, kConfirmed, true,
     nullptr},
    {"trailing blanks on every line", "[Unit] \t\r\nConfigModeCode \t= 5F 50 49 56 4F 54 21\t \r\n", kReset,
     IDS_CONFIG_DONE, true, nullptr},
    {"no line end at all", "[Unit]\rFlashLoaderCode=B5 21 51 55 49 52 4B 21", kUp, kConfirmed, true, nullptr},
    {"UTF-8 with its mark", std::string("\xEF\xBB\xBF") + kShipped, kUp, kConfirmed, true, nullptr},
    {"UTF-16 LE with its mark", Utf16Le(kShipped), kReset, IDS_CONFIG_DONE, true, nullptr},
    {"UTF-16 LE with its mark for an upgrade",
     Utf16Le(u"; Prüfstand\r\n[Unit]\r\nFlashLoaderCode=B5 21 51 55 49 52 4B 21"), kUp, kConfirmed, true, nullptr},
    {"UTF-16 BE with its mark", Utf16Be(u"; Prüfstand\r\n[Unit]\r\nFlashLoaderCode=B5 21 51 55 49 52 4B 21"), kUp,
     kConfirmed, true, nullptr},
    {"UTF-16 BE with its mark for a reset", Utf16Be(u"[Unit]\r\nConfigModeCode=5F 50 49 56 4F 54 21\r\n"), kReset,
     IDS_CONFIG_DONE, true, nullptr},
    // U+0142 is not the "B" of its low byte.
    {"UTF-16 LE character outside ASCII is no digit",
     Utf16Le(u"[Unit]\r\nFlashLoaderCode=\u01425 21 51 55 49 52 4B 21"), kUp, IDS_ERR_ACCESS_CODES, false, nullptr},
    {"UTF-16 BE character outside ASCII is no digit",
     Utf16Be(u"[Unit]\r\nFlashLoaderCode=\u01425 21 51 55 49 52 4B 21"), kUp, IDS_ERR_ACCESS_CODES, false, nullptr},
    {"key in another section", "[Other]\nFlashLoaderCode=B5 21 51 55 49 52 4B 21\n[Unit]\n", kUp, IDS_ERR_ACCESS_CODES,
     false, nullptr},
    {"first of two keys counts", "[Unit]\nFlashLoaderCode=B5\nFlashLoaderCode=B5 21 51 55 49 52 4B 21\n", kUp,
     IDS_ERR_ACCESS_CODES, false, nullptr},
    // The ninth byte must not land in the configuration code after it.
    {"flash code one byte long", "[Unit]\nFlashLoaderCode=B5 21 51 55 49 52 4B 21 99\n", kUp, IDS_ERR_ACCESS_CODES,
     false, nullptr},
    {"odd digit", "[Unit]\nFlashLoaderCode=B5 21 51 55 49 52 4B 2\n", kUp, IDS_ERR_ACCESS_CODES, false, nullptr},
    {"first digit not hex", "[Unit]\nFlashLoaderCode=G5 21 51 55 49 52 4B 21\n", kUp, IDS_ERR_ACCESS_CODES, false,
     nullptr},
    // Only the whole name counts, in a section header or a key.
    {"empty section name", "[]\nFlashLoaderCode" + kOtherCode + "[Unit]\n" + kFlashLine, kUp, kConfirmed, true,
     nullptr},
    {"section name shorter", "[Un]\nFlashLoaderCode" + kOtherCode + "[Unit]\n" + kFlashLine, kUp, kConfirmed, true,
     nullptr},
    {"section name longer", "[Units]\nFlashLoaderCode" + kOtherCode + "[Unit]\n" + kFlashLine, kUp, kConfirmed, true,
     nullptr},
    {"empty key name", "[Unit]\n" + kOtherCode + kFlashLine, kUp, kConfirmed, true, nullptr},
    {"key name shorter", "[Unit]\nF" + kOtherCode + kFlashLine, kUp, kConfirmed, true, nullptr},
    {"key name longer", "[Unit]\nFlashLoaderCode2" + kOtherCode + kFlashLine, kUp, kConfirmed, true, nullptr},
    {"key name without equals first", "[Unit]\nFlashLoaderCode\n" + kFlashLine, kUp, kConfirmed, true, nullptr},
    {"key only in a later section", "[Unit]\nConfigModeCode=5F 50 49 56 4F 54 21\n[Other]\n" + kFlashLine, kUp,
     IDS_ERR_ACCESS_CODES, false, nullptr},
    // After the mark is dropped, the file's last bytes are still in the
    // block behind the text: here " 21", then "B 2".
    {"UTF-8 with its mark and no line end", "\xEF\xBB\xBF[Unit]\rFlashLoaderCode=B5 21 51 55 49 52 4B 21", kUp,
     kConfirmed, true, nullptr},
    {"UTF-8 odd digit at the end of the file", "\xEF\xBB\xBF[Unit]\rFlashLoaderCode=B5 21 51 55 49 52 4B 2", kUp,
     IDS_ERR_ACCESS_CODES, false, nullptr},
    // Half a character at the end is no character.
    {"UTF-16 LE with an odd last byte", Utf16Le("[Unit]\r\nFlashLoaderCode=B5 21 51 55 49 52 4B 21") + "1", kUp,
     kConfirmed, true, nullptr},
    {"file of 64 KiB", OfSize(65536), kReset, IDS_CONFIG_DONE, true, nullptr},
    {"file of 64 KiB and one byte", OfSize(65537), kReset, IDS_ERR_ACCESS_CODES, false, nullptr},
    // Both wrong: the image is judged first.
    {"image refused before the codes", "[Unit]\nFlashLoaderCode=00\n", kUp, IDS_ERR_IMAGE, false, ""},
};

class SettingsFile : public RunTest, public ::testing::WithParamInterface<SettingsCase> {};

std::string Bytes(const BYTE* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

TEST_P(SettingsFile, Run) {
  const SettingsCase& c = GetParam();
  WriteIni(c.ini);
  if (c.image) WriteFile(dir + "/Z0_303.hex", c.image);
  if (c.accepted && c.button == kUp) op.answers = {IDNO};

  const bool upgrade = c.button == kUp;
  std::string flashAtBox, configAtBox;
  CUpgradeDlg* pDlg = nullptr;
  op.onBox = {[&](const w32host::MessageBoxSeen&) {
    if (!flashAtBox.empty()) return;
    flashAtBox = Bytes(pDlg->m_abFlashCode, FLASH_CODE_LENGTH);
    configAtBox = Bytes(pDlg->m_abConfigCode, CONFIG_CODE_LENGTH);
  }};
  WithDialog([&](CUpgradeDlg& dlg) {
    pDlg = &dlg;
    dlg.RunProcess(upgrade ? MODE_UPGRADE : MODE_RESET_CONFIG);
    // Neither code outlives the run, whatever became of it.
    EXPECT_EQ(Bytes(dlg.m_abFlashCode, FLASH_CODE_LENGTH), std::string(FLASH_CODE_LENGTH, '\0'));
    EXPECT_EQ(Bytes(dlg.m_abConfigCode, CONFIG_CODE_LENGTH), std::string(CONFIG_CODE_LENGTH, '\0'));
    EXPECT_EQ(Read(dlg).result, c.accepted && !upgrade ? "Process finished." : "Process did not finish.");
  });

  auto boxes = Boxes();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes[0].text, LoadText(c.firstBox));
  EXPECT_EQ(boxes.size(), 1u);
  EXPECT_EQ(w32host::GetPortInfo(1).opens, c.accepted ? 1 : 0);
  // While the run has the codes: the one it read is whole and right, and
  // the other one was not touched.
  const std::string& mine = upgrade ? flashAtBox : configAtBox;
  const std::string& other = upgrade ? configAtBox : flashAtBox;
  if (c.accepted) {
    EXPECT_EQ(mine, upgrade ? kFlashCode : kConfigCode);
  }
  EXPECT_EQ(other, std::string(other.size(), '\0'));
  if (c.firstBox == IDS_ERR_IMAGE) {
    EXPECT_EQ(mine, std::string(mine.size(), '\0'));
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, SettingsFile, ::testing::ValuesIn(kCases), RowName<SettingsCase>);

}  // namespace
}  // namespace q482test
