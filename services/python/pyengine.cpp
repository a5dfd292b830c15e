// SPDX-License-Identifier: GPL-3.0-or-later
// The interpreter's side of the bridge (pyengine_p.h): every call of
// Python's API the host makes. Its own library, loaded with the interpreter.
// pybind11 first: Python's headers must precede the standard and Qt headers.
#include <pybind11/embed.h>
#include <pybind11/pybind11.h>

#include <datetime.h>

#include "services/python/pyengine_p.h"

#include "framework/dialogs/zrn_dialogs.h"

#include <QtCore/QDate>
#include <QtCore/QDateTime>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>
#include <QtCore/QTime>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace py = pybind11;

namespace {

TPyHostState &pyHost()
{
    return PyHostState();
}

// Attribute names as interned str objects, made once per name: looking a
// member up by an interned name hits the type's method cache, a fresh str of
// the same text never does. The names belong to the interpreter that made
// them: a capsule in the interpreter's dict drops them when finalisation
// clears that dict, and an exit routine of the interpreter forgets them in
// case the dict outlived it, so an interpreter started again in the same
// process makes its own. Used under the GIL only.
struct TPyNameKey
{
    QString text; // an own copy: a caller's literal may go with its library
    friend bool operator==(const TPyNameKey &a, const TPyNameKey &b) noexcept { return a.text == b.text; }
    // FNV-1a over the UTF-16 units: for a name of a few letters the seeded
    // string hash costs more than the rest of the lookup.
    friend size_t qHash(const TPyNameKey &key, size_t seed) noexcept
    {
        size_t h = 0xcbf29ce484222325ULL ^ seed;
        for (const QChar c : key.text)
            h = (h ^ c.unicode()) * 0x100000001b3ULL;
        return h;
    }
};

// The last name asked at a place of the text's storage: callers pass the
// same literal again and again, so a match of address, length and letters
// spares the hash. The letters are compared: the storage may have been
// reused for another text. Slots go in pairs, the newer name first, so that
// two names a loop asks in turn that fall on the same pair both stay.
struct TPyNameSlot
{
    static constexpr qsizetype maxSize = 36; // longer names go to the table alone
    const QChar *data = nullptr;
    qsizetype size = -1;
    PyObject *name = nullptr; // borrowed from the table
    char16_t text[maxSize];   // the letters, beside the rest: no other memory is read

    bool matches(const QChar *other, qsizetype otherSize) const noexcept
    {
        return other == data && otherSize == size &&
               std::memcmp(text, other, size_t(size) * sizeof(char16_t)) == 0;
    }
};

struct TPyNames
{
    QHash<TPyNameKey, PyObject *> names;     // new references
    static constexpr size_t slotCount = 256; // a power of two
    TPyNameSlot slots[slotCount];
    PyInterpreterState *owner = nullptr;
    quint64 generation = 1; // a new one at each clear: the names kept by TPyName are gone
    bool closing = false;   // the dict is going: no new names cached until the exit routine
    bool exitHook = false;  // the exit routine is registered with the running interpreter

    void clear()
    {
        names.clear();
        for (TPyNameSlot &slot : slots)
            slot = TPyNameSlot();
        owner = nullptr;
        ++generation;
    }
};

constexpr qsizetype maxCachedNames = 4096; // names built from data are not kept beyond this

TPyNames s_pyNames;

// The capsule's end: the interpreter is still alive, the names are dropped.
void dropPyNames(PyObject *)
{
    TPyNames &c = s_pyNames;
    const QHash<TPyNameKey, PyObject *> names = c.names;
    c.clear();
    c.closing = true;
    for (PyObject *name : names)
        Py_DECREF(name);
}

// Run at the very end of the interpreter's finalisation: nothing of it may be touched.
void forgetPyNames()
{
    TPyNames &c = s_pyNames;
    c.clear();
    c.closing = false;
    c.exitHook = false;
}

void attachPyNames(PyInterpreterState *interp)
{
    TPyNames &c = s_pyNames;
    if (c.closing)
        return;
    if (!c.exitHook) {
        if (Py_AtExit(&forgetPyNames) != 0)
            return;
        c.exitHook = true;
    }
    PyObject *dict = PyInterpreterState_GetDict(interp); // borrowed
    if (!dict)
        return;
    PyObject *capsule = PyCapsule_New(&c, "decldesk.names", &dropPyNames);
    if (!capsule) {
        PyErr_Clear();
        return;
    }
    const int rc = PyDict_SetItemString(dict, "decldesk.names", capsule);
    Py_DECREF(capsule);
    if (rc != 0) {
        PyErr_Clear();
        return;
    }
    c.owner = interp;
}

// The name looked up in the table, kept in the pair of slots (when there is
// one) and made when it is missing; pyName's path when no slot holds it.
[[gnu::noinline]] PyObject *pyNameLookup(const QString &name, PyInterpreterState *interp, TPyNameSlot *pair)
{
    TPyNames &c = s_pyNames;
    if (pair) {
        const auto it = c.names.constFind(TPyNameKey{name});
        if (it != c.names.cend()) {
            const qsizetype size = name.size();
            if (size <= TPyNameSlot::maxSize) {
                pair[1] = pair[0];
                TPyNameSlot &slot = pair[0];
                slot.data = name.constData();
                slot.size = size;
                slot.name = *it;
                std::memcpy(slot.text, slot.data, size_t(size) * sizeof(char16_t));
            }
            Py_INCREF(*it);
            return *it;
        }
    }
    PyObject *s = PyUnicode_FromString(name.toUtf8().constData());
    if (!s)
        return nullptr;
    if (!c.owner)
        attachPyNames(interp);
    if (c.owner == interp && c.names.size() < maxCachedNames) {
        PyUnicode_InternInPlace(&s);
        Py_INCREF(s);
        c.names.insert(TPyNameKey{QString(name.constData(), name.size())}, s);
    }
    return s;
}

// A new reference to the str of an attribute name; nullptr with the Python
// error set when it cannot be made. The text up to a NUL, as the C string
// forms of the attribute calls read it.
PyObject *pyName(const QString &name)
{
    TPyNames &c = s_pyNames;
    PyInterpreterState *interp = PyInterpreterState_Get();
    if (c.owner != interp)
        return pyNameLookup(name, interp, nullptr);
    const QChar *data = name.constData();
    const qsizetype size = name.size();
    TPyNameSlot *pair = c.slots + 2 * (((reinterpret_cast<quintptr>(data) >> 4) ^ size_t(size)) &
                                       (TPyNames::slotCount / 2 - 1));
    for (const TPyNameSlot *slot : {pair, pair + 1}) {
        if (slot->matches(data, size)) {
            Py_INCREF(slot->name);
            return slot->name;
        }
    }
    return pyNameLookup(name, interp, pair);
}

// Every entry point takes the GIL for its duration (the main thread released
// it after start). A thread whose own state is the current one holds it
// already (inside a batch, or called from a script): PyGILState_Ensure would
// only count it, so that test, the one Ensure makes, is all that is done.
// This thread's own state while a TPyCallBatch of it holds the GIL (kept
// alive by that batch's PyGILState_Ensure), so that a call inside the batch
// need not ask for it.
thread_local PyThreadState *t_batchState = nullptr;

class TGil
{
public:
    TGil()
    {
        PyThreadState *own = t_batchState ? t_batchState : PyGILState_GetThisThreadState();
        if (!own || own != _PyThreadState_UncheckedGet()) {
            m_state = PyGILState_Ensure();
            m_taken = true;
        }
    }
    ~TGil()
    {
        if (m_taken)
            PyGILState_Release(m_state);
    }
    TGil(const TGil &) = delete;
    TGil &operator=(const TGil &) = delete;

private:
    PyGILState_STATE m_state = PyGILState_LOCKED;
    bool m_taken = false;
};

// The text of a str object; false (the error cleared) when it cannot be
// UTF-8 (lone surrogates). Latin-1 and surrogate-free UCS-2 strings are read
// as they are stored; the rest, and strings of the legacy form, through UTF-8.
bool unicodeText(PyObject *s, QString &text)
{
    const Py_ssize_t size = PyUnicode_GET_LENGTH(s);
    switch (PyUnicode_KIND(s)) {
    case PyUnicode_1BYTE_KIND:
        text = QString::fromLatin1(reinterpret_cast<const char *>(PyUnicode_1BYTE_DATA(s)), size);
        return true;
    case PyUnicode_2BYTE_KIND: {
        const Py_UCS2 *units = PyUnicode_2BYTE_DATA(s);
        bool surrogates = false;
        for (Py_ssize_t i = 0; i < size && !surrogates; ++i)
            surrogates = QChar::isSurrogate(units[i]);
        if (surrogates)
            break;
        text = QString(reinterpret_cast<const QChar *>(units), size);
        return true;
    }
    default:
        break;
    }
    Py_ssize_t length = 0;
    const char *utf8 = PyUnicode_AsUTF8AndSize(s, &length);
    if (!utf8) {
        PyErr_Clear();
        return false;
    }
    text = QString::fromUtf8(utf8, length);
    return true;
}

QString pyStr(PyObject *o)
{
    if (!o)
        return {};
    QString r;
    if (PyUnicode_CheckExact(o)) { // its str() is itself
        unicodeText(o, r);
        return r;
    }
    PyObject *s = PyObject_Str(o);
    if (!s) {
        PyErr_Clear();
        return {};
    }
    unicodeText(s, r); // empty when it cannot be UTF-8
    Py_DECREF(s);
    return r;
}

QString pyTypeName(PyObject *o)
{
    return o ? QString::fromUtf8(Py_TYPE(o)->tp_name) : QString();
}

// The current Python error as an EPythonError (the error is cleared).
EPythonError fetchPythonError()
{
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    PyErr_NormalizeException(&type, &value, &tb);
    QString typeName =
        type ? QString::fromUtf8(reinterpret_cast<PyTypeObject *>(type)->tp_name) : QStringLiteral("Error");
    const qsizetype dot = typeName.lastIndexOf(u'.');
    if (dot >= 0)
        typeName = typeName.mid(dot + 1);
    const QString text = pyStr(value);
    QString trace;
    QList<TPyTraceItem> items;
    if (PyObject *tbModule = PyImport_ImportModule("traceback")) {
        if (tb) {
            if (PyObject *frames = PyObject_CallMethod(tbModule, "extract_tb", "O", tb)) {
                for (Py_ssize_t i = 0, n = PySequence_Size(frames); i < n; ++i) {
                    PyObject *frame = PySequence_GetItem(frames, i);
                    PyObject *name = frame ? PyObject_GetAttrString(frame, "name") : nullptr;
                    PyObject *file = frame ? PyObject_GetAttrString(frame, "filename") : nullptr;
                    PyObject *line = frame ? PyObject_GetAttrString(frame, "lineno") : nullptr;
                    const long lineNo = line ? PyLong_AsLong(line) : 0;
                    items.append({pyStr(name), pyStr(file), static_cast<int>(lineNo)});
                    Py_XDECREF(line);
                    Py_XDECREF(file);
                    Py_XDECREF(name);
                    Py_XDECREF(frame);
                }
                Py_DECREF(frames);
            }
            PyErr_Clear();
        }
        PyObject *lines = PyObject_CallMethod(tbModule, "format_exception", "OOO", type ? type : Py_None,
                                              value ? value : Py_None, tb ? tb : Py_None);
        if (lines) {
            PyObject *empty = PyUnicode_FromString("");
            PyObject *joined = PyUnicode_Join(empty, lines);
            trace = pyStr(joined);
            Py_XDECREF(joined);
            Py_XDECREF(empty);
            Py_DECREF(lines);
        }
        Py_DECREF(tbModule);
    }
    PyErr_Clear();
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return EPythonError(typeName, text, trace, items);
}

[[noreturn]] void throwPythonError()
{
    throw fetchPythonError();
}

PyObject *checked(PyObject *newReference)
{
    if (!newReference)
        throwPythonError();
    return newReference;
}

PyObject *pyFromQString(const QString &s)
{
    // Text without surrogates is the str's code points as they stand; a pair
    // or a lone surrogate goes through UTF-8 (which joins the one and
    // replaces the other).
    const auto *units = reinterpret_cast<const char16_t *>(s.constData());
    const qsizetype size = s.size();
    bool surrogates = false;
    for (qsizetype i = 0; i < size && !surrogates; ++i)
        surrogates = QChar::isSurrogate(units[i]);
    if (!surrogates)
        return checked(PyUnicode_FromKindAndData(PyUnicode_2BYTE_KIND, units, size));
    const QByteArray utf8 = s.toUtf8();
    return checked(PyUnicode_FromStringAndSize(utf8.constData(), utf8.size()));
}

void ensureDateTimeApi()
{
    if (!PyDateTimeAPI) {
        PyDateTime_IMPORT;
        if (!PyDateTimeAPI)
            throwPythonError();
    }
}

// QVariant -> new reference.
PyObject *variantToPy(const QVariant &v)
{
    if (!v.isValid())
        Py_RETURN_NONE;
    const QMetaType type = v.metaType();
    if (type == QMetaType::fromType<TPyObject>()) {
        // the object held, not a copy of the holder (each copy takes the GIL)
        auto *p = static_cast<PyObject *>(static_cast<const TPyObject *>(v.constData())->handle());
        if (!p)
            p = Py_None;
        Py_INCREF(p);
        return p;
    }
    switch (type.id()) {
    case QMetaType::Bool:
        return PyBool_FromLong(*static_cast<const bool *>(v.constData()) ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Char:
    case QMetaType::SChar:
        return checked(PyLong_FromLongLong(v.toLongLong()));
    case QMetaType::UInt:
    case QMetaType::UShort:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UChar:
        return checked(PyLong_FromUnsignedLongLong(v.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return checked(PyFloat_FromDouble(v.toDouble()));
    case QMetaType::QString:
        return pyFromQString(*static_cast<const QString *>(v.constData()));
    case QMetaType::QByteArray: {
        const QByteArray b = v.toByteArray();
        return checked(PyBytes_FromStringAndSize(b.constData(), b.size()));
    }
    case QMetaType::QDate: {
        ensureDateTimeApi();
        const QDate d = v.toDate();
        if (!d.isValid())
            Py_RETURN_NONE;
        return checked(PyDate_FromDate(d.year(), d.month(), d.day()));
    }
    case QMetaType::QDateTime: {
        ensureDateTimeApi();
        const QDateTime dt = v.toDateTime();
        if (!dt.isValid())
            Py_RETURN_NONE;
        const QDate d = dt.date();
        const QTime t = dt.time();
        return checked(PyDateTime_FromDateAndTime(d.year(), d.month(), d.day(), t.hour(), t.minute(),
                                                  t.second(), t.msec() * 1000));
    }
    case QMetaType::QTime: {
        ensureDateTimeApi();
        const QTime t = v.toTime();
        if (!t.isValid())
            Py_RETURN_NONE;
        return checked(PyTime_FromTime(t.hour(), t.minute(), t.second(), t.msec() * 1000));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        const QVariantList list = v.toList();
        PyObject *r = checked(PyList_New(list.size()));
        for (qsizetype i = 0; i < list.size(); ++i) {
            PyObject *item = nullptr;
            try {
                item = variantToPy(list[i]);
            } catch (...) {
                Py_DECREF(r);
                throw;
            }
            PyList_SET_ITEM(r, i, item);
        }
        return r;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap map = v.toMap();
        PyObject *r = checked(PyDict_New());
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            PyObject *key = nullptr, *value = nullptr;
            try {
                key = pyFromQString(it.key());
                value = variantToPy(it.value());
            } catch (...) {
                Py_XDECREF(key);
                Py_DECREF(r);
                throw;
            }
            const int rc = PyDict_SetItem(r, key, value);
            Py_DECREF(key);
            Py_DECREF(value);
            if (rc != 0) {
                Py_DECREF(r);
                throwPythonError();
            }
        }
        return r;
    }
    default:
        return pyFromQString(v.toString());
    }
}

QVariant pyToVariant(PyObject *o)
{
    if (!o || o == Py_None)
        return {};
    if (PyBool_Check(o))
        return QVariant(o == Py_True);
    if (PyLong_Check(o)) {
        int overflow = 0;
        const long long value = PyLong_AsLongLongAndOverflow(o, &overflow);
        if (overflow != 0)
            return QVariant(pyStr(o));
        return QVariant(static_cast<qlonglong>(value));
    }
    if (PyFloat_Check(o))
        return QVariant(PyFloat_AsDouble(o));
    if (PyUnicode_Check(o)) {
        QString text;
        if (unicodeText(o, text))
            return QVariant(text);
        // lone surrogates cannot be UTF-8: keep what can be kept
        return QVariant(pyStr(o));
    }
    if (PyBytes_Check(o))
        return QVariant(QByteArray(PyBytes_AS_STRING(o), PyBytes_GET_SIZE(o)));
    if (PyByteArray_Check(o))
        return QVariant(QByteArray(PyByteArray_AS_STRING(o), PyByteArray_GET_SIZE(o)));
    ensureDateTimeApi();
    if (PyDateTime_Check(o)) {
        const QDate d(PyDateTime_GET_YEAR(o), PyDateTime_GET_MONTH(o), PyDateTime_GET_DAY(o));
        const QTime t(PyDateTime_DATE_GET_HOUR(o), PyDateTime_DATE_GET_MINUTE(o),
                      PyDateTime_DATE_GET_SECOND(o), PyDateTime_DATE_GET_MICROSECOND(o) / 1000);
        return QVariant(QDateTime(d, t));
    }
    if (PyDate_Check(o))
        return QVariant(QDate(PyDateTime_GET_YEAR(o), PyDateTime_GET_MONTH(o), PyDateTime_GET_DAY(o)));
    if (PyTime_Check(o))
        return QVariant(QTime(PyDateTime_TIME_GET_HOUR(o), PyDateTime_TIME_GET_MINUTE(o),
                              PyDateTime_TIME_GET_SECOND(o), PyDateTime_TIME_GET_MICROSECOND(o) / 1000));
    if (PyList_Check(o) || PyTuple_Check(o)) {
        QVariantList list;
        const Py_ssize_t n = PySequence_Size(o);
        list.reserve(n);
        for (Py_ssize_t i = 0; i < n; ++i)
            list.append(pyToVariant(PyList_Check(o) ? PyList_GET_ITEM(o, i) : PyTuple_GET_ITEM(o, i)));
        return QVariant(list);
    }
    if (PyDict_Check(o)) {
        QVariantMap map;
        PyObject *key = nullptr, *value = nullptr;
        Py_ssize_t pos = 0;
        while (PyDict_Next(o, &pos, &key, &value))
            map.insert(pyStr(key), pyToVariant(value));
        return QVariant(map);
    }
    return QVariant::fromValue(TPyObject::borrow(o));
}

// --- argument formats of host functions -----------------------------------

QString argumentTypeError(const QString &function, int index, const char *expected, PyObject *got)
{
    return QStringLiteral("%1() argument %2 must be %3, not %4")
        .arg(function)
        .arg(index)
        .arg(QString::fromLatin1(expected), pyTypeName(got));
}

[[noreturn]] void raiseTypeError(const QString &message)
{
    throw py::type_error(message.toStdString());
}

qlonglong parseIntegerArg(const QString &function, int index, PyObject *o)
{
    if (PyFloat_Check(o))
        raiseTypeError(QStringLiteral("%1() argument %2: integer argument expected, got float")
                           .arg(function)
                           .arg(index));
    PyObject *n = PyNumber_Index(o);
    if (!n) {
        PyErr_Clear();
        raiseTypeError(argumentTypeError(function, index, "int", o));
    }
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(n, &overflow);
    Py_DECREF(n);
    if (overflow != 0)
        throw py::value_error(
            QStringLiteral("%1() argument %2: integer out of range").arg(function).arg(index).toStdString());
    return v;
}

TPyArgs parseHostArgs(const TSystemEntry &e, const py::args &args, const py::kwargs &kwargs)
{
    if (!e.keywords && kwargs && PyDict_Size(kwargs.ptr()) > 0)
        raiseTypeError(QStringLiteral("%1() takes no keyword arguments").arg(e.name));
    QString letters;
    qsizetype required = -1;
    for (QChar c : e.format) {
        if (c == u'|')
            required = letters.size();
        else
            letters.append(c);
    }
    if (required < 0)
        required = letters.size();
    const qsizetype given = static_cast<qsizetype>(args.size());
    if (given < required || given > letters.size()) {
        const bool exact = required == letters.size();
        const qsizetype n = given < required ? required : letters.size();
        raiseTypeError(QStringLiteral("%1() takes %2 %3 argument%4 (%5 given)")
                           .arg(e.name, exact ? QStringLiteral("exactly")
                                              : (given < required ? QStringLiteral("at least")
                                                                  : QStringLiteral("at most")))
                           .arg(n)
                           .arg(n == 1 ? QString() : QStringLiteral("s"))
                           .arg(given));
    }
    TPyArgs parsed;
    for (qsizetype i = 0; i < given; ++i) {
        PyObject *o = args[static_cast<size_t>(i)].ptr();
        const int index = static_cast<int>(i + 1);
        switch (letters[i].toLatin1()) {
        case 's':
            if (!PyUnicode_Check(o))
                raiseTypeError(argumentTypeError(e.name, index, "str", o));
            parsed.m_values.append(pyToVariant(o));
            break;
        case 'i':
            parsed.m_values.append(parseIntegerArg(e.name, index, o));
            break;
        case 'b': {
            const qlonglong v = parseIntegerArg(e.name, index, o);
            if (v < 0 || v > 255)
                throw py::value_error(QStringLiteral("%1() argument %2: unsigned byte integer out of range")
                                          .arg(e.name)
                                          .arg(index)
                                          .toStdString());
            parsed.m_values.append(v);
            break;
        }
        case 'd': {
            if (!PyFloat_Check(o) && !PyLong_Check(o) && !PyNumber_Check(o))
                raiseTypeError(argumentTypeError(e.name, index, "real number", o));
            const double d = PyFloat_AsDouble(o);
            if (d == -1.0 && PyErr_Occurred()) {
                PyErr_Clear();
                raiseTypeError(argumentTypeError(e.name, index, "real number", o));
            }
            parsed.m_values.append(d);
            break;
        }
        default: // 'O' and anything else: the object itself
            parsed.m_values.append(QVariant::fromValue(TPyObject::borrow(o)));
            break;
        }
    }
    if (e.keywords && kwargs) {
        for (auto item : kwargs)
            parsed.m_keywords.insert(pyStr(item.first.ptr()), pyToVariant(item.second.ptr()));
    }
    return parsed;
}

// One call of a host function: its arguments checked against the format,
// host errors raised as Python exceptions.
py::object callHostEntry(const TSystemEntry &entry, const py::args &args, const py::kwargs &kwargs)
{
    const TPyArgs parsed = parseHostArgs(entry, args, kwargs);
    QVariant result;
    try {
        result = entry.function(parsed);
    } catch (const EPythonError &) {
        throw;
    } catch (const EPyTypeError &e) {
        throw py::type_error(e.message().toStdString());
    } catch (const EZRNError &e) {
        throw std::runtime_error(e.message().toStdString());
    }
    return py::reinterpret_steal<py::object>(variantToPy(result));
}

void defineSystemFunction(PyObject *module, const TSystemEntry &entry)
{
    py::module_ m = py::reinterpret_borrow<py::module_>(module);
    py::options options;
    options.disable_function_signatures();
    const QByteArray name = entry.name.toUtf8();
    const QByteArray doc = entry.doc.toUtf8();
    m.def(
        name.constData(),
        [entry](py::args args, py::kwargs kwargs) -> py::object {
            return callHostEntry(entry, args, kwargs);
        },
        doc.constData());
}

// The object behind decldesk.HostObject: its methods by name.
struct THostObject
{
    std::shared_ptr<const QHash<QString, TSystemEntry>> methods;
    std::shared_ptr<const QSet<QString>> attributes; // read as values, not called
};

// The object behind decldesk.Property.
struct THostProperty
{
    TPropertyGetter getter;
    TPropertySetter setter;
};

// Host errors reach the script as RuntimeError with their text.
template <typename Call> auto callHostRoutine(Call &&call)
{
    try {
        return call();
    } catch (const EPythonError &) {
        throw;
    } catch (const EZRNError &e) {
        throw std::runtime_error(e.message().toStdString());
    }
}

// The module of the host's object wrapper: its types, no functions.
void defineDecldeskModule()
{
    py::module_ m = py::reinterpret_borrow<py::module_>(PyImport_AddModule("decldesk"));
    py::options options;
    options.disable_function_signatures();
    py::class_<THostProperty>(m, "Property", "host property")
        .def(
            "get_prop",
            [](const THostProperty &p) -> py::object {
                if (!p.getter)
                    return py::none();
                const QVariant v = callHostRoutine([&] { return p.getter(); });
                return py::reinterpret_steal<py::object>(variantToPy(v));
            },
            "get_prop() -> value")
        .def(
            "set_prop",
            [](const THostProperty &p, py::object value) {
                if (p.setter)
                    callHostRoutine([&] { p.setter(TPyObject::borrow(value.ptr())); });
            },
            "set_prop(value) -> None");
    py::class_<THostObject>(m, "HostObject", "host object")
        .def("__getattr__",
             [](const THostObject &o, const std::string &name) -> py::object {
                 const auto it = o.methods->constFind(QString::fromStdString(name));
                 if (it == o.methods->constEnd())
                     throw py::attribute_error("'HostObject' object has no attribute '" + name + "'");
                 const TSystemEntry entry = *it;
                 if (o.attributes && o.attributes->contains(entry.name))
                     return callHostEntry(entry, py::args(), py::kwargs());
                 return py::cpp_function(
                     [entry](py::args args, py::kwargs kwargs) { return callHostEntry(entry, args, kwargs); },
                     py::name(name.c_str()));
             })
        .def("__dir__", [](const THostObject &o) {
            QStringList keys = o.methods->keys();
            keys.sort();
            py::list names;
            for (const QString &n : std::as_const(keys))
                names.append(py::str(n.toStdString()));
            return names;
        });
}

// A host module besides _system (borrowed: sys.modules keeps it).
PyObject *otherHostModule(const QString &name)
{
    PyObject *m = PyImport_AddModule(name.toUtf8().constData());
    if (!m)
        throwPythonError();
    return m;
}

// The finder of the host modules made at their first import, last on
// sys.meta_path: asked only for names no other finder knows. Under the GIL.
void installDeferredModuleFinder()
{
    TPyHostState &h = pyHost();
    if (h.deferredFinder || h.deferredModules.isEmpty())
        return;
    h.deferredFinder = true;
    py::dict scope;
    scope["__builtins__"] = py::module_::import("builtins");
    scope["_load"] = py::cpp_function([](const std::string &name) {
        const std::function<bool()> load = pyHost().deferredModules.take(QString::fromStdString(name));
        try {
            return load && load();
        } catch (const std::exception &e) {
            qWarning().noquote() << "the host module" << QString::fromStdString(name)
                                 << "could not be made:" << QString::fromUtf8(e.what());
            return false;
        }
    });
    // The text starts on its first line: pybind11 dedents a literal that
    // starts with a line break through textwrap, which imports re and a
    // dozen modules more (some 30 M instructions).
    py::exec(R"(import sys
class DeferredHostModules:
    def find_spec(self, name, path=None, target=None):
        if path is not None or not _load(name) or name not in sys.modules:
            return None
        from importlib.util import spec_from_loader
        return spec_from_loader(name, self)
    def create_module(self, spec):
        return sys.modules[spec.name]
    def exec_module(self, module):
        pass
sys.meta_path.append(DeferredHostModules())
)",
             scope);
}

PyObject *initSystemModule()
{
    static PyModuleDef def{};
    def.m_base = PyModuleDef_HEAD_INIT;
    def.m_name = "_system";
    def.m_size = -1;
    PyObject *module = PyModule_Create(&def);
    if (!module)
        return nullptr;
    try {
        for (const TSystemEntry &e : pyHost().entries)
            if (e.module == QLatin1String("_system"))
                defineSystemFunction(module, e);
    } catch (const py::error_already_set &e) {
        Py_DECREF(module);
        PyErr_SetString(PyExc_ImportError, e.what());
        return nullptr;
    }
    Py_INCREF(module);
    pyHost().systemModule = module;
    return module;
}

PyObject *mainDict()
{
    PyObject *main = PyImport_AddModule("__main__"); // borrowed
    if (!main)
        throwPythonError();
    return PyModule_GetDict(main); // borrowed
}

QString normalisedScript(const QString &text)
{
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(u'\r', u'\n');
    return t;
}

PyObject *runInMain(const QString &text, int mode)
{
    const QByteArray source = normalisedScript(text).toUtf8();
    PyObject *globals = mainDict();
    return checked(PyRun_String(source.constData(), mode, globals, globals));
}

} // namespace

// The private parts of the call arguments and kept names the engine reads.
struct TPyEngineAccess
{
    // A new reference to the argument's value (under the GIL); throws EPythonError.
    static PyObject *newReference(const TPyCallArg &arg);
    // object.name(*args) by a kept name, a new reference (under the GIL).
    static PyObject *callListed(PyObject *self, const TPyName &name, std::initializer_list<TPyCallArg> args);
};

namespace {

PyObject *obj(const TPyObject &object)
{
    return static_cast<PyObject *>(object.handle());
}

// --- TPyObject ----------------------------------------------------------------

bool engIsTrue(const TPyObject &self)
{
    TGil gil;
    const int r = PyObject_IsTrue(obj(self));
    if (r < 0)
        throwPythonError();
    return r == 1;
}

QString engStr(const TPyObject &self)
{
    if (obj(self) == Py_None)
        return {};
    TGil gil;
    return pyStr(obj(self));
}

QString engTypeName(const TPyObject &self)
{
    TGil gil;
    return pyTypeName(obj(self));
}

QVariant engToVariant(const TPyObject &self)
{
    TGil gil;
    return pyToVariant(obj(self));
}

bool engIsInstance(const TPyObject &self, const TPyObject &type)
{
    TGil gil;
    const int r = PyObject_IsInstance(obj(self), obj(type));
    if (r < 0)
        throwPythonError();
    return r == 1;
}

bool engIsCallable(const TPyObject &self)
{
    TGil gil;
    return PyCallable_Check(obj(self)) == 1;
}

bool engHasAttr(const TPyObject &self, const QString &name)
{
    TGil gil;
    PyObject *n = pyName(name);
    if (!n) {
        PyErr_Clear();
        return false;
    }
    const int r = PyObject_HasAttr(obj(self), n);
    Py_DECREF(n);
    return r == 1;
}

TPyObject engAttr(const TPyObject &self, const QString &name)
{
    TGil gil;
    PyObject *n = checked(pyName(name));
    PyObject *value = PyObject_GetAttr(obj(self), n);
    Py_DECREF(n);
    return TPyObject::adopt(checked(value));
}

void engSetAttr(const TPyObject &self, const QString &name, const QVariant &value)
{
    TGil gil;
    PyObject *v = variantToPy(value);
    PyObject *n = pyName(name);
    const int rc = n ? PyObject_SetAttr(obj(self), n, v) : -1;
    Py_XDECREF(n);
    Py_DECREF(v);
    if (rc != 0)
        throwPythonError();
}

// The positional arguments of one call converted to new references, in a
// vector with one slot before them: the callable's own object there
// (callMethod) or a slot the callee may borrow (PY_VECTORCALL_ARGUMENTS_OFFSET).
class TPyCallArgs
{
public:
    // convert(i): a new reference to the argument i, or it throws.
    template <typename Convert> TPyCallArgs(PyObject *self, qsizetype count, Convert convert) : m_count(count)
    {
        if (m_count + 1 > inlineSize) {
            m_heap = std::make_unique<PyObject *[]>(size_t(m_count + 1));
            m_items = m_heap.get();
        }
        m_items[0] = self;
        for (qsizetype i = 0; i < m_count; ++i) {
            try {
                m_items[i + 1] = convert(i);
            } catch (...) {
                m_count = i;
                throw;
            }
        }
    }
    TPyCallArgs(PyObject *self, const QVariantList &args)
        : TPyCallArgs(self, args.size(), [&](qsizetype i) { return variantToPy(args[i]); })
    {}
    ~TPyCallArgs()
    {
        for (qsizetype i = 1; i <= m_count; ++i)
            Py_DECREF(m_items[i]);
    }
    TPyCallArgs(const TPyCallArgs &) = delete;
    TPyCallArgs &operator=(const TPyCallArgs &) = delete;

    // The arguments alone, a slot before them free.
    PyObject *const *args() const { return m_items + 1; }
    size_t argsf() const { return size_t(m_count) | PY_VECTORCALL_ARGUMENTS_OFFSET; }
    // The object first, then the arguments.
    PyObject *const *withSelf() const { return m_items; }
    size_t withSelff() const { return size_t(m_count + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET; }

private:
    static constexpr qsizetype inlineSize = 8;
    qsizetype m_count;
    PyObject *m_inline[inlineSize];
    PyObject **m_items = m_inline;
    std::unique_ptr<PyObject *[]> m_heap;
};

TPyObject engCall(const TPyObject &self, const QVariantList &args)
{
    TGil gil;
    const TPyCallArgs vector(nullptr, args);
    return TPyObject::adopt(checked(PyObject_Vectorcall(obj(self), vector.args(), vector.argsf(), nullptr)));
}

TPyObject engCallKeywords(const TPyObject &self, const QVariantMap &keywords)
{
    TGil gil;
    PyObject *args = checked(PyTuple_New(0));
    PyObject *dict = nullptr;
    try {
        dict = variantToPy(keywords);
    } catch (...) {
        Py_DECREF(args);
        throw;
    }
    PyObject *result = PyObject_Call(obj(self), args, dict);
    Py_DECREF(args);
    Py_DECREF(dict);
    return TPyObject::adopt(checked(result));
}

// object.name(*args) under the caller's GIL: a plain method of the object's
// type is called with the object first, without a bound method made; any
// other member as getattr then call. n is a new reference to the name (or
// nullptr with the error set), dropped here. A new reference or a Python
// error raised.
template <typename Convert>
PyObject *callMethodWith(PyObject *object, PyObject *n, qsizetype count, Convert convert)
{
    checked(n);
    PyObject *result = nullptr;
    try {
        const TPyCallArgs vector(object, count, convert);
        result = PyObject_VectorcallMethod(n, vector.withSelf(), vector.withSelff(), nullptr);
    } catch (...) {
        Py_DECREF(n);
        throw;
    }
    Py_DECREF(n);
    return checked(result);
}

TPyObject engCallMethodList(const TPyObject &self, const QString &name, const QVariantList &args)
{
    // One GIL round for the lookup and the call: unload maps call per field.
    TGil gil;
    return TPyObject::adopt(callMethodWith(obj(self), pyName(name), args.size(),
                                           [&](qsizetype i) { return variantToPy(args[i]); }));
}

PyObject *callListed(PyObject *self, const QString &name, std::initializer_list<TPyCallArg> args)
{
    return callMethodWith(self, pyName(name), qsizetype(args.size()),
                          [&](qsizetype i) { return TPyEngineAccess::newReference(args.begin()[i]); });
}

PyObject *callListed(PyObject *self, const TPyName &name, std::initializer_list<TPyCallArg> args)
{
    return TPyEngineAccess::callListed(self, name, args);
}

// The answer of a call read under the same GIL round, then dropped.
struct TPyAnswer
{
    PyObject *object;
    ~TPyAnswer() { Py_DECREF(object); }
};

template <typename Name, typename Read>
auto callReading(const TPyObject &self, const Name &name, std::initializer_list<TPyCallArg> args, Read read)
{
    TGil gil;
    const TPyAnswer answer{callListed(obj(self), name, args)};
    return read(answer.object);
}

TPyObject answerObject(PyObject *answer)
{
    Py_INCREF(answer);
    return TPyObject::adopt(answer);
}

QString answerText(PyObject *answer)
{
    return answer == Py_None ? QString() : pyStr(answer);
}

bool answerTruth(PyObject *answer)
{
    const int r = PyObject_IsTrue(answer);
    if (r < 0)
        throwPythonError();
    return r == 1;
}

TPyObject engCallMethod(const TPyObject &self, const QString &name, std::initializer_list<TPyCallArg> args)
{
    return callReading(self, name, args, answerObject);
}

TPyObject engCallNamed(const TPyObject &self, const TPyName &name, std::initializer_list<TPyCallArg> args)
{
    return callReading(self, name, args, answerObject);
}

QString engCallMethodText(const TPyObject &self, const QString &name, std::initializer_list<TPyCallArg> args)
{
    return callReading(self, name, args, answerText);
}

QString engCallNamedText(const TPyObject &self, const TPyName &name, std::initializer_list<TPyCallArg> args)
{
    return callReading(self, name, args, answerText);
}

bool engCallMethodTruth(const TPyObject &self, const QString &name, std::initializer_list<TPyCallArg> args)
{
    return callReading(self, name, args, answerTruth);
}

bool engCallNamedTruth(const TPyObject &self, const TPyName &name, std::initializer_list<TPyCallArg> args)
{
    return callReading(self, name, args, answerTruth);
}

QVariant engCallMethodValue(const TPyObject &self, const QString &name,
                            std::initializer_list<TPyCallArg> args)
{
    return callReading(self, name, args, pyToVariant);
}

QVariant engCallNamedValue(const TPyObject &self, const TPyName &name, std::initializer_list<TPyCallArg> args)
{
    return callReading(self, name, args, pyToVariant);
}

TPyObject engItem(const TPyObject &self, qsizetype index)
{
    TGil gil;
    return TPyObject::adopt(checked(PySequence_GetItem(obj(self), index)));
}

bool engForEachRecord(const TPyObject &self, const std::function<void(const TPyObject::TPairs &pairs)> &pairs,
                      const std::function<void(const QVariant &record)> &other)
{
    TGil gil;
    PyObject *all = obj(self);
    if (!PyList_Check(all) && !PyTuple_Check(all))
        return false;
    const auto itemOf = [](PyObject *sequence, Py_ssize_t i) {
        return PyList_Check(sequence) ? PyList_GET_ITEM(sequence, i) : PyTuple_GET_ITEM(sequence, i);
    };
    TPyObject::TPairs record;
    // The records' names are mostly the same few str objects: each is read
    // once a call. A name is held while the call runs, so that no other
    // object takes its address meanwhile.
    struct TName
    {
        PyObject *object;
        QVariant value;
    };
    std::array<TName, 32> names;
    std::size_t namesKept = 0;
    const auto dropNames = qScopeGuard([&] {
        for (std::size_t i = 0; i < namesKept; ++i)
            Py_DECREF(names[i].object);
    });
    const auto nameOf = [&](PyObject *name) -> QVariant {
        if (!PyUnicode_CheckExact(name))
            return pyToVariant(name);
        for (std::size_t i = 0; i < namesKept; ++i)
            if (names[i].object == name)
                return names[i].value;
        QVariant value = pyToVariant(name);
        if (namesKept < names.size()) {
            Py_INCREF(name);
            names[namesKept++] = {name, value};
        }
        return value;
    };
    // the sizes are asked again at each step: a record's call may run the scripts
    for (Py_ssize_t r = 0; r < PySequence_Size(all); ++r) {
        // held while the record's call runs
        const TPyObject fields = TPyObject::borrow(itemOf(all, r));
        PyObject *f = obj(fields);
        bool pairsOnly = PyList_Check(f) || PyTuple_Check(f);
        const Py_ssize_t n = pairsOnly ? PySequence_Size(f) : 0;
        for (Py_ssize_t i = 0; pairsOnly && i < n; ++i) {
            PyObject *pair = itemOf(f, i);
            pairsOnly = PyList_Check(pair) || PyTuple_Check(pair);
        }
        if (!pairsOnly) {
            other(pyToVariant(f));
            continue;
        }
        record.clear();
        record.reserve(n);
        for (Py_ssize_t i = 0; i < n; ++i) {
            PyObject *pair = itemOf(f, i);
            const Py_ssize_t size = PySequence_Size(pair);
            record.append({size > 0 ? nameOf(itemOf(pair, 0)) : QVariant(),
                           size > 1 ? pyToVariant(itemOf(pair, 1)) : QVariant()});
        }
        pairs(record);
    }
    return true;
}

qsizetype engSize(const TPyObject &self)
{
    TGil gil;
    const Py_ssize_t n = PyObject_Length(obj(self));
    if (n < 0)
        PyErr_Clear();
    return n;
}

// The module sys.modules holds under the name, done with its import (a new
// reference); null when it is not there, is None there (which the import
// refuses) or is still being imported (the import waits for it).
PyObject *importedModule(const QByteArray &name)
{
    PyObject *key = PyUnicode_FromStringAndSize(name.constData(), name.size());
    if (!key) {
        PyErr_Clear();
        return nullptr;
    }
    PyObject *module = PyImport_GetModule(key);
    Py_DECREF(key);
    if (!module || module == Py_None) {
        PyErr_Clear();
        Py_XDECREF(module);
        return nullptr;
    }
    bool initializing = false;
    if (PyObject *spec = PyObject_GetAttrString(module, "__spec__")) {
        if (spec != Py_None) {
            if (PyObject *flag = PyObject_GetAttrString(spec, "_initializing")) {
                initializing = PyObject_IsTrue(flag) != 0;
                Py_DECREF(flag);
            }
        }
        Py_DECREF(spec);
    }
    PyErr_Clear();
    if (initializing) {
        Py_DECREF(module);
        return nullptr;
    }
    return module;
}

TPyObject engImport(const QString &module)
{
    TGil gil;
    const QByteArray name = module.toUtf8();
    // A module imported before is what the import would answer; the import
    // machinery's walk of a dotted name costs some ten thousand instructions
    // a call, and the host asks its event and map modules at every event.
    if (PyObject *imported = importedModule(name))
        return TPyObject::adopt(imported);
    return TPyObject::adopt(checked(PyImport_ImportModule(name.constData())));
}

TPyObject engFromVariant(const QVariant &value)
{
    TGil gil;
    return TPyObject::adopt(variantToPy(value));
}

// --- the host -----------------------------------------------------------------

void engDefineEntry(const TSystemEntry &entry)
{
    TPyHostState &h = pyHost();
    const bool system = entry.module == QLatin1String("_system");
    TGil gil;
    try {
        defineSystemFunction(system ? h.systemModule : otherHostModule(entry.module), entry);
    } catch (const py::error_already_set &) {
        throwPythonError();
    }
}

void engInstallDeferredFinder()
{
    TGil gil;
    try {
        installDeferredModuleFinder();
    } catch (const py::error_already_set &) {
        throwPythonError();
    }
}

TPyObject engNewProperty(TPropertyGetter getter, TPropertySetter setter)
{
    TGil gil;
    try {
        py::object o = py::cast(THostProperty{std::move(getter), std::move(setter)});
        return TPyObject::adopt(o.release().ptr());
    } catch (const py::error_already_set &) {
        throwPythonError();
    }
}

TPyObject engNewHostObject(const QList<TPyHostMethod> &methods)
{
    auto table = std::make_shared<QHash<QString, TSystemEntry>>();
    auto attributes = std::make_shared<QSet<QString>>();
    for (const TPyHostMethod &m : methods) {
        table->insert(m.name, TSystemEntry{QString(), m.name, m.format, m.function, m.doc, false});
        if (m.attribute)
            attributes->insert(m.name);
    }
    TGil gil;
    try {
        py::object o = py::cast(THostObject{std::move(table), std::move(attributes)});
        return TPyObject::adopt(o.release().ptr());
    } catch (const py::error_already_set &) {
        throwPythonError();
    }
}

void engAddModuleFunctions(const TPyObject &module, const QList<TPyHostMethod> &functions)
{
    TGil gil;
    try {
        for (const TPyHostMethod &f : functions)
            defineSystemFunction(obj(module),
                                 TSystemEntry{QString(), f.name, f.format, f.function, f.doc, false});
    } catch (const py::error_already_set &) {
        throwPythonError();
    }
}

void engBeginStart(std::function<void()> ready)
{
    TPyHostState &h = pyHost();
    const auto fail = [&](QString error) {
        h.coreError = std::move(error);
        if (ready)
            ready();
    };
    if (PyImport_AppendInittab("_system", &initSystemModule) != 0)
        return fail(QStringLiteral("cannot register the module _system"));
    // The object arenas come from the process heap, whose pages the start has
    // mapped ahead, not from a new mapping each (faulted in page by page).
    static PyObjectArenaAllocator arenas{nullptr, [](void *, size_t size) { return std::malloc(size); },
                                         [](void *, void *block, size_t) { std::free(block); }};
    PyObject_SetArenaAllocator(&arenas);
    PyConfig config;
    PyConfig_InitIsolatedConfig(&config);
    config.install_signal_handlers = 0;
    config.site_import = 0;
    config.parse_argv = 0;
    config.write_bytecode = 0; // the program folder may be read-only
    // Setting the home pre-initialises the runtime here, which makes this
    // thread Python's main thread (signals, threading.main_thread).
    PyStatus status = PyConfig_SetBytesString(&config, &config.home, DECLDESK_PYTHON_HOME);
    if (PyStatus_Exception(status)) {
        PyConfig_Clear(&config);
        return fail(QString::fromUtf8(status.err_msg ? status.err_msg : "PyConfig"));
    }
    h.coreStart = std::jthread([config, ready = std::move(ready)]() mutable {
        TPyHostState &h = pyHost();
        const auto done = qScopeGuard([&] {
            if (ready)
                ready();
        });
        try {
            py::initialize_interpreter(&config, 0, nullptr, false);
        } catch (const std::exception &e) {
            h.coreError = QString::fromUtf8(e.what());
            return;
        }
        // The standard modules the scripts' own start imports, the costly
        // ones, imported here beside the windows' start rather than on the
        // main thread after it (what fails here fails again there, reported).
        for (const char *module : {"datetime"}) {
            if (PyObject *m = PyImport_ImportModule(module))
                Py_DECREF(m);
            else
                PyErr_Clear();
        }
        h.coreState = PyEval_SaveThread();
        h.coreReady = true;
    });
}

bool engFinishStart()
{
    TPyHostState &h = pyHost();
    // This thread's own state (bound to it for PyGILState), then the worker's dropped.
    PyEval_RestoreThread(PyThreadState_New(PyInterpreterState_Main()));
    PyThreadState_Clear(h.coreState);
    PyThreadState_Delete(h.coreState);
    h.coreState = nullptr;
    {
        // Remember the standard library path before the scripts' folders are set.
        PyObject *path = PySys_GetObject("path"); // borrowed
        for (Py_ssize_t i = 0, n = path ? PyList_Size(path) : 0; i < n; ++i)
            h.stdlibPath.append(pyStr(PyList_GetItem(path, i)));
        // decldesk first: the host functions hand out objects of its types.
        try {
            defineDecldeskModule();
            for (const QString &module : std::as_const(h.otherModules)) {
                PyObject *m = otherHostModule(module);
                for (const TSystemEntry &e : h.entries)
                    if (e.module == module)
                        defineSystemFunction(m, e);
            }
            installDeferredModuleFinder();
        } catch (const std::exception &e) {
            h.startError = QString::fromUtf8(e.what());
            PyErr_Clear();
            return false;
        }
        PyObject *system = PyImport_ImportModule("_system");
        if (!system) {
            h.startError = fetchPythonError().message();
            return false;
        }
        Py_DECREF(system);
    }
    h.available = true;
    h.mainThreadState = PyEval_SaveThread();
    return true;
}

bool engInitialized()
{
    return Py_IsInitialized() != 0;
}

void engIncRef(void *object)
{
    TGil gil;
    Py_INCREF(static_cast<PyObject *>(object));
}

void engDecRef(void *object)
{
    if (Py_IsInitialized()) {
        TGil gil;
        Py_DECREF(static_cast<PyObject *>(object));
    }
}

void engBatchBegin(int &state, void *&outer)
{
    state = int(PyGILState_Ensure());
    outer = t_batchState;
    t_batchState = PyGILState_GetThisThreadState();
}

void engBatchEnd(int state, void *outer)
{
    t_batchState = static_cast<PyThreadState *>(outer);
    PyGILState_Release(PyGILState_STATE(state));
}

void engRunText(const QString &text)
{
    TGil gil;
    PyObject *r = runInMain(text, Py_file_input);
    Py_DECREF(r);
}

TPyObject engEvalObject(const QString &text)
{
    TGil gil;
    return TPyObject::adopt(runInMain(text.trimmed(), Py_eval_input));
}

bool engIsModuleLoaded(const QString &name)
{
    TGil gil;
    PyObject *modules = PyImport_GetModuleDict(); // borrowed
    return PyDict_GetItemString(modules, name.toUtf8().constData()) != nullptr;
}

void engStartScripts(const TStartScriptsOptions &options)
{
    TPyHostState &h = pyHost();
    {
        TGil gil;
        PyObject *path = PyList_New(0);
        for (const QString &entry : std::as_const(h.stdlibPath)) {
            PyObject *s = pyFromQString(entry);
            PyList_Append(path, s);
            Py_DECREF(s);
        }
        PySys_SetObject("path", path);
        Py_DECREF(path);
    }
    const QString initScript = h.programDir + QStringLiteral("/InitPython.py");
    if (QFileInfo::exists(initScript)) {
        RunScriptFile(initScript);
        return;
    }
    {
        TGil gil;
        PyObject *path = PySys_GetObject("path"); // borrowed
        for (const char *folder :
             {"plib", "lib27", "pydebug", "pycharm-debug.egg", "pydevd-pycharm.egg", "DLLs", "macros"}) {
            PyObject *s = pyFromQString(h.programDir + u'/' + QString::fromLatin1(folder));
            PyList_Append(path, s);
            Py_DECREF(s);
        }
    }
    RunScriptText(QStringLiteral("import gtd"));
    RunScriptText(QStringLiteral("import time"));
    RunScriptText(QStringLiteral("import zrn.variables"));
    RunScriptText(QStringLiteral("zrn.variables.DEBUG_MODE = %1")
                      .arg(options.debugMode ? QStringLiteral("True") : QStringLiteral("False")));
    if (options.initProcessManager)
        options.initProcessManager();
    if (options.loadPlugins)
        LoadScriptPlugins(options.pluginPath);
}

QStringList engDictToStringList(const TPyObject &dict)
{
    QStringList names;
    QStringList values;
    TGil gil;
    PyObject *items = checked(PyMapping_Items(obj(dict)));
    for (Py_ssize_t i = 0, n = PyList_Size(items); i < n; ++i) {
        PyObject *pair = PyList_GetItem(items, i);
        const QString name = pyStr(PyTuple_GetItem(pair, 0));
        PyObject *v = PyTuple_GetItem(pair, 1);
        const QString value = v == Py_None ? QString() : pyStr(v);
        const qsizetype at = names.indexOf(name);
        if (value.isEmpty()) {
            if (at >= 0) {
                names.removeAt(at);
                values.removeAt(at);
            }
        } else if (at >= 0) {
            values[at] = value;
        } else {
            names.append(name);
            values.append(value);
        }
    }
    Py_DECREF(items);
    QStringList lines;
    for (qsizetype i = 0; i < names.size(); ++i)
        lines.append(names[i] + u'=' + values[i]);
    return lines;
}

TPyObject engBuildDict(const QStringList &names, const QStringList &values)
{
    TGil gil;
    PyObject *dict = checked(PyDict_New());
    for (qsizetype i = 0; i < names.size(); ++i) {
        PyObject *v = pyFromQString(values[i]);
        const int rc = PyDict_SetItemString(dict, names[i].toUtf8().constData(), v);
        Py_DECREF(v);
        if (rc != 0) {
            Py_DECREF(dict);
            throwPythonError();
        }
    }
    return TPyObject::adopt(dict);
}

const TPythonEngine s_engine{
    PythonEngineVersion,
    engBeginStart,
    engFinishStart,
    engInitialized,
    Py_None,
    engIncRef,
    engDecRef,
    engIsTrue,
    engStr,
    engTypeName,
    engToVariant,
    engIsInstance,
    engIsCallable,
    engHasAttr,
    engAttr,
    engSetAttr,
    engCall,
    engCallKeywords,
    engCallMethodList,
    engCallMethod,
    engCallMethodText,
    engCallMethodTruth,
    engCallMethodValue,
    engCallNamed,
    engCallNamedText,
    engCallNamedTruth,
    engCallNamedValue,
    engItem,
    engSize,
    engForEachRecord,
    engImport,
    engFromVariant,
    engBatchBegin,
    engBatchEnd,
    engDefineEntry,
    engInstallDeferredFinder,
    engNewProperty,
    engNewHostObject,
    engAddModuleFunctions,
    engRunText,
    engEvalObject,
    engIsModuleLoaded,
    engStartScripts,
    engDictToStringList,
    engBuildDict,
};

} // namespace

PyObject *TPyEngineAccess::newReference(const TPyCallArg &arg)
{
    switch (arg.m_kind) {
    case TPyCallArg::Variant:
        return variantToPy(*static_cast<const QVariant *>(arg.m_pointer));
    case TPyCallArg::Object: {
        auto *p = static_cast<PyObject *>(static_cast<const TPyObject *>(arg.m_pointer)->handle());
        if (!p)
            p = Py_None;
        Py_INCREF(p);
        return p;
    }
    case TPyCallArg::Text:
        return pyFromQString(*static_cast<const QString *>(arg.m_pointer));
    case TPyCallArg::Utf8:
        return pyFromQString(QString::fromUtf8(static_cast<const char *>(arg.m_pointer)));
    case TPyCallArg::Bool:
        return PyBool_FromLong(arg.m_integer ? 1 : 0);
    case TPyCallArg::Integer:
        return checked(PyLong_FromLongLong(arg.m_integer));
    case TPyCallArg::Unsigned:
        return checked(PyLong_FromUnsignedLongLong(arg.m_unsigned));
    case TPyCallArg::Double:
        return checked(PyFloat_FromDouble(arg.m_double));
    }
    Py_RETURN_NONE;
}

PyObject *TPyEngineAccess::callListed(PyObject *self, const TPyName &name,
                                      std::initializer_list<TPyCallArg> args)
{
    // the kept str while the names it came from stand, else the look-up (kept when the names hold it)
    TPyNames &c = s_pyNames;
    PyInterpreterState *interp = PyInterpreterState_Get();
    PyObject *n = static_cast<PyObject *>(name.m_object);
    if (n && name.m_generation == c.generation && c.owner == interp) {
        Py_INCREF(n);
    } else {
        n = pyName(name.m_text);
        if (n && c.owner == interp) {
            const auto it = c.names.constFind(TPyNameKey{name.m_text});
            if (it != c.names.cend() && *it == n) {
                name.m_object = n;
                name.m_generation = c.generation;
            }
        }
    }
    return callMethodWith(self, n, qsizetype(args.size()),
                          [&](qsizetype i) { return TPyEngineAccess::newReference(args.begin()[i]); });
}

extern "C" Q_DECL_EXPORT const TPythonEngine *DecldeskPythonEngine()
{
    return &s_engine;
}
