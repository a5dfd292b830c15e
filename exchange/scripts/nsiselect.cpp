// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/scripts/nsiselect.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "framework/core/hostserver.h"
#include "framework/jobs/zrn_log.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/modulekit/modulesintf.h"
#include "platform/modulekit/zrn_tlb.h"
#include "platform/modulekit/zrnevent.h"
#include "services/modules/moduleinfo.h"

#include <QtCore/QScopeGuard>

namespace {

// One object registered by a script. It is called with table, field and control names and answers
// with a handler for that request, or with nothing.
struct TNsiDispatcher
{
    TPyObject object;
    // Set at the first failure and not reset, so a dispatcher that fails on each request fills the
    // log with one line only. It is still called on later requests.
    bool failureLogged = false;
};

// Kept in order of registration, which is also the order in which NsiFindHandler asks. An object
// registered twice is kept twice.
QList<TNsiDispatcher> &NsiDispatchers()
{
    static QList<TNsiDispatcher> list;
    return list;
}

// Doubles as the sign that the stop of the server is subscribed to: registration subscribes only
// while this is null.
ComPtr<TZRNEvent> &NsiStopEvent()
{
    static ComPtr<TZRNEvent> event;
    return event;
}

// A counter and not a flag, because writing a field may set off another write. The inner one
// ending must not make NsiValuesWriting false while the outer one still runs.
int &NsiWritingDepth()
{
    static int depth = 0;
    return depth;
}

TPyObject NsiBuiltin(const char *name)
{
    return TPyObject::import(QStringLiteral("builtins")).attr(QLatin1String(name));
}

// The null test comes first, as a null object has no type to ask about. Instances of classes
// derived from dict count too.
bool NsiIsDict(const TPyObject &o)
{
    return !o.isNull() && o.isInstance(NsiBuiltin("dict"));
}

// The (key, value) pairs of a dict-like object in its own order.
TPyObject NsiItems(const TPyObject &dict)
{
    // The view returned by items() cannot be indexed, so it is copied into a list. The copy also
    // keeps the loops steady if the dict changes while values are written.
    return NsiBuiltin("list").call({QVariant::fromValue(dict.callMethod(QStringLiteral("items")))});
}

// The name that a script's table names are compared with: the table's own name where it has one,
// otherwise the name of the data set object.
QString NsiTableName(TDataSet *dataSet)
{
    if (auto *t = qobject_cast<TcdsTable *>(dataSet); t && !t->TableName.isEmpty())
        return t->TableName;
    return dataSet->Name();
}

// An invalid value stands alike for a missing or closed table, one without records, an unknown
// field and a null, so callers need no checks of their own.
QVariant NsiCurrentValue(TDataSet *table, const char *field)
{
    if (!table || !table->Active() || table->IsEmpty())
        return QVariant();
    TField *f = table->FindField(QLatin1String(field));
    return f && !f->IsNull() ? f->AsVariant() : QVariant();
}

// The key values the host knows itself; false for any other name.
bool NsiHostKey(const QString &name, TDataSet *owner, QVariant &value)
{
    // True means the name belongs to the host, even if the value comes out invalid. The caller
    // then does not look for it in the script's data.
    const QString n = name.toUpper();
    if (n == u"ND")
        value = dm ? NsiCurrentValue(dm->Decl, "ND") : QVariant();
    else if (n == u"G32")
        value = dm ? NsiCurrentValue(dm->Doblist, "G32") : QVariant();
    else if (n == u"NPP")
        value = dm ? NsiCurrentValue(dm->kdt, "NPP") : QVariant();
    else if (n == u"G32G")
        value = NsiCurrentValue(owner, "G32G");
    else
        return false;
    return true;
}

struct TNsiTableInfo
{
    // 0 writes the first dict into the current record, 1 appends a record per dict, 4 does the
    // same after deleting the record with the same key. NsiApplyList ignores other numbers.
    int mode = 0;
    QStringList indexFields;
    TPyObject indexValues;
};

TNsiTableInfo NsiTableInfo(const TPyObject &result, const QString &table)
{
    TNsiTableInfo info;
    try {
        const TPyObject o = result.callMethod(QStringLiteral("get_table_info"), {table});
        if (o.isNone())
            return info;
        info.mode = o.attr(QStringLiteral("mode")).toVariant().toInt();
        // "ND;G32; CODE" gives three names. They are trimmed because they are later joined again
        // for Locate and used as keys of the script's dicts.
        info.indexFields = o.attr(QStringLiteral("indexfields")).str().split(u';', Qt::SkipEmptyParts);
        for (QString &f : info.indexFields)
            f = f.trimmed();
        info.indexValues = o.attr(QStringLiteral("indexvalues"));
    } catch (const EPythonError &e) {
        // a result without table information writes the first record only
        LogError(QStringLiteral("multitable_result.get_table_info(%1): %2").arg(table, e.message()), 0);
        // The failure may come after the mode was already read. Starting afresh avoids working in
        // mode 4 with half of its information.
        info = TNsiTableInfo();
    }
    return info;
}

TDataSet *NsiTarget(const QString &table, TDataSet *owner, const TNsiTableFinder &finder)
{
    if (NsiTableName(owner).toUpper() == table.toUpper())
        return owner;
    // A given finder has the last word: when it returns null, the data module is not searched and
    // the table is skipped.
    if (finder)
        return finder(table);
    return dm ? qobject_cast<TDataSet *>(dm->FindComponentByName(table)) : nullptr;
}

void NsiAppendRows(TDataSet *target, TDataSet *owner, const TNsiTableInfo &info, const TPyObject &list,
                   bool raiseUpdateFlag)
{
    // Each dict becomes one record: the old one with the same key goes in mode 4, a new one is
    // appended, the host's keys are set, and DictToDataSet fills in the rest and finishes the
    // record.
    for (qsizetype i = 0; i < list.size(); ++i) {
        const TPyObject dict = list.item(i);
        if (!NsiIsDict(dict))
            continue; // nothing to write: no empty record either
        if (info.mode == 4 && !info.indexFields.isEmpty()) {
            QVariantList values;
            for (const QString &name : info.indexFields) {
                QVariant v;
                // The keys known to the host come first, so a script cannot direct the deletion to
                // another declaration or goods item through ND or G32.
                if (!NsiHostKey(name, owner, v)) {
                    // A name listed in the result's index values takes its value from there, even
                    // if that is empty; other names are read from the row being written.
                    const bool listed =
                        NsiIsDict(info.indexValues) &&
                        info.indexValues.callMethod(QStringLiteral("__contains__"), {name}).isTrue();
                    const TPyObject from = listed ? info.indexValues : dict;
                    v = from.callMethod(QStringLiteral("get"), {name}).toVariant();
                }
                values.append(v);
            }
            // Locate gets a bare value for one field and a list for several: fields G32 and CODE
            // with 2 and "A" are sought as "G32;CODE" with the list of both.
            const QVariant key = values.size() == 1 ? values.first() : QVariant(values);
            if (target->Locate(info.indexFields.join(u';'), key))
                target->Delete();
        }
        target->Append();
        // Set before the script's values, so a dict that carries one of these names with a value
        // other than None overwrites it.
        for (const char *name : {"ND", "G32", "NPP", "G32G"}) {
            TField *f = target->FindField(QLatin1String(name));
            // The value of G32G comes from the owner's current record, so it is left alone when
            // the owner has no such field.
            if (!f || (qstrcmp(name, "G32G") == 0 && !owner->FindField(QStringLiteral("G32G"))))
                continue;
            QVariant v;
            NsiHostKey(QLatin1String(name), owner, v);
            f->SetAsVariant(v);
        }
        // Declaration type -1 turns off the auto-fill check in DictToDataSet, so no control name
        // is needed.
        DictToDataSet(target, dict, -1, raiseUpdateFlag, QString());
    }
}

void NsiApplyList(const TPyObject &result, const QString &table, const TPyObject &list, TDataSet *owner,
                  int declType, bool raiseUpdateFlag, const QString &control, const TNsiTableFinder &finder)
{
    const TNsiTableInfo info = NsiTableInfo(result, table);
    TDataSet *target = NsiTarget(table, owner, finder);
    // An empty list changes nothing in any mode; in mode 4 it does not clear the table either.
    if (!target || list.size() <= 0)
        return;
    if (info.mode == 0) {
        if (!NsiIsDict(list.item(0)))
            return;
        // There is no record to edit in an empty table, so one is added first. Otherwise the
        // values go into the record the table stands on.
        if (target->IsEmpty())
            target->Append();
        DictToDataSet(target, list.item(0), declType, raiseUpdateFlag, control);
        return;
    }
    if (info.mode != 1 && info.mode != 4)
        return;
    // Only a TcdsTable can collect its posts into a batch; any other data set is written record by
    // record.
    auto *batch = qobject_cast<TcdsTable *>(target);
    if (batch)
        batch->BeginBatchPost();
    try {
        NsiAppendRows(target, owner, info, list, raiseUpdateFlag);
    } catch (...) {
        // The batch must be closed after a failure too. An error from closing it is swallowed here
        // so that the first one reaches the caller, while after success it is passed on.
        if (batch) {
            try {
                batch->EndBatchPost();
            } catch (...) {
            }
        }
        throw;
    }
    if (batch)
        batch->EndBatchPost();
}

void NsiApplyMultiTable(const TPyObject &result, TDataSet *owner, int declType, bool raiseUpdateFlag,
                        const QString &control, const TNsiTableFinder &finder)
{
    // Two passes put the owner's table first, whatever its place in the result, because the
    // records of the other tables take G32G from the owner's current record.
    const QString ownerName = NsiTableName(owner).toUpper();
    const TPyObject items = NsiItems(result);
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items.item(i).item(0).str() == ownerName)
            NsiApplyList(result, ownerName, items.item(i).item(1), owner, declType, raiseUpdateFlag, control,
                         finder);
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString table = items.item(i).item(0).str();
        // Only an upper-case key matches in the first pass. The owner's name in other letters is
        // handled here, and NsiTarget, which ignores case, still finds the owner.
        if (table != ownerName)
            NsiApplyList(result, table, items.item(i).item(1), owner, declType, raiseUpdateFlag, control,
                         finder);
    }
}

// The first dispatcher's handler for the request that may serve it.
TPyObject NsiFindHandler(const QString &table, const QString &field, const QString &control)
{
    for (TNsiDispatcher &d : NsiDispatchers()) {
        TPyObject handler;
        try {
            handler = d.object.call({table, field, control});
        } catch (const EPythonError &e) {
            if (!d.failureLogged)
                LogError(QStringLiteral("Выбор из справочника %1.%2: %3").arg(table, field, e.message()), 0);
            d.failureLogged = true;
            // A dispatcher that raises is passed over, so one faulty script does not keep the
            // others from being asked.
            continue;
        }
        if (handler.isNull() || handler.isNone())
            continue;
        // Stays empty when the handler has no module name or reading it fails; such a handler is
        // accepted.
        QString module;
        try {
            if (handler.hasAttr(QStringLiteral("__module__")))
                module = handler.attr(QStringLiteral("__module__")).str();
        } catch (const EPythonError &) {
        }
        // A handler of the article module counts only while that module is enabled. Otherwise the
        // next dispatcher gets its chance.
        if (module.contains(QLatin1String("gtd.modules.article")) && !IsArticleModuleEnabled())
            continue;
        return handler;
    }
    return TPyObject();
}

void NsiStopServer(TZRNEvent &)
{
    ReleaseNsiDispatchers();
    NsiStopEvent() = nullptr; // the next registration subscribes again
}

// This library keeps no server reference of its own: the subscription goes
// to the host's server.
void NsiSubscribeStopServer()
{
    NsiStopEvent() = TZRNEvent::CreateForProc(QStringLiteral("STOPSERVER"), NsiStopServer);
    if (NsiStopEvent())
        return;
    const ComPtr<IZRNServer> server = HostService<IZRNServer>();
    // The event stays null without a server, so the next registration tries to subscribe again.
    if (!server)
        return;
    // Stored only once the subscription has succeeded. On failure the local reference is dropped
    // and NsiStopEvent stays null.
    ComPtr<TZRNEvent> event = MakeCom<TZRNEvent>(QStringLiteral("STOPSERVER"), NsiStopServer, nullptr);
    if (SUCCEEDED(
            server->SubscribeEvent(QStringLiteral("STOPSERVER"), static_cast<IZRNAction *>(event.get()))))
        NsiStopEvent() = std::move(event);
}

TPyObject &NsiArticleList()
{
    static TPyObject list;
    return list;
}

// Calls the article script's function with the values; a tuple answer gives
// the result first, then the values as the script changed them.
bool NsiArticleCall(const char *function, QVariantList &values)
{
    // Both are needed: the module has to be enabled for the program and already loaded in Python.
    // Otherwise the values stay as they were.
    if (!IsArticleModuleEnabled() || !IsArticleModuleLoaded())
        return false;
    try {
        const TPyObject answer = CallScriptFunction(QStringLiteral("gtd.modules.article.articledecl"),
                                                    QLatin1String(function), values);
        if (answer.typeName() != QLatin1String("tuple"))
            return answer.isTrue();
        // Item 0 is the result, so value i comes from item i + 1. A short answer is allowed:
        // (True, 17) for three values changes the first and leaves the other two.
        for (qsizetype i = 0; i < values.size() && i + 1 < answer.size(); ++i)
            values[i] = answer.item(i + 1).toVariant();
        return answer.size() > 0 && answer.item(0).isTrue();
    } catch (const EZRNError &e) {
        LogError(QStringLiteral("gtd.modules.article.articledecl.%1: %2")
                     .arg(QLatin1String(function), e.message()),
                 0);
        return false;
    }
}

} // namespace

// True only during a DictToDataSet call that was asked to raise the flag, so code run by the field
// changes can tell such writes from others.
bool NsiValuesWriting()
{
    return NsiWritingDepth() > 0;
}

int NsiDispatcherCount()
{
    return int(NsiDispatchers().size());
}

void ReleaseNsiDispatchers()
{
    NsiDispatchers().clear();
    NsiDispatchers().squeeze();
}

TPyObject DataSetToDict(TDataSet *dataSet, const QStringList &extraValues)
{
    const TPyObject dict = NsiBuiltin("dict").call();
    const TPyObject setItem = dict.attr(QStringLiteral("__setitem__"));
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField *f = dataSet->Fields(i);
        setItem.call({f->FieldName().toUpper(), f->IsNull() ? QVariant() : f->AsVariant()});
    }
    // Split at the first equals sign, so "A=b=c" gives key "A" and value "b=c". Lines without one
    // or starting with one are skipped. These come after the fields, so an equal name replaces the
    // field's value.
    for (const QString &line : extraValues) {
        const qsizetype eq = line.indexOf(u'=');
        if (eq > 0)
            setItem.call({line.left(eq), line.mid(eq + 1)});
    }
    return dict;
}

bool DictToDataSet(TDataSet *dataSet, const TPyObject &dict, int declType, bool raiseUpdateFlag,
                   const QString &controlName)
{
    if (!NsiIsDict(dict))
        return false;
    if (raiseUpdateFlag)
        ++NsiWritingDepth();
    // Set up right after the counter is raised, so that any exception below still lowers it again.
    const auto lower = qScopeGuard([raiseUpdateFlag] {
        if (raiseUpdateFlag)
            --NsiWritingDepth();
    });
    const TPyObject items = NsiItems(dict);
    // A record just appended by the caller is already in insert state and is filled as it is.
    if (dataSet->State() != dsEdit && dataSet->State() != dsInsert)
        dataSet->Edit();
    try {
        for (qsizetype i = 0; i < items.size(); ++i) {
            const TPyObject value = items.item(i).item(1);
            // None means leave the field alone, so a script cannot clear a field by returning None
            // for it.
            if (value.isNone())
                continue;
            TField *f = dataSet->FindField(items.item(i).item(0).str());
            if (!f)
                continue;
            // The setting is asked by control and field: control "Edit1" and field "G33" give
            // "Edit1:G33". A field not set to be filled automatically keeps its value.
            if (declType != -1 &&
                !IsFieldAutoFill(declType, QStringLiteral("%1:%2").arg(controlName, f->FieldName())))
                continue;
            f->SetAsVariant(value.toVariant());
        }
    } catch (...) {
        // Drops the whole record's changes, so a failure halfway through the dict leaves no partly
        // filled record behind.
        CancelDataSet(dataSet);
        throw;
    }
    PostOrCancel(dataSet);
    return true;
}

// False means that no dispatcher took the request and nothing was written. Once a handler is found
// the result is true, whatever it answers, and an exception from the handler goes on to the
// caller.
bool SelectFromDictionary(const QString &tableName, const QString &controlName, int declType,
                          TDataSet *dataSet, TField *field, bool raiseUpdateFlag,
                          const TNsiTableFinder &tableFinder, const QStringList &extraValues)
{
    if (!field || !dataSet || NsiDispatchers().isEmpty())
        return false;
    const TPyObject handler = NsiFindHandler(tableName, field->FieldName(), controlName);
    if (handler.isNull())
        return false;
    TPyObject multiTable;
    try {
        multiTable =
            TPyObject::import(QStringLiteral("gtd.nsi.selector")).attr(QStringLiteral("multitable_result"));
    } catch (const EPythonError &) {
        multiTable = TPyObject(); // no class: every answer is a plain dict
    }
    const TPyObject answer = handler.call({QVariant::fromValue(DataSetToDict(dataSet, extraValues))});
    // The handler served the request but has nothing to write, as when the user chose nothing.
    if (answer.isNone())
        return true;
    if (!multiTable.isNull() && answer.isInstance(multiTable))
        NsiApplyMultiTable(answer, dataSet, declType, raiseUpdateFlag, controlName, tableFinder);
    else
        DictToDataSet(dataSet, answer, declType, raiseUpdateFlag, controlName);
    return true;
}

bool IsArticleModuleLoaded()
{
    return PythonAvailable() && IsPyModuleLoaded(QStringLiteral("gtd.modules.article"));
}

bool IsArticleListReady()
{
    if (!IsArticleModuleLoaded())
        return false;
    TPyObject &list = NsiArticleList();
    // After a successful import the list is not imported again. A failed one leaves it null, so
    // the next call tries once more and may log again.
    if (!list.isNull())
        return true;
    try {
        list = TPyObject::import(QStringLiteral("gtd.modules.article.articlelist"));
    } catch (const EPythonError &e) {
        LogError(QStringLiteral("gtd.modules.article.articlelist: %1").arg(e.message()), 0);
        return false;
    }
    return true;
}

bool IsArticleModuleEnabled()
{
    const ComPtr<IModuleInfoRegistry> registry = HostService<IModuleInfoRegistry>();
    if (!registry)
        return false;
    ComPtr<IModuleInfo> info;
    if (registry->FindInfo(QStringLiteral("ARTICLE") + ModuleTestSuffix(), info.put()) != S_OK || !info)
        return false;
    // An installed module is enough. Otherwise this question itself starts Prepare, and only an
    // exact S_OK counts as enabled.
    return info->IsInstalled() || info->Prepare() == S_OK;
}

bool UpdateInvoiceFromArticle(int &invoiceId)
{
    QVariantList values{invoiceId};
    const bool ok = NsiArticleCall("UpdateInvoiceFromArticle", values);
    // Written back even when the result is false: a script answering (False, 5) still sets the
    // number to 5. A value that is not a number becomes 0.
    invoiceId = values.value(0).toInt();
    return ok;
}

bool UpdateInvoiceItemFromArticle(int &invoiceId, int &itemId, QString &text)
{
    // The order is the script function's argument order and also that of its answer, so the three
    // reads below must match it.
    QVariantList values{invoiceId, itemId, text};
    const bool ok = NsiArticleCall("UpdateInvoiceItemFromArticle", values);
    invoiceId = values.value(0).toInt();
    itemId = values.value(1).toInt();
    text = values.value(2).toString();
    return ok;
}

bool IsSpecificationArticleEnabled()
{
    return false;
}

bool LoadSpecificationFromArticles()
{
    return false;
}

bool UnloadSpecificationToArticles()
{
    return false;
}

ComPtr<IZRNConfig> GetConfigInterface()
{
    return HostService<IZRNConfig>();
}

void RegisterNsiFunctions()
{
    AddSystemFunction(
        QStringLiteral("register_nsi"), QStringLiteral("O|s"),
        [](const TPyArgs &a) -> QVariant {
            // Subscribed before the object is added, so that the stop of the server releases it.
            // After a stop the event is null and a new registration subscribes anew.
            if (!NsiStopEvent())
                NsiSubscribeStopServer();
            NsiDispatchers().append(TNsiDispatcher{a.object(0)});
            return QVariant();
        },
        QStringLiteral("register nsi dispatcher object"));
}
