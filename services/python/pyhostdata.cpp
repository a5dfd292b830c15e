// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/python/pyhostdata.h"

#include "platform/db/dataset.h"
#include "platform/db/field.h"

namespace {

// Fetches the callable from Python's builtins module by name, so list and tuple can be called like
// script functions.
TPyObject PyHostDataBuiltin(const char *name)
{
    return TPyObject::import(QStringLiteral("builtins")).attr(QLatin1String(name));
}

// The list is wrapped as a single argument: Python runs tuple([1, 2]), not tuple(1, 2), which it
// would reject.
TPyObject PyHostDataTuple(const QVariantList &items)
{
    return PyHostDataBuiltin("tuple").call({QVariant(items)});
}

} // namespace

QString GetXmlUnloadName(const QString &, int a, int b)
{
    return CallScriptFunction(QStringLiteral("gtd.xmlmap.filenames"), QStringLiteral("getxmlunloadname"),
                              {a, b})
        .str();
}

bool RunDataImportProcs(const QVariant &source, const QVariant &target, const QString &tableName, int mode,
                        int operation, const QVariantList &values, const QVariantList &keys)
{
    if (!PythonAvailable())
        return false;
    const TPyObject db = TPyObject::import(QStringLiteral("gtd.db"));
    if (!db.hasAttr(QStringLiteral("DATA_IMPORT_PROC_LIST")))
        return false;
    const TPyObject procs = db.attr(QStringLiteral("DATA_IMPORT_PROC_LIST"));
    if (procs.typeName() != QLatin1String("list"))
        return false;
    const QVariant keyTuple = QVariant::fromValue(PyHostDataTuple(keys));
    // Empty values reach the procedure as None, while empty keys still arrive as an empty tuple.
    const QVariant valueTuple = values.isEmpty() ? QVariant() : QVariant::fromValue(PyHostDataTuple(values));
    for (qsizetype i = 0; i < procs.size(); ++i)
        if (procs.item(i).call({source, target, tableName, keyTuple, mode, operation, valueTuple}).isTrue())
            return true;
    return false;
}

void DictToFields(const TPyObject &dict, TDataSet *dataSet, bool clearOnNone)
{
    if (dict.isNull() || dict.typeName() != QLatin1String("dict"))
        throw EPyTypeError(QStringLiteral("DictToFields: a dict expected, got %1").arg(dict.typeName()));
    // A dict's items view cannot be indexed, so list() turns it into a sequence of (name, value)
    // pairs.
    const TPyObject items =
        PyHostDataBuiltin("list").call({QVariant::fromValue(dict.callMethod(QStringLiteral("items")))});
    for (qsizetype i = 0; i < items.size(); ++i) {
        const TPyObject item = items.item(i);
        const TPyObject value = item.item(1);
        if (value.isNone()) {
            // Without clearOnNone the field is not even looked up, so an unknown name paired with
            // None raises no error.
            if (clearOnNone)
                dataSet->FieldByName(item.item(0).str())->Clear();
            continue;
        }
        // An error here stops the loop with the fields before it already assigned.
        dataSet->FieldByName(item.item(0).str())->SetAsVariant(value.toVariant());
    }
}
