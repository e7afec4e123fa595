#include "verbatim_path.hpp"

#include "harness/row_name.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

namespace {

using mervanto::verbatim::composeOpenPath;
using mervanto::verbatim::isVerbatim;
using mervanto::verbatim::longestPathUnits;

// A unit that composeOpenPath never writes, to see what it left alone.
constexpr char16_t untouched = u'\x7f';

// What composeOpenPath makes of path in capacity units: accepted is false
// when it refuses; what it wrote, and whether it wrote past capacity.
struct Composed {
  bool accepted;
  std::u16string path;
  bool wroteAnything;
  bool wroteBeyond;
};

Composed composed(const std::u16string& path, std::size_t capacity) {
  const std::u16string unwritten(capacity + 1, untouched);
  std::u16string out = unwritten;
  Composed result{composeOpenPath(path, out.data(), capacity),
                  {},
                  out != unwritten,
                  out[capacity] != untouched};
  if (result.accepted) {
    result.path = out.substr(0, out.find(u'\0'));
  }
  return result;
}

// A full path, or a name in the verbatim form, and the path that opens it.
struct OpenForm {
  const char* name;
  std::u16string head; // what the path starts with; any name may follow
  std::u16string openHead;
};

const OpenForm openForms[] = {
    {"DrivePath", u"C:\\data\\", u"\\\\?\\C:\\data\\"},
    {"SharePath", u"\\\\server\\share\\", u"\\\\?\\UNC\\server\\share\\"},
    {"DevicePath", u"\\\\.\\", u"\\\\.\\"},
    {"VerbatimDrivePath", u"\\\\?\\C:\\data\\", u"\\\\?\\C:\\data\\"},
    {"VerbatimSharePath", u"\\\\?\\UNC\\server\\share\\", u"\\\\?\\UNC\\server\\share\\"},
};

class VerbatimOpenPath : public testing::TestWithParam<OpenForm> {};

TEST_P(VerbatimOpenPath, ComposesTheFormThatOpensIt) {
  const OpenForm& row = GetParam();
  const Composed result = composed(row.head + u"f.bin.", longestPathUnits);
  EXPECT_TRUE(result.accepted);
  EXPECT_EQ(result.path, row.openHead + u"f.bin.");
}

// The longest path whose open form and terminator fill the buffer exactly
// fits, and nothing past the buffer is written; one unit more does not fit,
// and nothing is written at all.
TEST_P(VerbatimOpenPath, FitsExactlyInTheLongestPath) {
  const OpenForm& row = GetParam();
  const std::u16string name(longestPathUnits - 1 - row.openHead.size(), u'n');
  const Composed fitting = composed(row.head + name, longestPathUnits);
  EXPECT_TRUE(fitting.accepted);
  EXPECT_EQ(fitting.path, row.openHead + name);
  EXPECT_FALSE(fitting.wroteBeyond);

  const Composed tooLong = composed(row.head + name + u'n', longestPathUnits);
  EXPECT_FALSE(tooLong.accepted);
  EXPECT_FALSE(tooLong.wroteAnything);
}

// Every buffer shorter than the open form and its terminator is refused
// untouched, down to none at all, and those shorter than a prefix too.
TEST_P(VerbatimOpenPath, RefusesEveryShorterBufferUnwritten) {
  const OpenForm& row = GetParam();
  for (std::size_t capacity = 0; capacity <= row.openHead.size(); ++capacity) {
    const Composed result = composed(row.head, capacity);
    EXPECT_FALSE(result.accepted || result.wroteAnything) << "capacity " << capacity;
  }
  EXPECT_TRUE(composed(row.head, row.openHead.size() + 1).accepted);
}

INSTANTIATE_TEST_SUITE_P(Table, VerbatimOpenPath, testing::ValuesIn(openForms), rowName);

// Only the prefix exactly as it is spelt says that a name is verbatim.
TEST(VerbatimPath, IsTheExactPrefixAlone) {
  EXPECT_TRUE(isVerbatim(u"\\\\?\\C:\\a."));
  EXPECT_TRUE(isVerbatim(u"\\\\?\\"));
  EXPECT_FALSE(isVerbatim(u"\\\\?"));
  EXPECT_FALSE(isVerbatim(u"//?/C:/a."));
  EXPECT_FALSE(isVerbatim(u"\\\\.\\C:"));
  EXPECT_FALSE(isVerbatim(u"C:\\\\?\\"));
}

} // namespace
