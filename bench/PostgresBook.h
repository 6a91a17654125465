#pragma once

#include "BenchBooks.h"

#include <filesystem>
#include <string>

// The bench book of BenchBooks.h (entries of 8 fields, the same names and
// values) in a PostgreSQL store: a database of its own in the cluster that
// scripts/with-postgres.sh starts (ADDRESSPELGAR_TEST_PG*), dropped on
// destruction. Sessions log in as the role "bench" over the cluster's local
// socket, as a person would, or through another folder's socket of the same
// name (a DelayProxy's, to put a network link's delay between them).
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

    // The cluster's socket, and its name in any folder: ".s.PGSQL.<port>".
    static std::filesystem::path clusterSocket();
    static std::string socketName();
    // Sessions made from now on connect through the socket named
    // socketName() in `host` instead of the cluster's own; the set-up and
    // adminUri() stay on the cluster's socket.
    void connectThrough(const std::filesystem::path &host);
    // Where sessions connect, as the bench role.
    std::string sessionUri() const { return store_.path.string(); }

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
