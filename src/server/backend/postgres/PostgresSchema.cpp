#include "PostgresSchema.h"

#include "postgres/Connection.h"
#include "postgres/PgError.h"
#include "postgres/Transaction.h"
#include "store/StoreError.h"
#include "store/StoreTexts.h"

#include <libpq-fe.h>
#include <memory>
#include <vector>

namespace collab::backend {

namespace {

using postgres::Connection;
using postgres::Params;
using postgres::Result;
using postgres::Transaction;

// Texts are bytea, so that any bytes a client sends come back as they were
// (NUL and invalid UTF-8 included), as in the SQLite store. Every row of a
// person's data carries owner_id, the account it belongs to (NULL for the
// shared system address book), so that the policies are one comparison per
// row; the composite foreign keys keep owner_id equal to the book's account.
// Ids are never reused, so a reference to a deleted row never lands on a
// newer one, and id order is creation order.
constexpr const char *Version1Sql = R"sql(
CREATE SCHEMA addresspelgar;
SET LOCAL search_path = addresspelgar;
CREATE TABLE store_version(version integer NOT NULL);
INSERT INTO store_version VALUES (0);
CREATE TABLE person(
  role text PRIMARY KEY,
  name bytea NOT NULL,
  first_name bytea NOT NULL,
  last_name bytea NOT NULL,
  email bytea NOT NULL);
CREATE TABLE account(
  id bigserial PRIMARY KEY,
  user_id text NOT NULL UNIQUE,
  name bytea NOT NULL,
  first_name bytea NOT NULL,
  last_name bytea NOT NULL,
  email bytea NOT NULL);
CREATE TABLE book(
  id bigserial PRIMARY KEY,
  account_id bigint REFERENCES account(id) ON DELETE CASCADE,
  kind integer NOT NULL,
  name bytea NOT NULL,
  -- Only the shared book is a system address book: a role cannot make one.
  CHECK ((kind = 2) = (account_id IS NULL)),
  UNIQUE (id, account_id));
CREATE INDEX book_by_account ON book(account_id, id);
-- Names may be long: the hash keeps the index small.
CREATE UNIQUE INDEX book_name ON book(coalesce(account_id, 0), sha256(name));
CREATE TABLE entry(
  id bigserial PRIMARY KEY,
  book_id bigint NOT NULL REFERENCES book(id) ON DELETE CASCADE,
  owner_id bigint,
  account_id bigint REFERENCES account(id) ON DELETE CASCADE, -- the account a directory entry shows
  display_name bytea NOT NULL,
  UNIQUE (id, owner_id),
  FOREIGN KEY (book_id, owner_id) REFERENCES book(id, account_id) ON DELETE CASCADE);
CREATE INDEX entry_by_book ON entry(book_id, id);
CREATE INDEX entry_by_account ON entry(account_id);
CREATE TABLE field(
  id bigserial PRIMARY KEY,
  entry_id bigint NOT NULL REFERENCES entry(id) ON DELETE CASCADE,
  owner_id bigint,
  name bytea NOT NULL,
  type integer NOT NULL,
  value bytea NOT NULL,
  FOREIGN KEY (entry_id, owner_id) REFERENCES entry(id, owner_id) ON DELETE CASCADE);
CREATE INDEX field_by_entry ON field(entry_id, id);
CREATE TABLE definition(
  id bigserial PRIMARY KEY,
  book_id bigint NOT NULL REFERENCES book(id) ON DELETE CASCADE,
  owner_id bigint,
  name bytea NOT NULL,
  type integer NOT NULL,
  FOREIGN KEY (book_id, owner_id) REFERENCES book(id, account_id) ON DELETE CASCADE);
CREATE INDEX definition_by_book ON definition(book_id, id);

INSERT INTO book(account_id, kind, name) VALUES (NULL, 2, convert_to('System Address Book', 'UTF8'));

-- The account of the connection's login role (session_user: SET ROLE does
-- not change it). Plain SQL, so the planner inlines it and the policies
-- look it up once per statement; the role may read its own account row.
CREATE FUNCTION my_account() RETURNS bigint
  LANGUAGE sql STABLE
  AS $$ SELECT id FROM addresspelgar.account WHERE user_id = session_user::text $$;

-- Makes the account of a set-up person on first login: the account, its
-- entry in the system address book, one empty personal book. The entry's
-- fields are the system address book's field definitions, in order; their
-- values come in the same order (store::texts::directoryValues).
CREATE FUNCTION create_account(person_role text) RETURNS SETOF account
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
DECLARE
  p person%ROWTYPE;
  new_account bigint;
  new_entry bigint;
BEGIN
  SELECT * INTO p FROM person WHERE person.role = person_role;
  IF NOT FOUND THEN
    RAISE EXCEPTION 'the database role "%" is not set up for the address book store', person_role
      USING ERRCODE = 'insufficient_privilege',
            HINT = 'An administrator sets it up with addresspelgar-store --add-person.';
  END IF;
  INSERT INTO account(user_id, name, first_name, last_name, email)
    VALUES (p.role, p.name, p.first_name, p.last_name, p.email)
    ON CONFLICT (user_id) DO NOTHING
    RETURNING account.id INTO new_account;
  IF new_account IS NOT NULL THEN
    INSERT INTO entry(book_id, owner_id, account_id, display_name)
      SELECT b.id, NULL, new_account, p.name FROM book b WHERE b.kind = 2 AND b.account_id IS NULL
      RETURNING entry.id INTO new_entry;
    INSERT INTO field(entry_id, owner_id, name, type, value)
      SELECT new_entry, NULL, d.name, d.type,
             (ARRAY[p.last_name, p.first_name, convert_to(p.role, 'UTF8'), p.email])[d.i]
      FROM (SELECT name, type, row_number() OVER (ORDER BY id) AS i FROM definition
            WHERE book_id = (SELECT id FROM book WHERE kind = 2 AND account_id IS NULL)) AS d
      ORDER BY d.i;
    INSERT INTO book(account_id, kind, name) VALUES (new_account, 1, convert_to('Personal Address Book', 'UTF8'));
  END IF;
  RETURN QUERY SELECT * FROM account WHERE account.user_id = person_role;
END $$;

CREATE FUNCTION login() RETURNS SETOF account
  LANGUAGE sql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$ SELECT * FROM addresspelgar.create_account(session_user::text) $$;

ALTER TABLE account ENABLE ROW LEVEL SECURITY;
CREATE POLICY own_account ON account FOR SELECT USING (user_id = session_user::text);
ALTER TABLE book ENABLE ROW LEVEL SECURITY;
CREATE POLICY shared_rows ON book FOR SELECT USING (account_id IS NULL);
CREATE POLICY own_rows ON book USING (account_id = (SELECT my_account()))
  WITH CHECK (account_id = (SELECT my_account()));
ALTER TABLE entry ENABLE ROW LEVEL SECURITY;
CREATE POLICY shared_rows ON entry FOR SELECT USING (owner_id IS NULL);
CREATE POLICY own_rows ON entry USING (owner_id = (SELECT my_account()))
  WITH CHECK (owner_id = (SELECT my_account()) AND account_id IS NULL);
ALTER TABLE field ENABLE ROW LEVEL SECURITY;
CREATE POLICY shared_rows ON field FOR SELECT USING (owner_id IS NULL);
CREATE POLICY own_rows ON field USING (owner_id = (SELECT my_account()))
  WITH CHECK (owner_id = (SELECT my_account()));
ALTER TABLE definition ENABLE ROW LEVEL SECURITY;
CREATE POLICY shared_rows ON definition FOR SELECT USING (owner_id IS NULL);
CREATE POLICY own_rows ON definition USING (owner_id = (SELECT my_account()))
  WITH CHECK (owner_id = (SELECT my_account()));

DO $$
BEGIN
  CREATE ROLE addresspelgar_user NOLOGIN;
EXCEPTION WHEN duplicate_object OR unique_violation THEN
  NULL; -- made for another store of this cluster
END $$;
REVOKE ALL ON SCHEMA addresspelgar FROM PUBLIC;
REVOKE ALL ON ALL FUNCTIONS IN SCHEMA addresspelgar FROM PUBLIC;
GRANT USAGE ON SCHEMA addresspelgar TO addresspelgar_user;
GRANT SELECT ON store_version, account TO addresspelgar_user;
GRANT SELECT, INSERT, DELETE ON book, entry, field, definition TO addresspelgar_user;
GRANT UPDATE (value) ON field TO addresspelgar_user;
GRANT USAGE ON SEQUENCE book_id_seq, entry_id_seq, field_id_seq, definition_id_seq TO addresspelgar_user;
GRANT EXECUTE ON FUNCTION my_account(), login() TO addresspelgar_user;
)sql";

// No person can stop the others. A right to DELETE would also let a person
// lock a whole table (LOCK TABLE ... IN ACCESS EXCLUSIVE MODE, which waits
// for nobody's commit), so deletes go through functions that check what the
// caller may delete, and the rights left (SELECT, INSERT, UPDATE of a
// field's value) take no lock that holds up another person. A transaction a
// person leaves open ends after a short time (limit_person), whatever client
// left it open.
constexpr const char *Version2Sql = R"sql(
SET LOCAL search_path = addresspelgar;

-- Whether the connection's login role keeps the store (owns the schema or is
-- a superuser): it sees and changes every row, as row-level security lets it.
CREATE FUNCTION administers() RETURNS boolean
  LANGUAGE sql STABLE SET search_path = addresspelgar, pg_temp
  AS $$ SELECT r.rolsuper OR pg_has_role(session_user, n.nspowner, 'MEMBER')
        FROM pg_roles r, pg_namespace n WHERE r.rolname = session_user AND n.nspname = 'addresspelgar' $$;

-- Each delete sees what its caller may see (the caller's own rows and the
-- shared ones; every row for the administrator) and answers as the server's
-- one-statement changes do: no row when the target is gone or not the
-- caller's; else the kind of its book, the id deleted (NULL when refused:
-- the system address book's) and the entry or book it belonged to.
CREATE FUNCTION delete_book(target bigint) RETURNS TABLE(book_kind integer, deleted_id bigint)
  LANGUAGE sql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
  WITH t AS (SELECT b.id, b.kind FROM book b
             WHERE b.id = target AND (b.account_id IS NULL OR b.account_id = my_account() OR administers())),
  d AS (DELETE FROM book WHERE book.id = (SELECT t.id FROM t WHERE t.kind <> 2) RETURNING book.id)
  SELECT t.kind, (SELECT d.id FROM d) FROM t $$;

CREATE FUNCTION delete_entry(target bigint) RETURNS TABLE(book_kind integer, deleted_id bigint, book_id bigint)
  LANGUAGE sql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
  WITH t AS (SELECT e.id, e.book_id, b.kind FROM entry e JOIN book b ON b.id = e.book_id
             WHERE e.id = target AND (e.owner_id IS NULL OR e.owner_id = my_account() OR administers())),
  d AS (DELETE FROM entry WHERE entry.id = (SELECT t.id FROM t WHERE t.kind <> 2) RETURNING entry.id)
  SELECT t.kind, (SELECT d.id FROM d), t.book_id FROM t $$;

CREATE FUNCTION delete_field(target bigint) RETURNS TABLE(book_kind integer, deleted_id bigint, entry_id bigint)
  LANGUAGE sql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
  WITH t AS (SELECT f.id, f.entry_id, b.kind FROM field f JOIN entry e ON e.id = f.entry_id
             JOIN book b ON b.id = e.book_id
             WHERE f.id = target AND (f.owner_id IS NULL OR f.owner_id = my_account() OR administers())),
  d AS (DELETE FROM field WHERE field.id = (SELECT t.id FROM t WHERE t.kind <> 2) RETURNING field.id)
  SELECT t.kind, (SELECT d.id FROM d), t.entry_id FROM t $$;

-- The limits of a person's sessions in this database; run by the
-- administrator for each person set up. Roles are the whole server's: one
-- dropped meanwhile (by the administrator of another store) has nothing
-- left to limit.
CREATE FUNCTION limit_person(person_role text) RETURNS void
  LANGUAGE plpgsql SET search_path = addresspelgar, pg_temp
  AS $$
BEGIN
  EXECUTE format('ALTER ROLE %I IN DATABASE %I SET idle_in_transaction_session_timeout = %L',
                 person_role, current_database(), '5s');
EXCEPTION WHEN undefined_object THEN
  NULL;
END $$;

REVOKE ALL ON FUNCTION administers(), delete_book(bigint), delete_entry(bigint), delete_field(bigint),
  limit_person(text) FROM PUBLIC;
REVOKE DELETE ON book, entry, field, definition FROM addresspelgar_user;
GRANT EXECUTE ON FUNCTION delete_book(bigint), delete_entry(bigint), delete_field(bigint) TO addresspelgar_user;
SELECT limit_person(m.rolname) FROM pg_auth_members a
  JOIN pg_roles g ON g.oid = a.roleid JOIN pg_roles m ON m.oid = a.member
  WHERE g.rolname = 'addresspelgar_user';
)sql";

// Ids are the database's alone: identity columns take them from sequences
// nobody but the owner may use, and a person inserts only the other columns,
// so no one can take the ids that others' next rows will get. Each new
// sequence goes on where the old one stopped, so no id is ever used twice.
constexpr const char *Version3Sql = R"sql(
SET LOCAL search_path = addresspelgar;
DO $$
DECLARE
  t text;
  last bigint;
  called boolean;
BEGIN
  FOREACH t IN ARRAY ARRAY['account', 'book', 'entry', 'field', 'definition'] LOOP
    EXECUTE format('SELECT last_value, is_called FROM addresspelgar.%I', t || '_id_seq') INTO last, called;
    EXECUTE format('ALTER TABLE addresspelgar.%I ALTER COLUMN id DROP DEFAULT', t);
    EXECUTE format('DROP SEQUENCE addresspelgar.%I', t || '_id_seq');
    EXECUTE format('ALTER TABLE addresspelgar.%I ALTER COLUMN id ADD GENERATED ALWAYS AS IDENTITY', t);
    PERFORM setval(pg_get_serial_sequence('addresspelgar.' || t, 'id'), last, called);
  END LOOP;
END $$;
REVOKE INSERT ON book, entry, field, definition FROM addresspelgar_user;
GRANT INSERT (account_id, kind, name) ON book TO addresspelgar_user;
GRANT INSERT (book_id, owner_id, display_name) ON entry TO addresspelgar_user;
GRANT INSERT (entry_id, owner_id, name, type, value) ON field TO addresspelgar_user;
GRANT INSERT (book_id, owner_id, name, type) ON definition TO addresspelgar_user;
)sql";

// Deleting a book wins over programs still adding to it: the delete locks
// the book's row first (lock_book), which an add's foreign key check waits
// for, and the add then finds the book gone. Only a caller's own books are
// locked; the system address book is only read (and the delete refused).
constexpr const char *Version4Sql = R"sql(
SET LOCAL search_path = addresspelgar;
CREATE FUNCTION lock_book(target bigint) RETURNS TABLE(book_kind integer)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
BEGIN
  RETURN QUERY SELECT b.kind FROM book b
    WHERE b.id = target AND b.kind <> 2 AND (b.account_id = my_account() OR administers()) FOR UPDATE;
  IF NOT FOUND THEN
    RETURN QUERY SELECT b.kind FROM book b WHERE b.id = target AND b.account_id IS NULL;
  END IF;
END $$;
REVOKE ALL ON FUNCTION lock_book(bigint) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION lock_book(bigint) TO addresspelgar_user;
)sql";

// Every rule the server keeps on a change is a rule of the database too, so
// that a person's SQL client cannot break it: a book's kind is one the server
// knows, one system address book only; names of books and field definitions
// are not blank (ASCII blanks, as the server sees them); a book's name is not
// the system address book's (an account's book names are unique already);
// a book defines a field name once, ASCII case ignored. The rows already
// there are checked first: the migration names those that break a rule and
// changes nothing.
constexpr const char *Version5Sql = R"sql(
SET LOCAL search_path = addresspelgar;
CREATE OR REPLACE FUNCTION blank(input bytea) RETURNS boolean
  LANGUAGE sql IMMUTABLE STRICT
  AS $$ SELECT btrim(input, '\x20090a0d0b0c'::bytea) = ''::bytea $$;
CREATE OR REPLACE FUNCTION ascii_lower(input bytea) RETURNS bytea
  LANGUAGE plpgsql IMMUTABLE STRICT
  AS $$
DECLARE
  lowered bytea := input;
  c integer;
BEGIN
  FOR i IN 0 .. length(input) - 1 LOOP
    c := get_byte(input, i);
    IF c BETWEEN 65 AND 90 THEN
      lowered := set_byte(lowered, i, c + 32);
    END IF;
  END LOOP;
  RETURN lowered;
END $$;
CREATE OR REPLACE FUNCTION refuse_system_book_name() RETURNS trigger
  LANGUAGE plpgsql SET search_path = addresspelgar, pg_temp
  AS $$
BEGIN
  IF NEW.account_id IS NOT NULL
     AND EXISTS (SELECT 1 FROM book s WHERE s.kind = 2 AND s.account_id IS NULL AND s.name = NEW.name) THEN
    RAISE EXCEPTION 'an address book cannot have the name of the system address book'
      USING ERRCODE = 'unique_violation';
  END IF;
  RETURN NEW;
END $$;

DO $$
DECLARE
  problems text;
BEGIN
  SELECT string_agg(problem, '; ' ORDER BY problem) INTO problems FROM (
    SELECT format('book %s has a blank name', id) FROM book WHERE blank(name)
    UNION ALL
    SELECT format('book %s has the unknown kind %s', id, kind) FROM book WHERE kind NOT IN (1, 2)
    UNION ALL
    SELECT format('books %s are system address books', string_agg(id::text, ', ' ORDER BY id))
      FROM book WHERE kind = 2 HAVING count(*) > 1
    UNION ALL
    SELECT format('book %s has the name of the system address book', b.id)
      FROM book b JOIN book s ON s.kind = 2 AND s.account_id IS NULL
      WHERE b.account_id IS NOT NULL AND b.name = s.name
    UNION ALL
    SELECT format('field definition %s has a blank name', id) FROM definition WHERE blank(name)
    UNION ALL
    SELECT format('field definitions %s of book %s define the same name',
                  string_agg(id::text, ', ' ORDER BY id), book_id)
      FROM definition GROUP BY book_id, ascii_lower(name) HAVING count(*) > 1
  ) AS found(problem);
  IF problems IS NOT NULL THEN
    RAISE EXCEPTION 'the store has rows that break its rules: %', problems
      USING ERRCODE = 'check_violation',
            HINT = 'Correct or delete them, then upgrade the store again.';
  END IF;
END $$;

ALTER TABLE book ADD CONSTRAINT book_kind_known CHECK (kind IN (1, 2)),
  ADD CONSTRAINT book_name_not_blank CHECK (NOT blank(name));
CREATE UNIQUE INDEX one_system_book ON book ((kind)) WHERE kind = 2;
CREATE TRIGGER own_book_name BEFORE INSERT OR UPDATE OF name, account_id ON book
  FOR EACH ROW EXECUTE FUNCTION refuse_system_book_name();
ALTER TABLE definition ADD CONSTRAINT definition_name_not_blank CHECK (NOT blank(name));
CREATE UNIQUE INDEX definition_name ON definition (book_id, sha256(ascii_lower(name)));
)sql";

// A person is in the system address book from the moment they are set up,
// not only from their first login: their account is made then. The store
// notes whether each person has logged in (login() sets it); people set up
// before this version get their accounts now, and a person with an account
// counts as having logged in.
constexpr const char *Version6Sql = R"sql(
SET LOCAL search_path = addresspelgar;
ALTER TABLE person ADD COLUMN logged_in boolean NOT NULL DEFAULT false;
UPDATE person SET logged_in = true WHERE role IN (SELECT user_id FROM account);
CREATE OR REPLACE FUNCTION login() RETURNS SETOF account
  LANGUAGE sql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
  UPDATE addresspelgar.person SET logged_in = true WHERE role = session_user::text AND NOT logged_in;
  SELECT * FROM addresspelgar.create_account(session_user::text) $$;
REVOKE ALL ON FUNCTION login() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION login() TO addresspelgar_user;
SELECT count(*) FROM person p, create_account(p.role) WHERE p.role NOT IN (SELECT user_id FROM account);
)sql";

// Deleting a book takes one statement (remove_book); deleting a field keeps
// its plan (delete_field). A user command's
// changes commit without waiting for the disk, and its end
// waits once for all of them: a commit waits for the disk only when its
// transaction wrote to the log, so the end writes a row of its own. Each
// login role has one row here, which only end_command changes: no person
// can read, lock or wait on another's.
constexpr const char *Version7Sql = R"sql(
SET LOCAL search_path = addresspelgar;
CREATE TABLE command_end(role text PRIMARY KEY, commands bigint NOT NULL);
CREATE FUNCTION end_command() RETURNS void
  LANGUAGE sql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
  INSERT INTO addresspelgar.command_end AS c VALUES (session_user::text, 1)
    ON CONFLICT (role) DO UPDATE SET commands = c.commands + 1 $$;
REVOKE ALL ON TABLE command_end FROM PUBLIC;
REVOKE ALL ON FUNCTION end_command() FROM PUBLIC;
GRANT EXECUTE ON FUNCTION end_command() TO addresspelgar_user;

-- Deletes a book in one statement: its row locked first (so that programs
-- still adding to it wait, then find it gone, as with lock_book), then its
-- entries, answered as they go, then the book. No row: the book is gone or
-- not the caller's; (2, false, NULL): the system address book, refused;
-- else (kind, true, NULL) and a row (kind, true, id) per entry deleted.
CREATE FUNCTION remove_book(target bigint) RETURNS TABLE(book_kind integer, deleted boolean, entry_id bigint)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
DECLARE
  found_kind integer;
BEGIN
  SELECT b.kind INTO found_kind FROM book b
    WHERE b.id = target AND b.kind <> 2 AND (b.account_id = my_account() OR administers()) FOR UPDATE;
  IF NOT FOUND THEN
    RETURN QUERY SELECT b.kind, false, NULL::bigint FROM book b WHERE b.id = target AND b.account_id IS NULL;
    RETURN;
  END IF;
  RETURN QUERY SELECT found_kind, true, NULL::bigint;
  RETURN QUERY WITH d AS (DELETE FROM entry e WHERE e.book_id = target RETURNING e.id) SELECT found_kind, true, d.id FROM d;
  DELETE FROM book WHERE id = target;
END $$;
REVOKE ALL ON FUNCTION remove_book(bigint) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION remove_book(bigint) TO addresspelgar_user;

-- The same delete of a field, in PL/pgSQL, which keeps its plan for the
-- session: a SQL function that cannot be inlined is planned at every call,
-- and Delete Field calls it once per entry.
CREATE OR REPLACE FUNCTION delete_field(target bigint) RETURNS TABLE(book_kind integer, deleted_id bigint, entry_id bigint)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
BEGIN
  RETURN QUERY
  WITH t AS (SELECT f.id, f.entry_id, b.kind FROM field f JOIN entry e ON e.id = f.entry_id
             JOIN book b ON b.id = e.book_id
             WHERE f.id = target AND (f.owner_id IS NULL OR f.owner_id = my_account() OR administers())),
  d AS (DELETE FROM field WHERE field.id = (SELECT t.id FROM t WHERE t.kind <> 2) RETURNING field.id)
  SELECT t.kind, (SELECT d.id FROM d), t.entry_id FROM t;
END $$;
)sql";

// Each book has a version that every change of its entries or their fields
// moves by one, so that a program holding a book's entries can ask in one
// short statement whether anyone changed the book since it read it
// (book_version(bigint)); the server counts the changes it made itself and
// tells them apart (PostgresBackend). No person has a right on the table:
// a version is read through the function, which answers only for a book the
// caller may read, and moved only by the triggers, so only those who may
// change a book's entries lock its row. No foreign key to book: one would
// lock the book's row while an entry is added, and remove_book, which locks
// the book first and then its entries, would deadlock with it. A bulk load
// into new books (PostgresBulkLoad) sets addresspelgar.bulk_load for its
// transaction, and the triggers of its inserts do not run: nobody has read
// those books yet. The triggers run once per statement, after the foreign
// key checks of its rows, so that a change of a book being deleted waits for
// the delete before it locks the book's version.
constexpr const char *Version8Sql = R"sql(
SET LOCAL search_path = addresspelgar;
CREATE TABLE book_version(book_id bigint PRIMARY KEY, version bigint NOT NULL);
REVOKE ALL ON TABLE book_version FROM PUBLIC;
INSERT INTO book_version SELECT id, 0 FROM book;

CREATE FUNCTION note_new_book() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
BEGIN
  INSERT INTO book_version VALUES (NEW.id, 0) ON CONFLICT (book_id) DO NOTHING;
  RETURN NULL;
END $$;
CREATE TRIGGER version_new_book AFTER INSERT ON book FOR EACH ROW EXECUTE FUNCTION note_new_book();

-- Moves each book's version by the times it is named (a row changed in it).
-- A book without a row gets one, unless it is gone (deleted earlier in the
-- same transaction: its entries go with it).
CREATE FUNCTION bump_book_versions(books bigint[]) RETURNS void
  LANGUAGE plpgsql SET search_path = addresspelgar, pg_temp
  AS $$
BEGIN
  IF cardinality(books) = 0 THEN
    RETURN;
  END IF;
  INSERT INTO book_version AS v (book_id, version)
    SELECT b.id, c.moves FROM (SELECT u.id, count(*) AS moves FROM unnest(books) AS u(id) GROUP BY u.id) AS c
    JOIN book b ON b.id = c.id
    ON CONFLICT (book_id) DO UPDATE SET version = v.version + excluded.version;
END $$;

-- Once per statement, whatever the rows it changed: a statement that
-- changes many rows of a book (a book's delete, an account's) moves the
-- book's row once, rather than once per row within one transaction, whose
-- row versions nothing can clean up until it ends. An entry moves its book;
-- one that moves to another book moves both.
CREATE FUNCTION entries_changed() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    PERFORM bump_book_versions(ARRAY(SELECT n.book_id FROM new_rows n));
  ELSIF TG_OP = 'DELETE' THEN
    PERFORM bump_book_versions(ARRAY(SELECT o.book_id FROM old_rows o));
  ELSE
    PERFORM bump_book_versions(ARRAY(
      SELECT n.book_id FROM new_rows n
      UNION ALL
      SELECT o.book_id FROM old_rows o JOIN new_rows n ON n.id = o.id WHERE o.book_id <> n.book_id));
  END IF;
  RETURN NULL;
END $$;

-- A field's book is its entry's. A field deleted with its entry finds the
-- entry gone and moves nothing: the entry's delete moves the book once.
CREATE FUNCTION fields_changed() RETURNS trigger
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
BEGIN
  IF TG_OP = 'INSERT' THEN
    PERFORM bump_book_versions(ARRAY(SELECT e.book_id FROM new_rows n JOIN entry e ON e.id = n.entry_id));
  ELSIF TG_OP = 'DELETE' THEN
    PERFORM bump_book_versions(ARRAY(SELECT e.book_id FROM old_rows o JOIN entry e ON e.id = o.entry_id));
  ELSE
    PERFORM bump_book_versions(ARRAY(
      SELECT e.book_id FROM new_rows n JOIN entry e ON e.id = n.entry_id
      UNION ALL
      SELECT oe.book_id FROM old_rows o JOIN new_rows n ON n.id = o.id JOIN entry oe ON oe.id = o.entry_id
        JOIN entry ne ON ne.id = n.entry_id WHERE oe.book_id <> ne.book_id));
  END IF;
  RETURN NULL;
END $$;

CREATE TRIGGER version_added AFTER INSERT ON entry REFERENCING NEW TABLE AS new_rows
  FOR EACH STATEMENT WHEN (current_setting('addresspelgar.bulk_load', true) IS DISTINCT FROM 'on')
  EXECUTE FUNCTION entries_changed();
CREATE TRIGGER version_changed AFTER UPDATE ON entry REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
  FOR EACH STATEMENT EXECUTE FUNCTION entries_changed();
CREATE TRIGGER version_deleted AFTER DELETE ON entry REFERENCING OLD TABLE AS old_rows
  FOR EACH STATEMENT EXECUTE FUNCTION entries_changed();
CREATE TRIGGER version_added AFTER INSERT ON field REFERENCING NEW TABLE AS new_rows
  FOR EACH STATEMENT WHEN (current_setting('addresspelgar.bulk_load', true) IS DISTINCT FROM 'on')
  EXECUTE FUNCTION fields_changed();
CREATE TRIGGER version_changed AFTER UPDATE ON field REFERENCING OLD TABLE AS old_rows NEW TABLE AS new_rows
  FOR EACH STATEMENT EXECUTE FUNCTION fields_changed();
CREATE TRIGGER version_deleted AFTER DELETE ON field REFERENCING OLD TABLE AS old_rows
  FOR EACH STATEMENT EXECUTE FUNCTION fields_changed();

-- The version of a book the caller may read, NULL for any other (gone, or
-- another account's). STABLE: inside a statement it reads that statement's
-- snapshot, so a read of the entries and its version agree.
CREATE FUNCTION book_version(target bigint) RETURNS bigint
  LANGUAGE plpgsql STABLE SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
BEGIN
  RETURN (SELECT coalesce(v.version, 0) FROM book b LEFT JOIN book_version v ON v.book_id = b.id
          WHERE b.id = target AND (b.account_id IS NULL OR b.account_id = my_account() OR administers()));
END $$;

-- Deleting a book deletes its version too.
CREATE OR REPLACE FUNCTION remove_book(target bigint) RETURNS TABLE(book_kind integer, deleted boolean, entry_id bigint)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
DECLARE
  found_kind integer;
BEGIN
  SELECT b.kind INTO found_kind FROM book b
    WHERE b.id = target AND b.kind <> 2 AND (b.account_id = my_account() OR administers()) FOR UPDATE;
  IF NOT FOUND THEN
    RETURN QUERY SELECT b.kind, false, NULL::bigint FROM book b WHERE b.id = target AND b.account_id IS NULL;
    RETURN;
  END IF;
  RETURN QUERY SELECT found_kind, true, NULL::bigint;
  RETURN QUERY WITH d AS (DELETE FROM entry e WHERE e.book_id = target RETURNING e.id) SELECT found_kind, true, d.id FROM d;
  DELETE FROM book WHERE id = target;
  DELETE FROM book_version v WHERE v.book_id = target;
END $$;
CREATE OR REPLACE FUNCTION delete_book(target bigint) RETURNS TABLE(book_kind integer, deleted_id bigint)
  LANGUAGE sql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
  WITH t AS (SELECT b.id, b.kind FROM book b
             WHERE b.id = target AND (b.account_id IS NULL OR b.account_id = my_account() OR administers())),
  d AS (DELETE FROM book WHERE book.id = (SELECT t.id FROM t WHERE t.kind <> 2) RETURNING book.id),
  v AS (DELETE FROM book_version WHERE book_version.book_id = (SELECT d.id FROM d))
  SELECT t.kind, (SELECT d.id FROM d) FROM t $$;

-- Deleting a field answers with its book too, whose version it moved.
DROP FUNCTION delete_field(bigint);
CREATE FUNCTION delete_field(target bigint)
  RETURNS TABLE(book_kind integer, deleted_id bigint, entry_id bigint, book_id bigint)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
BEGIN
  RETURN QUERY
  WITH t AS (SELECT f.id, f.entry_id, e.book_id, b.kind FROM field f JOIN entry e ON e.id = f.entry_id
             JOIN book b ON b.id = e.book_id
             WHERE f.id = target AND (f.owner_id IS NULL OR f.owner_id = my_account() OR administers())),
  d AS (DELETE FROM field WHERE field.id = (SELECT t.id FROM t WHERE t.kind <> 2) RETURNING field.id)
  SELECT t.kind, (SELECT d.id FROM d), t.entry_id, t.book_id FROM t;
END $$;

REVOKE ALL ON FUNCTION note_new_book(), bump_book_versions(bigint[]), entries_changed(), fields_changed(),
  book_version(bigint), delete_field(bigint) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION book_version(bigint), delete_field(bigint) TO addresspelgar_user;
)sql";

// A person's account is looked up once per statement. The policies name
// the look-up itself rather than my_account(): a SQL function that cannot be
// inlined is planned at every call, and a change ran four of them. The
// functions that still call my_account() get it in PL/pgSQL, whose plan the
// session keeps.
//
// The fields changed by a command go to the server in groups
// (PostgresBackend): add_fields and delete_fields change many fields in one
// statement and answer for each, in the order given, as add and delete do
// for one: (kind, NULL, ...) refused for the system address book or gone,
// no kind when the entry or field is gone or not the caller's. The rows
// they change are locked in id order, so that two groups, or a group and a
// book's delete, never wait for each other in a circle; an entry deleted by
// another program while a group runs is gone for it, not a failure of the
// whole group.
constexpr const char *Version9Sql = R"sql(
SET LOCAL search_path = addresspelgar;
CREATE OR REPLACE FUNCTION my_account() RETURNS bigint
  LANGUAGE plpgsql STABLE
  AS $$ BEGIN RETURN (SELECT a.id FROM addresspelgar.account a WHERE a.user_id = session_user::text); END $$;

DROP POLICY own_rows ON book;
CREATE POLICY own_rows ON book
  USING (account_id = (SELECT a.id FROM account a WHERE a.user_id = session_user::text))
  WITH CHECK (account_id = (SELECT a.id FROM account a WHERE a.user_id = session_user::text));
DROP POLICY own_rows ON entry;
CREATE POLICY own_rows ON entry
  USING (owner_id = (SELECT a.id FROM account a WHERE a.user_id = session_user::text))
  WITH CHECK (owner_id = (SELECT a.id FROM account a WHERE a.user_id = session_user::text) AND account_id IS NULL);
DROP POLICY own_rows ON field;
CREATE POLICY own_rows ON field
  USING (owner_id = (SELECT a.id FROM account a WHERE a.user_id = session_user::text))
  WITH CHECK (owner_id = (SELECT a.id FROM account a WHERE a.user_id = session_user::text));
DROP POLICY own_rows ON definition;
CREATE POLICY own_rows ON definition
  USING (owner_id = (SELECT a.id FROM account a WHERE a.user_id = session_user::text))
  WITH CHECK (owner_id = (SELECT a.id FROM account a WHERE a.user_id = session_user::text));

-- The ids of the added fields follow the order given (an insert draws them
-- as its rows come, and its rows come in that order), so the n-th id added
-- is that of the n-th change that added one.
CREATE FUNCTION add_fields(entry_ids bigint[], names bytea[], types integer[], field_values bytea[])
  RETURNS TABLE(book_kind integer, added_id bigint, entry_id bigint, book_id bigint)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
#variable_conflict use_column
DECLARE
  account bigint := my_account();
  keeper boolean := administers();
BEGIN
  RETURN QUERY
  WITH u AS (SELECT * FROM unnest(entry_ids, names, types, field_values) WITH ORDINALITY
             AS u(entry_id, name, type, value, ord)),
  seen AS (SELECT e.id, e.book_id, b.kind FROM entry e JOIN book b ON b.id = e.book_id
           WHERE e.id = ANY(entry_ids) AND (e.owner_id IS NULL OR e.owner_id = account OR keeper)),
  own AS (SELECT e.id, e.owner_id FROM entry e JOIN book b ON b.id = e.book_id
          WHERE e.id = ANY(entry_ids) AND b.kind <> 2 AND (e.owner_id = account OR keeper)
          ORDER BY e.id FOR KEY SHARE OF e),
  i AS (INSERT INTO field(entry_id, owner_id, name, type, value)
        SELECT o.id, o.owner_id, u.name, u.type, u.value FROM u JOIN own o ON o.id = u.entry_id ORDER BY u.ord
        RETURNING field.id),
  made AS (SELECT i.id, row_number() OVER (ORDER BY i.id) AS n FROM i),
  making AS (SELECT u.ord, row_number() OVER (ORDER BY u.ord) AS n FROM u JOIN own o ON o.id = u.entry_id)
  SELECT s.kind, made.id, s.id, s.book_id FROM u
    LEFT JOIN seen s ON s.id = u.entry_id
    LEFT JOIN making ON making.ord = u.ord
    LEFT JOIN made ON made.n = making.n
    ORDER BY u.ord;
END $$;

-- A field named twice is deleted by the first; the second finds it gone.
CREATE FUNCTION delete_fields(targets bigint[])
  RETURNS TABLE(book_kind integer, deleted_id bigint, entry_id bigint, book_id bigint)
  LANGUAGE plpgsql SECURITY DEFINER SET search_path = addresspelgar, pg_temp
  AS $$
#variable_conflict use_column
DECLARE
  account bigint := my_account();
  keeper boolean := administers();
BEGIN
  RETURN QUERY
  WITH u AS (SELECT * FROM unnest(targets) WITH ORDINALITY AS u(id, ord)),
  seen AS (SELECT f.id, f.entry_id, e.book_id, b.kind FROM field f JOIN entry e ON e.id = f.entry_id
           JOIN book b ON b.id = e.book_id
           WHERE f.id = ANY(targets) AND (f.owner_id IS NULL OR f.owner_id = account OR keeper)),
  doomed AS (SELECT f.id FROM field f WHERE f.id IN (SELECT s.id FROM seen s WHERE s.kind <> 2)
             ORDER BY f.id FOR UPDATE OF f),
  d AS (DELETE FROM field WHERE field.id IN (SELECT doomed.id FROM doomed) RETURNING field.id),
  first AS (SELECT u.id, min(u.ord) AS ord FROM u GROUP BY u.id)
  SELECT s.kind, d.id, s.entry_id, s.book_id FROM u
    LEFT JOIN seen s ON s.id = u.id
    LEFT JOIN first ON first.ord = u.ord
    LEFT JOIN d ON d.id = first.id
    ORDER BY u.ord;
END $$;

REVOKE ALL ON FUNCTION add_fields(bigint[], bytea[], integer[], bytea[]), delete_fields(bigint[]) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION add_fields(bigint[], bytea[], integer[], bytea[]), delete_fields(bigint[])
  TO addresspelgar_user;
)sql";

// Each field keeps its part of a book's read ready beside it: its id, type,
// name and value packed as PostgresBookReader's unpackFields reads them,
// made by the server itself on every insert and update. A book's read then
// only joins each entry's packs, rather than building them all again (for
// a 50,000-entry book, 400,000 of them: some half of the server's time).
constexpr const char *Version10Sql = R"sql(
SET LOCAL search_path = addresspelgar;
ALTER TABLE field ADD COLUMN packed bytea NOT NULL
  GENERATED ALWAYS AS (int8send(id) || int4send(type) || int4send(length(name)) || name ||
                       int4send(length(value)) || value) STORED;
)sql";

// Step n takes a store from version n - 1 to n.
constexpr const char *Migrations[] = {Version1Sql, Version2Sql, Version3Sql, Version4Sql, Version5Sql,
                                      Version6Sql, Version7Sql, Version8Sql, Version9Sql, Version10Sql};
static_assert(std::size(Migrations) == PostgresSchema::Version);

// Sets a person's role up; a role that exists keeps its password. Runs as
// the administrator, who needs CREATEROLE. The values come through settings
// of the transaction: a DO block takes no parameters.
constexpr const char *AddRoleSql = R"sql(
DO $$
DECLARE
  person_role text := current_setting('addresspelgar.role');
BEGIN
  IF NOT EXISTS (SELECT 1 FROM pg_roles WHERE rolname = person_role) THEN
    EXECUTE format('CREATE ROLE %I LOGIN PASSWORD %L', person_role,
                   nullif(current_setting('addresspelgar.password'), ''));
  END IF;
  IF NOT pg_has_role(person_role, 'addresspelgar_user', 'MEMBER') THEN
    EXECUTE format('GRANT addresspelgar_user TO %I', person_role);
  END IF;
  PERFORM addresspelgar.limit_person(person_role);
END $$;
)sql";

// Changes a role's password (hashed on this side); the values come as in
// AddRoleSql.
constexpr const char *SetPasswordSql = R"sql(
DO $$
BEGIN
  EXECUTE format('ALTER ROLE %I PASSWORD %L', current_setting('addresspelgar.role'),
                 current_setting('addresspelgar.password'));
END $$;
)sql";
// Dropping a role takes its rights and its settings in every database with
// it; a role that owns something in a database refuses, and so the removal.
constexpr const char *DropRoleSql = R"sql(
DO $$
BEGIN
  IF EXISTS (SELECT 1 FROM pg_roles WHERE rolname = current_setting('addresspelgar.role')) THEN
    EXECUTE format('DROP ROLE %I', current_setting('addresspelgar.role'));
  END IF;
END $$;
)sql";
constexpr const char *CreateAccountSql = "SELECT id FROM addresspelgar.create_account($1)";
// A NULL argument leaves the column as it is.
constexpr const char *UpdatePersonSql =
    "UPDATE addresspelgar.person SET name = coalesce($2, name), first_name = coalesce($3, first_name), "
    "last_name = coalesce($4, last_name), email = coalesce($5, email) WHERE role = $1 "
    "RETURNING name, first_name, last_name, email";
constexpr const char *UpdateAccountSql =
    "UPDATE addresspelgar.account SET name = $2, first_name = $3, last_name = $4, email = $5 WHERE user_id = $1 "
    "RETURNING id";
// The person's entry of the system address book: its name and its fields,
// whose values follow the system book's field definitions in order (as
// create_account makes them).
constexpr const char *UpdateDirectoryEntrySql =
    "UPDATE addresspelgar.entry SET display_name = $2 WHERE account_id = $1";
constexpr const char *UpdateDirectoryFieldsSql =
    "UPDATE addresspelgar.field f SET value = (ARRAY[$2::bytea, $3::bytea, convert_to($4, 'UTF8'), $5::bytea])[d.i] "
    "FROM addresspelgar.entry e, "
    "(SELECT name, row_number() OVER (ORDER BY id) AS i FROM addresspelgar.definition "
    " WHERE book_id = (SELECT id FROM addresspelgar.book WHERE kind = 2 AND account_id IS NULL)) AS d "
    "WHERE e.account_id = $1 AND f.entry_id = e.id AND f.name = d.name";
constexpr const char *LockPersonSql = "SELECT 1 FROM addresspelgar.person WHERE role = $1 FOR UPDATE";
constexpr const char *CountBooksSql = "SELECT count(*) FROM addresspelgar.book b "
                                     "JOIN addresspelgar.account a ON a.id = b.account_id WHERE a.user_id = $1";
constexpr const char *DeleteAccountSql = "DELETE FROM addresspelgar.account WHERE user_id = $1";
constexpr const char *DeletePersonSql = "DELETE FROM addresspelgar.person WHERE role = $1";
constexpr const char *DeleteCommandEndSql = "DELETE FROM addresspelgar.command_end WHERE role = $1";
// The versions of the books the account took with it.
constexpr const char *DeleteGoneVersionsSql =
    "DELETE FROM addresspelgar.book_version v WHERE NOT EXISTS (SELECT 1 FROM addresspelgar.book b WHERE b.id = v.book_id)";
constexpr const char *PeopleSql =
    "SELECT p.role, p.name, p.email, p.logged_in, "
    "(SELECT count(*) FROM addresspelgar.book b JOIN addresspelgar.account a ON a.id = b.account_id "
    " WHERE a.user_id = p.role) FROM addresspelgar.person p ORDER BY p.role";

constexpr const char *VersionSql =
    "SELECT version FROM addresspelgar.store_version WHERE to_regclass('addresspelgar.store_version') IS NOT NULL";
constexpr const char *HasSchemaSql = "SELECT to_regclass('addresspelgar.store_version') IS NOT NULL";
constexpr const char *MigrationLockSql = "SELECT pg_advisory_xact_lock(hashtext('addresspelgar migration'))";
constexpr const char *SetVersionSql = "UPDATE addresspelgar.store_version SET version = $1";
// The system address book defines the fields of the directory entries.
constexpr const char *InsertSystemDefinitionSql =
    "INSERT INTO addresspelgar.definition(book_id, owner_id, name, type) "
    "SELECT id, NULL, $1, 1 FROM addresspelgar.book WHERE kind = 2 AND account_id IS NULL";
constexpr const char *SearchPathSql = "SET search_path = addresspelgar";
constexpr const char *SystemBookSql = "SELECT id FROM book WHERE kind = 2 AND account_id IS NULL";
constexpr const char *SetRoleSettingSql = "SELECT set_config('addresspelgar.role', $1, true), "
                                          "set_config('addresspelgar.password', $2, true)";
constexpr const char *RoleExistsSql = "SELECT 1 FROM pg_roles WHERE rolname = $1";
// Why an existing role cannot be a person's, as reasons one a column: the
// administrator's own, the people's group role, a superuser, one that
// administers the store, one that cannot log in, one other roles belong to.
constexpr const char *RoleKindSql =
    "SELECT r.rolname = session_user, r.rolname = 'addresspelgar_user', r.rolsuper, "
    "pg_has_role(r.oid, n.nspowner, 'MEMBER'), NOT r.rolcanlogin, "
    "EXISTS (SELECT 1 FROM pg_auth_members m WHERE m.roleid = r.oid) "
    "FROM pg_roles r, pg_namespace n WHERE r.rolname = $1 AND n.nspname = 'addresspelgar'";
constexpr const char *StoredPersonSql = "SELECT name, email FROM addresspelgar.person WHERE role = $1";
constexpr const char *InsertPersonSql =
    "INSERT INTO addresspelgar.person(role, name, first_name, last_name, email) VALUES ($1, $2, $3, $4, $5) "
    "ON CONFLICT (role) DO NOTHING RETURNING role";
constexpr const char *AdministersSql =
    "SELECT r.rolsuper OR pg_has_role(session_user, n.nspowner, 'MEMBER') "
    "FROM pg_roles r, pg_namespace n WHERE r.rolname = session_user AND n.nspname = 'addresspelgar'";

std::int32_t readVersion(Connection &connection)
{
    Result has = connection.exec(HasSchemaSql);
    if (has.rows() == 0 || has.integer(0, 0) == 0)
        return 0;
    Result version = connection.exec(VersionSql);
    return version.rows() ? static_cast<std::int32_t>(version.integer(0, 0)) : 0;
}

std::string newer(std::int32_t version)
{
    return "it has store version " + std::to_string(version) + "; this server reads version " +
           std::to_string(PostgresSchema::Version);
}

} // namespace

std::int32_t PostgresSchema::version(Connection &connection)
{
    return readVersion(connection);
}

std::int64_t PostgresSchema::open(Connection &connection)
{
    const std::int32_t found = readVersion(connection);
    if (found == 0)
        throw store::StoreError("the database holds no address book store (an administrator creates it with "
                                "addresspelgar-store --store URI --migrate)");
    if (found > Version)
        throw store::StoreError(newer(found));
    if (found < Version)
        throw store::StoreError("it has store version " + std::to_string(found) +
                                "; an administrator upgrades it with addresspelgar-store --store URI --migrate");
    connection.exec(SearchPathSql);
    Result system = connection.exec(SystemBookSql);
    if (system.rows() == 0)
        throw store::StoreError("it is damaged (the system address book is missing)");
    return system.integer(0, 0);
}

std::int32_t PostgresSchema::migrate(Connection &connection)
{
    Transaction transaction(connection);
    connection.exec(MigrationLockSql);
    const std::int32_t found = readVersion(connection);
    if (found > Version)
        throw store::StoreError("Cannot upgrade the address book store: " + newer(found) +
                                "; use a newer addresspelgar-store");
    for (std::int32_t step = found; step < Version; ++step)
        connection.script(Migrations[step]);
    if (found == 0) {
        for (const char *name : store::texts::DirectoryFields)
            connection.exec(InsertSystemDefinitionSql, Params().bytes(name));
    }
    connection.exec(SetVersionSql, Params().int32(Version));
    transaction.commit();
    return found;
}

PostgresSchema::PersonSetUp PostgresSchema::addPerson(Connection &connection, const store::UserIdentity &identity,
                                                      const std::optional<std::string> &password)
{
    if (identity.userId.empty() || identity.userId.find('\0') != std::string::npos)
        throw store::StoreError("Cannot add the person: the role name is empty or holds a NUL byte");
    // PostgreSQL would cut a longer name short, and so set up another role.
    if (identity.userId.size() > MaxRoleNameBytes)
        throw store::StoreError("Cannot add the person: the role name is " + std::to_string(identity.userId.size()) +
                                " bytes long; PostgreSQL takes at most " + std::to_string(MaxRoleNameBytes));
    std::string hashed;
    if (password) {
        // Only the hash goes to the server, and so into its logs.
        std::unique_ptr<char, void (*)(void *)> hash(
            connection.encryptPassword(*password, identity.userId), PQfreemem);
        if (!hash)
            throw store::StoreError("Cannot add the person: the password cannot be hashed");
        hashed = hash.get();
    }
    Transaction transaction(connection);
    const std::string role = store::texts::inQuotes(identity.userId);
    if (identity.userId == UserRole)
        throw store::StoreError("Cannot add the person: " + role +
                                " is the store's group role, which every person belongs to, not a person's own");
    if (const Result kind = connection.exec(RoleKindSql, Params().text(identity.userId)); kind.rows() > 0) {
        static constexpr const char *Reasons[] = {
            "is your own role, the store's administrator's, and an administrator is not one of its people",
            "is the store's group role, which every person belongs to",
            "is a superuser",
            "administers the store",
            "cannot log in (a group role)",
            "has other roles as members (a group role)",
        };
        for (int column = 0; column < 6; ++column)
            if (kind.integer(0, column) != 0)
                throw store::StoreError("Cannot add the person: the role " + role + " " + Reasons[column] +
                                        "; a person logs in as a role of their own");
    }
    // A person the store has already: set up again only as they are.
    if (const Result stored = connection.exec(StoredPersonSql, Params().text(identity.userId)); stored.rows() > 0) {
        if ((!identity.name.empty() && identity.name != stored.bytes(0, 0)) ||
            (!identity.email.empty() && identity.email != stored.bytes(0, 1)))
            throw store::StoreError("Cannot add the person: the store has " + role + " already, as " +
                                    store::texts::inQuotes(stored.bytes(0, 0)) + " <" + stored.bytes(0, 1) +
                                    ">; addresspelgar-store --set-person " + identity.userId +
                                    " --name NAME --email E-MAIL changes them");
    } else if (identity.name.empty() || identity.email.empty()) {
        throw store::StoreError("Cannot add the person: " + role +
                                " is new to the store, so --add-person needs their --name and --email");
    }
    const bool roleExisted = connection.exec(RoleExistsSql, Params().text(identity.userId)).rows() > 0;
    connection.exec(SetRoleSettingSql, Params().text(identity.userId).text(hashed));
    connection.script(AddRoleSql);
    const Result added = connection.exec(InsertPersonSql, Params()
                                                              .text(identity.userId)
                                                              .bytes(identity.name)
                                                              .bytes(identity.firstName)
                                                              .bytes(identity.lastName)
                                                              .bytes(identity.email));
    // In the system address book at once, not only from the first login.
    connection.exec(CreateAccountSql, Params().text(identity.userId));
    transaction.commit();
    return PersonSetUp{added.rows() == 1, !roleExisted};
}

namespace {

std::string hashedPassword(Connection &connection, const std::string &password, const std::string &role,
                           const char *action)
{
    // Only the hash goes to the server, and so into its logs.
    std::unique_ptr<char, void (*)(void *)> hash(connection.encryptPassword(password, role), PQfreemem);
    if (!hash)
        throw store::StoreError(std::string("Cannot ") + action + ": the password cannot be hashed");
    return hash.get();
}

std::string noSuchPerson(const char *action, const std::string &role)
{
    return std::string("Cannot ") + action + ": " + store::texts::inQuotes(role) +
           " is not a person of this store (addresspelgar-store --list-people shows who is)";
}

} // namespace

void PostgresSchema::setPerson(Connection &connection, const std::string &role, const PersonChange &change)
{
    const char *action = "change the person";
    std::string hashed;
    if (change.password)
        hashed = hashedPassword(connection, *change.password, role, action);
    Transaction transaction(connection);
    const auto optional = [](Params &params, const std::optional<std::string> &value) -> Params & {
        return value ? params.bytes(*value) : params.null();
    };
    Params params;
    params.text(role);
    optional(params, change.name);
    optional(params, change.firstName);
    optional(params, change.lastName);
    optional(params, change.email);
    const Result person = connection.exec(UpdatePersonSql, params);
    if (person.rows() == 0)
        throw store::StoreError(noSuchPerson(action, role));
    const std::string name = person.bytes(0, 0), first = person.bytes(0, 1), last = person.bytes(0, 2),
                      email = person.bytes(0, 3);
    const Result account =
        connection.exec(UpdateAccountSql, Params().text(role).bytes(name).bytes(first).bytes(last).bytes(email));
    if (account.rows() > 0) {
        const std::int64_t accountId = account.integer(0, 0);
        connection.exec(UpdateDirectoryEntrySql, Params().int64(accountId).bytes(name));
        connection.exec(UpdateDirectoryFieldsSql,
                        Params().int64(accountId).bytes(last).bytes(first).text(role).bytes(email));
    }
    if (change.password) {
        connection.exec(SetRoleSettingSql, Params().text(role).text(hashed));
        connection.script(SetPasswordSql);
    }
    transaction.commit();
}

std::int64_t PostgresSchema::removePerson(Connection &connection, const std::string &role)
{
    Transaction transaction(connection);
    if (connection.exec(LockPersonSql, Params().text(role)).rows() == 0)
        throw store::StoreError(noSuchPerson("remove the person", role));
    // The account takes its books, their entries, fields and definitions,
    // and its entry of the system address book with it.
    const std::int64_t books = connection.exec(CountBooksSql, Params().text(role)).integer(0, 0);
    connection.exec(DeleteAccountSql, Params().text(role));
    connection.exec(DeletePersonSql, Params().text(role));
    connection.exec(DeleteCommandEndSql, Params().text(role));
    connection.exec(DeleteGoneVersionsSql);
    connection.exec(SetRoleSettingSql, Params().text(role).text(""));
    connection.script(DropRoleSql);
    transaction.commit();
    return books;
}

std::vector<PostgresSchema::Person> PostgresSchema::people(Connection &connection)
{
    const Result rows = connection.exec(PeopleSql);
    std::vector<Person> result;
    for (int row = 0; row < rows.rows(); ++row)
        result.push_back(Person{rows.bytes(row, 0), rows.bytes(row, 1), rows.bytes(row, 2),
                                rows.integer(row, 3) != 0, rows.integer(row, 4)});
    return result;
}

bool PostgresSchema::administers(Connection &connection)
{
    Result result = connection.exec(AdministersSql);
    return result.rows() > 0 && result.integer(0, 0) != 0;
}

} // namespace collab::backend
