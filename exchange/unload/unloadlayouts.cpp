// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/unload/unloadlayouts.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/listservices.h"
#include "declaration/model/xmlcheck.h"
#include "declaration/windows/gtddocument.h"
#include "exchange/excel/excelimport.h"
#include "exchange/unload/declexport.h"
#include "exchange/unload/unloadfiles.h"
#include "exchange/unload/xmlvalidate.h"
#include "exchange/unload/xsltview.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/modules/appserver.h"
#include "services/python/scripthostintf.h"
#include "services/startup/startup.h"

#include <QtCore/QFile>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSet>

namespace {

void UnloadLayoutsSet(TcdsTable *t, const char *field, const QVariant &value)
{
    t->FieldByName(QLatin1String(field))->SetAsVariant(value);
}

// The scripts' export (`_system.unlogtd`, `_system.exunlogtd`) and
// `_system.dbfcreate`, and the scripts' Excel load through the Excel import module.
class TUnloadDbfService final : public TInterfacedObject<IZRNDeclExport>
{
public:
    HRESULT UnloadDeclarationDbf(const QString &nd, const QString &folder, int mode) override
    {
        return UnlogtdExport(nd, folder, mode, QStringLiteral("all")) ? S_OK : S_FALSE;
    }
    HRESULT UnloadDeclarationForScript(const QString &nd, const QString &mapName, bool electronicCopy,
                                       IUnloadMap *, IZRNExportFileFilter *filter, bool selective) override
    {
        // the caller has made its map the current receiver
        return ExunlogtdExport(nd, mapName, electronicCopy, selective, filter) ? S_OK : S_FALSE;
    }
    HRESULT CreateDbfFromTemplate(const QString &folder, const QString &templateName,
                                  const QString &outputName) override
    {
        return CreateUnloadDbfFile(folder, templateName, outputName) ? S_OK : S_FALSE;
    }
    HRESULT LoadFromExcel(const QString &fileName, IZRNDataRecord *record, int *modalResult) override
    {
        QString file = fileName;
        const int result = LoadScriptFileFromExcel(&file, record);
        if (modalResult)
            *modalResult = result;
        return S_OK;
    }
};

bool s_unloadLayoutsDue = false; // the tables were made: the layouts' load waits

// The tables were made: the layouts are loaded once the start is idle, or by
// their first reader before that (EnsureShippedUnloadLayouts), whichever
// comes first. A new workplace's load is most of its files' writing; the
// list needs none of it.
class TUnloadLayoutsLoad final : public TInterfacedObject<IZRNAction>
{
public:
    HRESULT Execute(IUnknown *) override
    {
        if (s_unloadLayoutsDue)
            return S_OK;
        s_unloadLayoutsDue = true;
        RunWhenStartIsIdle([] { EnsureShippedUnloadLayouts(); });
        return S_OK;
    }
};

} // namespace

QByteArray ShippedUnloadLayouts()
{
    QFile file(QStringLiteral(":/unload/layouts.json"));
    if (!file.open(QIODevice::ReadOnly))
        throw EZRNError(QStringLiteral("Нет форматов выгрузки программы (%1)").arg(file.fileName()));
    return file.readAll();
}

namespace {

// Whether the layouts' table holds a row. Asked of its database when the
// table is closed: opening it would read every layout's file (each start).
bool UnloadLayoutsStored(TcdsTable *st)
{
    if (!st->Active()) {
        try {
            std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(st);
            q->ConvertQuotes = false;
            q->SetSQLText(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(st->TableName));
            q->Open();
            return q->Fields(0)->AsInteger() > 0;
        } catch (const EZRNError &) {
            // a database without statements: the table itself tells
        }
        st->Open();
    }
    st->CancelRange();
    return !st->IsEmpty();
}

} // namespace

int LoadShippedUnloadLayouts()
{
    if (!dd || !dd->Struct || !dd->UnloCFG)
        return 0;
    TcdsTable *st = dd->Struct;
    TcdsTable *cfg = dd->UnloCFG;
    if (UnloadLayoutsStored(st))
        return 0;
    if (!st->Active())
        st->Open();
    st->CancelRange();
    if (!cfg->Active())
        cfg->Open();
    const QJsonObject layouts = QJsonDocument::fromJson(ShippedUnloadLayouts()).object();
    QSet<QString> configured;
    for (cfg->First(); !cfg->Eof(); cfg->Next())
        configured.insert(cfg->FieldByName(QStringLiteral("ARM"))->AsString() + u'|' +
                          cfg->FieldByName(QStringLiteral("FILENAME"))->AsString());
    TcdsTransaction transaction(st);
    int members = 0;
    st->BeginBatchPost();
    for (const QJsonValue &v : layouts.value(QStringLiteral("members")).toArray()) {
        const QJsonObject m = v.toObject();
        st->Append();
        UnloadLayoutsSet(st, "ARMTYPE", m.value(QStringLiteral("armtype")).toInt());
        UnloadLayoutsSet(st, "VERSION", m.value(QStringLiteral("version")).toInt());
        UnloadLayoutsSet(st, "FILENAME", m.value(QStringLiteral("filename")).toString());
        UnloadLayoutsSet(st, "POS", m.value(QStringLiteral("pos")).toInt());
        UnloadLayoutsSet(st, "DESC", m.value(QStringLiteral("desc")).toString());
        st->FieldByName(QStringLiteral("FILE"))
            ->SetAsBytes(QByteArray::fromBase64(m.value(QStringLiteral("file")).toString().toLatin1()));
        st->Post();
        ++members;
    }
    st->EndBatchPost();
    cfg->BeginBatchPost();
    for (const QJsonValue &v : layouts.value(QStringLiteral("unlocfg")).toArray()) {
        const QJsonObject r = v.toObject();
        const QString file = r.value(QStringLiteral("filename")).toString();
        if (configured.contains(QString::number(r.value(QStringLiteral("arm")).toInt()) + u'|' + file))
            continue;
        cfg->Append();
        UnloadLayoutsSet(cfg, "ARM", r.value(QStringLiteral("arm")).toInt());
        UnloadLayoutsSet(cfg, "FILENAME", file);
        UnloadLayoutsSet(cfg, "OUTFIELD", r.value(QStringLiteral("outfield")).toString());
        UnloadLayoutsSet(cfg, "INFIELD", r.value(QStringLiteral("infield")).toString());
        UnloadLayoutsSet(cfg, "INCONTROL", r.value(QStringLiteral("incontrol")).toString());
        UnloadLayoutsSet(cfg, "INLOAD", r.value(QStringLiteral("inload")).toString());
        UnloadLayoutsSet(cfg, "Out", r.value(QStringLiteral("out")).toBool());
        cfg->Post();
    }
    cfg->EndBatchPost();
    transaction.Commit();
    return members;
}

bool ShippedUnloadLayoutsDue()
{
    return s_unloadLayoutsDue;
}

void EnsureShippedUnloadLayouts()
{
    if (!s_unloadLayoutsDue)
        return;
    s_unloadLayoutsDue = false;
    // a workplace without the layouts still works; the export then names what is missing
    try {
        LoadShippedUnloadLayouts();
    } catch (const EZRNError &e) {
        ShowWarningMsg(QStringLiteral("Не удалось загрузить форматы выгрузки: %1").arg(e.message()));
    }
}

void InstallUnloadExport()
{
    RegisterXmlValidateFunction();
    // the outside XML check of a declaration and its view through the customs' stylesheet: the current
    // declaration's document "gtdout.xml" in a folder of its own
    InstallXmlCheckView();
    DeclarationExportRoutine() = [](bool adjustmentWindow) { ExportDeclarationOrKdt(adjustmentWindow); };
    DeclListServices().ExportDeclarations = [](const QStringList &marked,
                                               const std::function<void(int)> &unmark) {
        ExportListCommand(marked, unmark);
    };
    UnloadServerSetupHook() = [](IUnknown *server) {
        ComPtr<IZRNServer> events;
        if (!server || !Supports(server, events))
            return;
        const ComPtr<TUnloadLayoutsLoad> load = MakeCom<TUnloadLayoutsLoad>();
        events->SubscribeEvent(QStringLiteral("CREATETABLES"), static_cast<IZRNAction *>(load.get()));
        const ComPtr<TUnloadDbfService> service = MakeCom<TUnloadDbfService>();
        events->AddInterfaceProvider(static_cast<IZRNDeclExport *>(service.get()));
        RegisterDeclExportProviders(server);
    };
}
