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
    // none. With giveUids, an entry without a UID field is given one first
    // (stored, so that every later export repeats it; in one command), and
    // the entries of a book that cannot be changed (the system address
    // book) get one made from their display name and fields.
    std::vector<Record> readBook(const std::string &name, bool giveUids = false) const;

    // Called after each record imported, with how many of how many are done.
    using Progress = std::function<void(std::size_t done, std::size_t total)>;

    struct ImportCounts {
        std::size_t added = 0;
        std::size_t updated = 0;
        std::size_t unchanged = 0;
    };

    // Imports the records into the user's book of that name, made when it is
    // missing. Throws Refusal for the system address book (ObjType 2)
    // before any change. A record the book holds already is not added
    // again: one with the UID of an entry updates that entry (left as it is
    // when its fields are the same), one without a UID is left out when an
    // entry has its display name and fields (a UID aside). A record added
    // without a UID is given one (see UidField).
    //
    // All or nothing, as one whole user command (automation::CommandScope):
    // the server makes every change at the end or none, whatever stops the
    // import (a failure, the process killed, the machine stopped). With a
    // server that cannot, the entries added so far (and a book made for
    // them) are deleted again and updated entries written back before the
    // failure is thrown on. Progress may throw to stop the import.
    ImportCounts importRecords(const std::string &bookName, const std::vector<Record> &records,
                               const Progress &progress = {}) const;

    // The field that holds an entry's UID, as a vCard's UID is kept.
    static constexpr const char *UidField = "UID";
    // A new UID: "urn:uuid:" and a random UUID.
    static std::string newUid();

    static constexpr std::int32_t SystemBookObjType = 2;
    static constexpr std::int32_t FieldType = 1;

private:
    struct Held; // an entry of the book with what it holds

    // before: the book's count before this add.
    automation::Variant addEntry(const automation::Variant &entries, const Record &record, std::int32_t before) const;
    std::vector<Held> readEntries(const automation::Variant &book) const;
    // Makes the entry's fields those of record (same display name).
    void rewriteFields(Held &held, const Record &record) const;

    automation::Variant session_;
    automation::Variant books_;
};

} // namespace contacts
