#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct pg_result;

namespace collab::postgres {

// The rows of one statement, in binary format. Owns the PGresult; moves,
// does not copy. Getters take a row and a column from 0; reading a NULL
// gives 0 or an empty string.
class Result {
public:
    Result() noexcept = default;
    explicit Result(pg_result *result) noexcept : result_(result) {}
    ~Result();
    Result(Result &&other) noexcept : result_(other.result_) { other.result_ = nullptr; }
    Result &operator=(Result &&other) noexcept;
    Result(const Result &) = delete;
    Result &operator=(const Result &) = delete;

    int rows() const noexcept;
    bool isNull(int row, int column) const noexcept;
    // int2, int4, int8 or bool columns.
    std::int64_t integer(int row, int column) const;
    // bytea, text, name or varchar columns: the bytes as they are.
    std::string bytes(int row, int column) const;
    // The same without a copy, valid while the Result lives.
    std::string_view view(int row, int column) const;

private:
    pg_result *result_ = nullptr;
};

} // namespace collab::postgres
