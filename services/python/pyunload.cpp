// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/python/pyunload.h"

#include "framework/dialogs/zrn_dialogs.h"

#include <QtCore/QStringList>

// Forwards unload events to a Python object by calling its methods by name, and hands that object
// to callers asking for the holder interface. StartUnload and EndUnload call the object directly
// because they turn its answer into a result code; the other events go through forward, which
// ignores the answer. ShowPythonTraceback turns a script error into a message for the user.
TPyUnloadMap::TPyUnloadMap(TPyObject object, TPyObject extra)
    : m_object(std::move(object)), m_extra(std::move(extra))
{}

TPyUnloadMap::TPyUnloadMap(const QVariant &object) : m_object(TPyObject::fromVariant(object)) {}

HRESULT TPyUnloadMap::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IIDOf<IPythonObjectHolder>) {
        *object = static_cast<IPythonObjectHolder *>(this);
        // The caller receives its own reference and must release it.
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT TPyUnloadMap::GetPythonObject(QVariant *object)
{
    if (!object)
        return E_POINTER;
    *object = QVariant::fromValue(m_object);
    return S_OK;
}

HRESULT TPyUnloadMap::StartUnload(const QString &name, int param)
{
    QVariantList args{name, param};
    if (!m_extra.isNull())
        args.append(QVariant::fromValue(m_extra));
    // An answer of 0 becomes S_OK, and so does one that cannot be converted to a number, because
    // toLongLong then gives 0.
    const TPyObject r = m_object.callMethod(QStringLiteral("startunload"), args);
    if (r.isNone())
        return S_OK;
    // True is 1 (S_FALSE): only the value of E_FAIL stops the unload.
    return static_cast<HRESULT>(r.toVariant().toLongLong());
}

HRESULT TPyUnloadMap::EndUnload(const QString &name, int param)
{
    try {
        const TPyObject r = m_object.callMethod(QStringLiteral("endunload"), {name, param});
        // The text is compared, not the truth value: None gives "None" and 0 gives "0", so both
        // count as S_OK.
        return r.str() == QLatin1String("False") ? S_FALSE : S_OK;
    } catch (const EPythonError &e) {
        ShowPythonTraceback(e.message(), e);
        return E_FAIL;
    }
}

HRESULT TPyUnloadMap::forward(const char *method, const QVariantList &args)
{
    m_object.callMethod(QString::fromLatin1(method), args);
    return S_OK;
}

HRESULT TPyUnloadMap::SetField(const QString &table, const QString &field, QVariant &value)
{
    // The list takes a copy, so this call leaves the caller's variant unchanged.
    return forward("setfield", {table, field, value});
}

HRESULT TPyUnloadMap::StartTable(const QString &name)
{
    return forward("starttable", {name});
}

HRESULT TPyUnloadMap::EndTable(const QString &name)
{
    return forward("endtable", {name});
}

HRESULT TPyUnloadMap::StartRecord(const QString &name)
{
    return forward("startrecord", {name});
}

HRESULT TPyUnloadMap::EndRecord(const QString &name)
{
    return forward("endrecord", {name});
}

HRESULT TPyUnloadMap::SetInfo(const QString &text)
{
    return forward("setinfo", {text});
}

void ShowPythonTraceback(const QString &text, const EPythonError &error)
{
    QStringList lines;
    if (!text.isEmpty())
        lines.append(text);
    const QList<TPyTraceItem> &items = error.items();
    if (!items.isEmpty()) {
        lines.append(QStringLiteral("Traceback"));
        // With three entries this writes items 2 and 1; with a single entry only the heading
        // remains.
        for (qsizetype i = items.size() - 1; i >= 1; --i)
            lines.append(
                QStringLiteral("%1 %2 %3").arg(items[i].context, items[i].fileName).arg(items[i].line));
    }
    if (!lines.isEmpty())
        ShowInfoMsg(lines.join(u'\n'));
}
