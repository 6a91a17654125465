#pragma once

#include "BenchBooks.h"

#include <string>

// The bench book of BenchBooks.h (entries of 8 fields, the same names and
// values) in a PostgreSQL store: a database of its own in the cluster that
// scripts/with-postgres.sh starts (ADDRESSPELGAR_TEST_PG*), dropped on
// destruction. Sessions log in as the role "bench" over the cluster's local
// socket, as a person would.
namespace benchbooks {

class PostgresBook : public StoredBook {
public:
    // Whether a cluster was given; why not when it was not.
    static bool available();
    static std::string missing();

    explicit PostgresBook(int entries);
    ~PostgresBook() override;

    // The store's database as the cluster's administrator.
    std::string adminUri() const;

private:
    std::string database_;
};

// An empty store (created as --migrate makes it, no person yet) in a
// database of its own in the same cluster, dropped on destruction.
class EmptyPostgresStore {
public:
    EmptyPostgresStore();
    ~EmptyPostgresStore();
    EmptyPostgresStore(const EmptyPostgresStore &) = delete;
    EmptyPostgresStore &operator=(const EmptyPostgresStore &) = delete;

    // The store's database as the cluster's administrator.
    std::string adminUri() const;

private:
    std::string database_;
};

} // namespace benchbooks
