#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace collab::postgres {

// The parameters of one statement, all sent in binary: no value is ever
// spliced into SQL text, and bytes (NUL included) travel as they are.
//
// The values() pointers point into the object itself: it neither copies
// nor moves.
class Params {
public:
    Params() = default;
    Params(const Params &) = delete;
    Params &operator=(const Params &) = delete;

    Params &int64(std::int64_t value);
    Params &int32(std::int32_t value);
    // A bytea value.
    Params &bytes(std::string_view value);
    // A text value (role names); must be valid in the server's encoding.
    Params &text(std::string_view value);
    Params &null();
    // One-dimensional arrays of bigint, integer and bytea (none NULL).
    Params &int64s(const std::vector<std::int64_t> &values);
    Params &int32s(const std::vector<std::int32_t> &values);
    Params &byteStrings(const std::vector<std::string> &values);

    int count() const noexcept { return static_cast<int>(values_.size()); }
    const unsigned *types() const noexcept { return types_.data(); }
    const char *const *values() const noexcept { return pointers_.data(); }
    const int *lengths() const noexcept { return lengths_.data(); }
    const int *formats() const noexcept { return formats_.data(); }

private:
    Params &add(unsigned type, std::string value, bool isNull = false);

    std::vector<std::string> values_;
    std::vector<bool> nulls_;
    std::vector<unsigned> types_;
    std::vector<const char *> pointers_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
};

} // namespace collab::postgres
