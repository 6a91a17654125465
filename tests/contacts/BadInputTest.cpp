// Files that cannot be imported: each is reported with its file and line,
// and nothing of it is given out.
#include "ContactsTestSupport.h"

#include "contacts/ContactFile.h"
#include "contacts/FormatError.h"

#include <gmock/gmock.h>

namespace {

using namespace contacts;
using contactstest::BadInput;
using contactstest::badInputs;

class BadInputTest : public ::testing::TestWithParam<BadInput> {};

TEST_P(BadInputTest, IsReportedWithFileAndLineAndGivesNothing)
{
    const BadInput &c = GetParam();
    try {
        const std::vector<Record> records = ContactFile::parse(c.bytes, c.name);
        FAIL() << "read " << records.size() << " records";
    } catch (const FormatError &error) {
        EXPECT_EQ(error.file(), c.name);
        EXPECT_EQ(error.line(), c.line) << error.what();
        EXPECT_THAT(error.message(), ::testing::HasSubstr(c.message));
        const std::string where = c.line > 0 ? c.name + ":" + std::to_string(c.line) + ": " : c.name + ": ";
        EXPECT_THAT(error.what(), ::testing::StartsWith(where));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, BadInputTest, ::testing::ValuesIn(badInputs()),
                         [](const auto &info) { return std::string(info.param.label); });

} // namespace
