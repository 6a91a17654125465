/*
 * Writes a readable listing of a store: its location, the accounts, the system book once, and then
 * each account's own books. Every text goes through shown, so control bytes and backslashes cannot
 * break or blur the line layout.
 */
#include "StoreDump.h"

#include "store/Store.h"

#include <cstdio>
#include <string_view>

namespace collab::admin {

namespace {

// Backslashes are doubled so that an escape is never confused with literal text. Bytes of 0x80 and
// above pass unchanged, so UTF-8 text is kept. For example, a tab becomes "\t" and byte 0x01
// becomes "\x01".
std::string shown(std::string_view text)
{
    std::string result;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n')
            result += "\\n";
        else if (c == '\t')
            result += "\\t";
        else if (c == '\0')
            result += "\\0";
        else if (c == '\\')
            result += "\\\\";
        else if (byte < 0x20 || byte == 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            result += escape;
        } else
            result += c;
    }
    return result;
}

void writeBook(store::Store &store, const store::BookRecord &book, std::string_view owner, std::ostream &out)
{
    const auto entries = store.entries(book.id);
    // The book's kind is printed as its integer value.
    out << "book \"" << shown(book.name) << "\" (ObjType " << static_cast<int>(book.kind) << ", " << owner << ", "
        << entries->size() << " entries)\n";
    out << "  definitions:";
    // Definitions are comma-separated on one line; with none, the line is just "  definitions:".
    const char *separator = " ";
    for (const store::DefinitionRecord &definition : store.definitions(book.id)) {
        out << separator << shown(definition.name);
        separator = ", ";
    }
    out << '\n';
    for (std::size_t entry = 0; entry < entries->size(); ++entry) {
        out << "  entry \"" << shown(entries->displayName(entry)) << "\"\n";
        for (const store::EntrySnapshot::Field &field : entries->fields(entry))
            out << "    " << shown(entries->name(field)) << " = " << shown(entries->value(field)) << '\n';
    }
}

} // namespace

void StoreDump::write(store::Store &store, std::ostream &out)
{
    const auto accounts = store.accounts();
    out << "store " << store.location() << '\n';
    out << "accounts (" << accounts.size() << ")\n";
    for (const store::AccountRecord &account : accounts)
        out << "  " << shown(account.identity.userId) << ": " << shown(account.identity.name) << " <"
            << shown(account.identity.email) << ">\n";
    // Printed once, before the per-account loop; that loop skips system books, so the system book
    // is not repeated for each account.
    writeBook(store, store.book(store.systemBookId()), "shared by all accounts", out);
    for (const store::AccountRecord &account : accounts) {
        for (const store::BookRecord &book : store.books(account.id)) {
            if (book.kind != store::BookKind::System)
                writeBook(store, book, "account " + shown(account.identity.userId), out);
        }
    }
}

} // namespace collab::admin
