// SPDX-License-Identifier: GPL-3.0-or-later
// The import entry of dbcipher: the scripts' manager of encrypted SQLite
// databases (dbcipher_manager on gtd.db.sqlite's sqlite_manager), the old
// character scrambler `o`, and the sqlite3-shaped connection over SQLCipher
// that the manager opens.
#include "pymodules/zrnxmlsoap/pymodulecalls.h"

#include "pymodules/dbcipher/dbcipher.h"

#include <pybind11/eval.h>

namespace py = pybind11;
using pymodulecalls::String;
using pymodulecalls::Text;

namespace {

// The holder is allocated once and not deleted, so no static destructor drops a Python reference
// after the interpreter has ended. It is empty until the module's import fills it.
py::object &DbcipherDatabaseError()
{
    static py::object *type = new py::object;
    return *type;
}

py::object &DbcipherProgrammingError()
{
    static py::object *type = new py::object;
    return *type;
}

// Turns a script's parameter into one of the variant types that TCipherCursor::Execute binds; None
// becomes an invalid variant and is bound as NULL.
QVariant DbcipherValue(const py::handle &v)
{
    if (v.is_none())
        return QVariant();
    // True is stored as 1 and False as 0. An integer that does not fit in 64 bits makes the cast
    // throw.
    if (py::isinstance<py::bool_>(v) || py::isinstance<py::int_>(v))
        return QVariant(qlonglong(v.cast<long long>()));
    if (py::isinstance<py::float_>(v))
        return QVariant(v.cast<double>());
    if (py::isinstance<py::str>(v))
        return QVariant(String(py::reinterpret_borrow<py::str>(v)));
    if (py::isinstance<py::bytes>(v) || py::isinstance<py::bytearray>(v) ||
        py::isinstance<py::memoryview>(v)) {
        // Python's own bytes() copies the content of a bytearray or memoryview, so the value no
        // longer depends on the caller's buffer.
        const std::string b = py::bytes(py::module_::import("builtins").attr("bytes")(v));
        return QVariant(QByteArray(b.data(), qsizetype(b.size())));
    }
    // error_already_set picks up the pending Python error, so the error must be set before the
    // throw.
    PyErr_SetString(DbcipherProgrammingError().ptr(), "Error binding parameter - probably unsupported type.");
    throw py::error_already_set();
}

// Covers the four value types FetchOne produces; its invalid variant for NULL ends in the default
// branch as None.
py::object DbcipherObject(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::LongLong:
        return py::int_(v.toLongLong());
    case QMetaType::Double:
        return py::float_(v.toDouble());
    case QMetaType::QString:
        return Text(v.toString());
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return py::bytes(b.constData(), size_t(b.size()));
    }
    default:
        return py::none();
    }
}

struct TDbcipherCursor
{
    // The native cursor sits behind a pointer because the connection tracks it by address: this
    // struct can be moved into its Python object while the cursor stays in place.
    std::shared_ptr<dbcipher::TCipherConnection> connection;
    std::unique_ptr<dbcipher::TCipherCursor> cursor;
};

// Python text run at the end of the import with the module's dictionary as globals, where
// connect() finds _Connection, DatabaseError and _key_statement. connect() lets the base class
// connect first, then closes that plain connection and opens the same path through _Connection. If
// altcmd is set and succeeds, the stored key is not used; if it raises DatabaseError, a warning is
// logged and the key statement runs. o() XORs each element with the mask, starting over after
// lmask elements, which is why a second pass restores the input.
const char *const dbcipherTopLevel = R"PY(
from gtd.db.sqlite import sqlite_manager
import sys
import logging as _logging

import zrndbmanager as _zrndbmanager

# The key text of the scrambler `o`. It protects nothing: it is kept only to
# read back data that earlier versions scrambled with it. Databases are
# protected by their own key ("dbcipher.key" of the database's settings).
mask = "decldesk: old scrambled data, not safe!"
nmask = []
for c in mask:
    nmask.append(ord(c))
lmask = len(mask)


def o(s):
    """Scrambles or unscrambles a byte string (applied twice it gives the string back)."""
    if isinstance(s, (bytes, bytearray)):
        return bytes(b ^ nmask[i % lmask] for i, b in enumerate(s))
    out = []
    for i, ch in enumerate(s):
        code = ord(ch) ^ nmask[i % lmask]
        if code > 255:
            raise ValueError("o() works on byte strings: character %r at %d" % (ch, i))
        out.append(chr(code))
    return "".join(out)


class dbcipher_manager(sqlite_manager):
    def connect(self, just_test=False, *args, **kwargs):
        super(dbcipher_manager, self).connect(just_test, *args, **kwargs)
        if self.conn:
            # Python's sqlite3 has no key: the same file through SQLCipher
            plain, self.conn = self.conn, None
            plain.close()
            self.conn = _Connection(self.path(), bool(self.readonly))
            c = self.conn.cursor()
            command = getattr(self, "altcmd", None)
            if command:
                try:
                    c.execute(command)
                    return None
                except DatabaseError as e:
                    _logging.getLogger("dbcipher").warning(
                        "dbcipher: the alternative command of %s failed (%s); the database's key is used",
                        self.dbname, e)
            stored = _zrndbmanager.get_config(self.dbname, "dbcipher.key", "") or ""
            c.execute(_key_statement(self.dbname, str(stored)))
        return None
)PY";

} // namespace

// The exception classes are made first, because the translator and the value conversion use them.
// The Python text runs last, and an exception in it, such as a failed import of gtd.db.sqlite,
// makes the import of this module fail too.
PYBIND11_MODULE(dbcipher, m)
{
    m.doc() = "\n    Работа с зашифрованными данными в sqlite\n";
    // PyErr_NewException returns a new reference, which the holder takes over; the module
    // attribute adds its own.
    DbcipherDatabaseError() = py::reinterpret_steal<py::object>(
        PyErr_NewException("dbcipher.DatabaseError", PyExc_Exception, nullptr));
    // Derived from DatabaseError, so a script that catches DatabaseError also catches wrong uses
    // of a closed cursor or connection.
    DbcipherProgrammingError() = py::reinterpret_steal<py::object>(
        PyErr_NewException("dbcipher.ProgrammingError", DbcipherDatabaseError().ptr(), nullptr));
    m.attr("DatabaseError") = DbcipherDatabaseError();
    m.attr("ProgrammingError") = DbcipherProgrammingError();
    // pybind11 takes a plain function here, so the lambda captures nothing and reaches the classes
    // through the two accessors. An exception of another type leaves the lambda and goes on to the
    // next translator.
    py::register_exception_translator([](std::exception_ptr error) {
        try {
            if (error)
                std::rethrow_exception(error);
        } catch (const dbcipher::ECipherError &e) {
            PyErr_SetString(
                e.Programming() ? DbcipherProgrammingError().ptr() : DbcipherDatabaseError().ptr(), e.what());
        } catch (const EZRNError &e) {
            // the library that cannot be loaded, and the like
            PyErr_SetString(DbcipherDatabaseError().ptr(), e.what());
        }
    });

    py::class_<TDbcipherCursor>(m, "Cursor")
        .def(
            "execute",
            [](py::object self, const py::str &sql, const py::object &params) {
                auto &c = self.cast<TDbcipherCursor &>();
                QVariant values;
                // A dict binds by name: {"id": 5} supplies the marker :id. None leaves the variant
                // invalid, which counts as no values.
                if (py::isinstance<py::dict>(params)) {
                    QVariantMap named;
                    for (const auto &[k, v] : params.cast<py::dict>())
                        named.insert(String(py::str(k)), DbcipherValue(v));
                    values = named;
                } else if (!params.is_none()) {
                    QVariantList list;
                    // Accepts whatever Python can iterate, one value per element. A string is
                    // taken apart too: "ab" supplies the two values "a" and "b".
                    for (const py::handle &v : params)
                        list.append(DbcipherValue(v));
                    values = list;
                }
                c.cursor->Execute(String(sql), values);
                // Returning the same Python object lets a script chain calls, as in
                // execute(sql).fetchone().
                return self;
            },
            py::arg("sql"), py::arg("parameters") = py::tuple())
        .def("fetchone",
             [](TDbcipherCursor &c) -> py::object {
                 const std::optional<QVariantList> row = c.cursor->FetchOne();
                 // None marks the end of the rows. A row holding a single NULL is the tuple
                 // (None,), so the two cannot be confused.
                 if (!row)
                     return py::none();
                 py::tuple t(row->size());
                 for (qsizetype i = 0; i < row->size(); ++i)
                     t[size_t(i)] = DbcipherObject(row->at(i));
                 return t;
             })
        .def("fetchall",
             [](py::object self) {
                 // Goes through the Python attribute, so a subclass that overrides fetchone is
                 // respected. Rows fetched earlier are not repeated.
                 py::list rows;
                 for (py::object row = self.attr("fetchone")(); !row.is_none(); row = self.attr("fetchone")())
                     rows.append(row);
                 return rows;
             })
        .def(
            "fetchmany",
            [](py::object self, int size) {
                py::list rows;
                // Stops early when the rows run out; a size of zero or less gives an empty list.
                for (int i = 0; i < size; ++i) {
                    py::object row = self.attr("fetchone")();
                    if (row.is_none())
                        break;
                    rows.append(row);
                }
                return rows;
            },
            py::arg("size") = 1)
        .def_property_readonly("description",
                               [](const TDbcipherCursor &c) -> py::object {
                                   const QStringList names = c.cursor->Columns();
                                   if (names.isEmpty())
                                       return py::none();
                                   // Python's database interface expects seven items per column;
                                   // the name is filled in and the other six are None. The names
                                   // are known right after execute, before a row is fetched.
                                   py::tuple d(names.size());
                                   for (qsizetype i = 0; i < names.size(); ++i)
                                       d[size_t(i)] =
                                           py::make_tuple(Text(names.at(i)), py::none(), py::none(),
                                                          py::none(), py::none(), py::none(), py::none());
                                   return d;
                               })
        .def_property_readonly("rowcount", [](const TDbcipherCursor &c) { return c.cursor->RowCount(); })
        .def("close", [](TDbcipherCursor &c) { c.cursor->Close(); })
        .def("__iter__", [](py::object self) { return self; })
        .def("__next__", [](py::object self) {
            py::object row = self.attr("fetchone")();
            // The cursor is its own iterator, so a for loop continues after rows already fetched
            // and uses them up.
            if (row.is_none())
                throw py::stop_iteration();
            return row;
        });

    // Held by shared_ptr because each cursor shares ownership: the connection lives on while a
    // cursor exists, even if the script has dropped it. An explicit close() still closes those
    // cursors.
    py::class_<dbcipher::TCipherConnection, std::shared_ptr<dbcipher::TCipherConnection>>(m, "_Connection")
        .def(py::init([](const py::str &path, bool readOnly) {
                 return std::make_shared<dbcipher::TCipherConnection>(String(path), readOnly);
             }),
             py::arg("path"), py::arg("readonly") = false)
        .def("cursor",
             [](const std::shared_ptr<dbcipher::TCipherConnection> &conn) {
                 TDbcipherCursor c;
                 c.connection = conn;
                 // Raises ProgrammingError when the connection is already closed.
                 c.cursor = std::make_unique<dbcipher::TCipherCursor>(conn);
                 return c;
             })
        .def(
            "execute",
            [](py::object self, const py::object &sql, const py::object &params) {
                // Each call makes a new cursor and returns it, since the cursor's execute answers
                // itself; the rows are read from that result.
                py::object cursor = self.attr("cursor")();
                return cursor.attr("execute")(sql, params);
            },
            py::arg("sql"), py::arg("parameters") = py::tuple())
        .def("commit", &dbcipher::TCipherConnection::Commit)
        .def("rollback", &dbcipher::TCipherConnection::Rollback)
        .def("close", &dbcipher::TCipherConnection::Close);

    m.def(
        "_key_statement",
        [](const py::str &database, const py::str &stored) {
            return Text(dbcipher::KeyStatement(String(database), String(stored)));
        },
        "The key statement of the database from its stored key.");

    // the module's own top level, in its own namespace
    py::exec(dbcipherTopLevel, m.attr("__dict__"));
}
