// The settings file beside the program, as technicians may leave it: what is
// accepted and what is refused before the port is opened.
#include "run_support.h"

namespace q482test {
namespace {

class SettingsTest : public RunTest {};

TEST_F(SettingsTest, SettingsFileForms) {
  struct Row {
    const char* name;
    std::string ini;
    bool accepted;
  };
  const Row rows[] = {
      {"as shipped, CR LF", GoodIni(), true},
      {"names in other case, blanks, comments",
       "; codes\n[ unit ]\n  ; FlashLoaderCode=00\n  flashloadercode =  B521515549524B21  \n", true},
      {"key in another section", "[Other]\nFlashLoaderCode=B5 21 51 55 49 52 4B 21\n[Unit]\n", false},
      {"first of two keys counts", "[Unit]\nFlashLoaderCode=B5\nFlashLoaderCode=B5 21 51 55 49 52 4B 21\n", false},
      {"nine bytes", "[Unit]\nFlashLoaderCode=B5 21 51 55 49 52 4B 21 21\n", false},
      {"odd digit", "[Unit]\nFlashLoaderCode=B5 21 51 55 49 52 4B 2\n", false},
      {"no line end at all", "[Unit]\rFlashLoaderCode=B5 21 51 55 49 52 4B 21", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    WriteIni(row.ini);
    op.answers = {IDNO};
    Click(IDC_UPGRADE);
    auto boxes = Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, LoadText(row.accepted ? IDS_CONFIRM : IDS_ERR_ACCESS_CODES));
    EXPECT_EQ(w32host::GetPortInfo(1).opens, row.accepted ? 1 : 0);
    if (!row.accepted) op.answers.clear();
  }
}

}  // namespace
}  // namespace q482test
