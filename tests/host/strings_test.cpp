// The string table, entry by entry, against its literal text. Every other
// test takes its expected message texts from the table itself, so this is
// the one place where an edit of a text shows.
#include <cstring>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "resource.h"
#include "windows.h"
#include "row_name.h"

namespace {

struct Entry {
  const char* name;
  UINT id;
  const char* text;
};

const Entry kEntries[] = {
    {"ERR_OPEN_PORT", IDS_ERR_OPEN_PORT,
     "Error opening COM port.\n\nMake sure you selected a valid port and that another application "
     "is not alreadying using the same port."},
    {"ERR_CONFIG_PORT", IDS_ERR_CONFIG_PORT, "Error configuring COM port."},
    {"ERR_INIT", IDS_ERR_INIT,
     "Error initializing process.\n\nYou should check the following before retrying:\n\n"
     " 1.  Make sure the unit is correctly connected to the PC.\n"
     " 2.  The proper COM port is selected.\n"
     " 3.  Turn the Q482 off then on again."},
    {"ERR_ERASE", IDS_ERR_ERASE, "Error erasing Flash ROM.\n\nTurn the Q482 off then on again before retrying."},
    {"ERR_TIMEOUT", IDS_ERR_TIMEOUT, "Timeout waiting for response."},
    {"NO_FILENAME", IDS_NO_FILENAME, "You must specify a filename."},
    {"CONFIRM", IDS_CONFIRM,
     "Are you really sure you want to continue?\n\nIf this process fails or does not finish you "
     "will most likely need to send the unit in to be serviced."},
    {"RETRY", IDS_RETRY,
     "Upgrade failed.  Do you want to retry?\n\nIf you cancel, you will most likely need to send "
     "the unit in to be serviced.  Therefore, it is recommended you retry several times before "
     "canceling."},
    {"CONFIG_DONE", IDS_CONFIG_DONE, "Configuration complete.  Power off the Q482 now."},
    {"UPGRADE_FAILED", IDS_UPGRADE_FAILED, "Upgrade failed.  You may need to send the unit in to be serviced."},
    {"ERR_ACCESS_CODES", IDS_ERR_ACCESS_CODES,
     "The unit's access codes are missing or invalid.\n\nCheck the [Unit] section of "
     "Q482Upgrade.ini beside the program.  Nothing was sent to the unit."},
    {"ERR_IMAGE", IDS_ERR_IMAGE,
     "The image file cannot be sent.\n\nIt is empty, or it holds a record too long to send.  "
     "Nothing was sent to the unit."},
    {"APP_TITLE", AFX_IDS_APP_TITLE, "Q482 Upgrade Application"},
};

void PrintTo(const Entry& e, std::ostream* os) { *os << e.name; }

class StringTable : public ::testing::TestWithParam<Entry> {};

TEST_P(StringTable, EntryHoldsItsTextExactly) {
  const Entry& e = GetParam();
  char buf[1024];
  int n = LoadString(GetModuleHandle(NULL), e.id, buf, sizeof buf);
  EXPECT_EQ(std::string(buf), e.text);
  EXPECT_EQ(n, static_cast<int>(std::strlen(e.text)));
}

INSTANTIATE_TEST_SUITE_P(Entries, StringTable, ::testing::ValuesIn(kEntries), q482test::RowName<Entry>);

// An entry added to the table needs its row above.
TEST(StringTableIds, NoEntryBeyondTheTable) {
  std::set<UINT> known;
  for (const Entry& e : kEntries) known.insert(e.id);
  char buf[8];
  for (UINT id = 0; id <= 0xFFFF; id++) {
    if (known.count(id)) continue;
    EXPECT_EQ(LoadString(GetModuleHandle(NULL), id, buf, sizeof buf), 0) << "entry " << id;
  }
}

}  // namespace
