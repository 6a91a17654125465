#pragma once

#include "Record.h"

#include "automation/Variant.h"

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace contacts {

// The ProgID of the collaboration server.
inline constexpr const char *SessionProgId = "ValdrinOrvastaSession";

// A refusal of the client's own, before anything is sent that would change
// a book: the system address book, a book that is not there.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The session could not be created or did not log in; what() says why.
class LoginFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A logged-in session of the collaboration server and the user's address
// books, reached as the window program reaches them: the session created
// from its ProgID through the automation registry, Login with the argument
// omitted, RootAccount.AddressBooks; books, entries and fields through
// their members by name (Count, Item, Add, Name, ObjType,
// AddressBookEntries, DisplayName, Fields, Value, Delete).
//
// Automation use must have started on the calling thread
// (automation::initialize) and must outlast the object, which holds
// references to server objects until it is destroyed. Server failures
// throw automation::Error.
class AddressBookClient {
public:
    // Throws LoginFailure: "Unable to login: " and the server's text.
    // How the client uses the store: a reader's login makes no store where
    // there is none yet.
    enum class Use { ReadWrite, ReadOnly };
    explicit AddressBookClient(Use use = Use::ReadWrite);

    // The book named exactly so (case and all; the first in collection
    // order), or Empty.
    automation::Variant findBook(const std::string &name) const;

    // Reads every entry of the book named so. Throws Refusal when there is
    // none.
    std::vector<Record> readBook(const std::string &name) const;

    // Called after each record added, with how many of how many are done.
    using Progress = std::function<void(std::size_t done, std::size_t total)>;

    // Adds the records to the user's book of that name, made when it is
    // missing. Throws Refusal for the system address book (ObjType 2)
    // before any change. All or nothing: when the server fails part way,
    // the entries added so far (and a book made for them) are deleted again
    // before the failure is thrown on. The import is one user command
    // (automation::CommandScope): a server that listens makes its changes
    // durable once, at its end, and a failure to do so is thrown as well.
    void importRecords(const std::string &bookName, const std::vector<Record> &records,
                       const Progress &progress = {}) const;

    static constexpr std::int32_t SystemBookObjType = 2;
    static constexpr std::int32_t FieldType = 1;

private:
    // before: the book's count before this add.
    automation::Variant addEntry(const automation::Variant &entries, const Record &record, std::int32_t before) const;

    automation::Variant session_;
    automation::Variant books_;
};

} // namespace contacts
