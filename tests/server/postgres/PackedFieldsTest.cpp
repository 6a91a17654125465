// An entry's fields as the PostgreSQL store packs them into one value per
// entry: put in id order whatever order the server packed them in, and a
// pack cut short is refused, not read past its end.
#include "backend/postgres/PostgresBookReader.h"
#include "store/EntrySnapshot.h"
#include "store/StoreError.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace collab::tests {
namespace {

std::string bigEndian(std::uint64_t number, int bytes)
{
    std::string out;
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<char>(number >> (8 * i) & 0xff));
    return out;
}

std::string packed(std::int64_t id, std::int32_t type, const std::string &name, const std::string &value)
{
    return bigEndian(std::uint64_t(id), 8) + bigEndian(std::uint32_t(type), 4) + bigEndian(name.size(), 4) + name +
           bigEndian(value.size(), 4) + value;
}

// The fields of the one entry unpacked from `pack`, as "id name=value/type".
std::vector<std::string> unpacked(const std::string &pack)
{
    store::EntrySnapshot::Builder builder;
    builder.addEntry(1, "Entry");
    backend::unpackFields(pack, builder);
    const store::EntrySnapshot snapshot = builder.finish();
    std::vector<std::string> fields;
    for (const store::EntrySnapshot::Field &field : snapshot.fields(0))
        fields.push_back(std::to_string(field.id) + " " + std::string(snapshot.name(field)) + "=" +
                         std::string(snapshot.value(field)) + "/" + std::to_string(field.type));
    return fields;
}

TEST(PackedFieldsTest, FieldsComeInIdOrderWhateverOrderTheyWerePacked)
{
    const std::string a = packed(7, 1, "Phone", "555");
    const std::string b = packed(12, 2, "EMail", std::string("a\0b", 3));
    const std::string c = packed(40000000000, 1, "Empty", "");
    const std::vector<std::string> expected{"7 Phone=555/1", "12 EMail=" + std::string("a\0b", 3) + "/2",
                                            "40000000000 Empty=/1"};
    for (const std::string &pack : {a + b + c, c + a + b, b + c + a})
        EXPECT_EQ(unpacked(pack), expected);
    EXPECT_TRUE(unpacked("").empty());
}

TEST(PackedFieldsTest, APackCutShortIsRefused)
{
    const std::string whole = packed(7, 1, "Phone", "555") + packed(8, 1, "Fax", "666");
    for (std::size_t size : {std::size_t(1), std::size_t(12), std::size_t(16), std::size_t(20), whole.size() - 1})
        EXPECT_THROW(unpacked(whole.substr(0, size)), store::StoreError) << "cut to " << size << " bytes";
}

} // namespace
} // namespace collab::tests
