// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/supplements/outsidetexts.h"

#include "data/client/cdstable.h"
#include "declaration/main/mainservices.h"
#include "declaration/model/cardfill.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/listservices.h"
#include "declaration/model/printtexts.h"
#include "declaration/model/typeconditions.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/jobs/zrn_log.h"
#include "framework/util/strutils.h"
#include "framework/util/waitcursor.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "printing/supplements/outsideedit.h"
#include "printing/texts/g31texts.h"

#include <QtCore/QScopeGuard>

#include <optional>

namespace {

// Makes the print texts of the supplement tables again from the records of the current declaration
// held by dm. A run goes table by table: OutsideTextsSubset narrows the table to the declaration,
// GeneratePrintTexts distributes the rows into a pool, and the writer found by table name takes
// the pool. ENeedUpdate turns a partial run of GenerateAllOutsideTexts into one full run, and in
// the editor sets a flag instead. AppendGoodsDInfo is a separate path: it cuts a text into records
// and then checks its length for the XML export. InstallOutsideTexts hands these entry points to
// the services other modules call.
bool s_outsideTextsRunning = false;

// A missing table, a missing field and an empty value all read as an empty string, so a caller may
// chain toInt() and get 0.
QString outsideTextsValue(TDataSet *table, const QString &name)
{
    TField *f = table ? table->FindField(name) : nullptr;
    return f ? f->AsString() : QString();
}

// Reads the record dm->kdt stands on, so moving that cursor changes which adjustment the next
// subset covers. 0 means there is no adjustment.
int outsideTextsAdjustment()
{
    return dm && dm->kdt && dm->kdt->Active() && !dm->kdt->IsEmpty()
               ? outsideTextsValue(dm->kdt, QStringLiteral("NPP")).toInt()
               : 0;
}

// A component with the right name is accepted only when it is also listed in dm->Tables().
// Otherwise the answer is null, as for an unknown name.
TcdsTable *outsideTextsTable(const QString &name)
{
    auto *table = dm ? qobject_cast<TcdsTable *>(dm->FindComponentByName(name)) : nullptr;
    return table && dm->Tables().contains(table) ? table : nullptr;
}

// What a subset opened by the table copies of its source's fields: the texts
// are made from the captions, visibility and number formats.
void outsideTextsCopyFieldSettings(TcdsTable *source, TcdsTable *subset)
{
    for (int i = 0; i < source->FieldCount(); ++i) {
        TField *from = source->Fields(i);
        // Fields are paired by name, not by position, and a field the subset lacks is passed over.
        TField *to = subset->FindField(from->FieldName());
        if (!to)
            continue;
        to->SetProviderFlags(from->ProviderFlags());
        to->SetVisible(from->Visible());
        to->SetDisplayLabel(from->DisplayLabel());
        // The number format is copied only between two float fields, and the precision only when
        // both objects really are TFloatField, hence the casts.
        if (from->DataType() == ftFloat && to->DataType() == ftFloat) {
            to->SetDisplayFormat(from->DisplayFormat());
            if (const auto *a = dynamic_cast<const TFloatField *>(from))
                if (auto *b = dynamic_cast<TFloatField *>(to))
                    b->SetPrecision(a->Precision());
        }
    }
}

void outsideTextsRun(const QString &tableName, const QStringList &keyFields, bool showErrors)
{
    // The writer is looked up under the full name, variant included, so "DTSDINFO|1" and
    // "DTSDINFO|2" are separate lookups.
    GenerateOutsideTexts(tableName, FindSupplementWriter(tableName), {}, keyFields, showErrors);
}

// The XML length limit of a box 31 text kind and what it is; 0 for none.
int outsideTextsLimit(const QString &kind, QString &description)
{
    if (kind == u"01") {
        description = QStringLiteral("традиционного наименования");
        return 1000;
    }
    if (kind == u"G1") {
        description = QStringLiteral("наименования группы товаров");
        return 1250;
    }
    // The description is left untouched here, so a caller must test the limit before using it.
    return 0;
}

} // namespace

// The caller owns the result, which is returned open and on its first row. The declaration and the
// adjustment are taken from the current records of dm->Decl and dm->kdt, so both must be
// positioned beforehand.
std::unique_ptr<TcdsTable> OutsideTextsSubset(const QString &baseTable)
{
    TcdsTable *source = outsideTextsTable(baseTable);
    if (!source)
        return nullptr;
    const QString nd = outsideTextsValue(dm->Decl, QStringLiteral("ND"));
    const int npp = outsideTextsAdjustment();
    // Both conditions are needed: a table without NPP is narrowed by ND alone even when the
    // declaration has an adjustment.
    const bool byAdjustment = npp && source->FindField(QStringLiteral("NPP"));
    // Every row of the subset has the one declaration (and adjustment): those
    // leading fields of the index order nothing, and sorting on them costs a
    // comparison of equal texts at every step. The order is set before the
    // subset opens, so its rows are sorted once.
    QString order;
    if (!source->Indexes().isEmpty()) {
        QString fields;
        TcdsTable::IndexLineOptions(source->Indexes().first(), 0, false, &fields);
        QStringList parts = fields.split(u';', Qt::SkipEmptyParts);
        const QStringList held = byAdjustment ? QStringList{QStringLiteral("ND"), QStringLiteral("NPP")}
                                              : QStringList{QStringLiteral("ND")};
        // Only leading fields are dropped, and the last one stays so that an order never becomes
        // empty here. With an adjustment "ND;NPP;G32" becomes "G32"; without one "ND;G32;NPP"
        // becomes "G32;NPP"; a lone "ND" is kept.
        while (parts.size() > 1 && held.contains(parts.first().trimmed(), Qt::CaseInsensitive))
            parts.removeFirst();
        order = parts.join(u';');
    }
    const QString keys = byAdjustment ? QStringLiteral("ND;NPP") : QStringLiteral("ND");
    TVarRecArray values{TVarRec(QVariant(nd))};
    if (byAdjustment)
        values.push_back(TVarRec(QVariant(npp)));
    // The last argument leaves the subset closed when an order is still to be set, and lets it
    // open at once when there is none.
    std::unique_ptr<TcdsTable> subset =
        source->CreateSubset(keys, values, true, false, -1, false, order.isEmpty());
    if (!subset)
        return nullptr;
    // The sequence matters: the order goes in first, then the subset opens, and then the field
    // settings are copied by hand, because this path opens the subset outside CreateSubset.
    if (!order.isEmpty()) {
        subset->SetTableIndexFields(order);
        subset->Open();
        outsideTextsCopyFieldSettings(source, subset.get());
    }
    // The names are compared exactly, in upper case; GenerateOutsideTexts passes its base name
    // already converted.
    if (baseTable == u"DCLDINFO" || baseTable == u"KDTDINFO") {
        subset->SetFilter(QStringLiteral("TYP_NGR <> '13'"));
        subset->SetFiltered(true);
    }
    subset->First();
    return subset;
}

// Apart from an ENeedUpdate that is passed on, standard exceptions end here as a warning or a log
// entry, including the one thrown below for an unknown table. A caller therefore can't tell from
// the return that a table failed.
void GenerateOutsideTexts(const QString &tableName, const TSupplementWriter &writer,
                          const std::function<TDataSet *(TDataSet *)> &filter, const QStringList &keyFields,
                          bool showErrors)
{
    // The part before "|" names the table to read: "DTSDINFO|2" reads DTSDINFO, while the
    // generator and the messages still get the full name.
    const QString base = tableName.section(u'|', 0, 0).toUpper();
    try {
        if (!dm)
            return;
        auto pool = CreatePrintTextPool();
        const TWaitCursor wait;
        std::unique_ptr<TcdsTable> subset = OutsideTextsSubset(base);
        if (!subset)
            throw EZRNError(QStringLiteral("Таблица %1 не входит в модуль данных декларации").arg(base));
        QStringList names;
        // Empty names don't count towards the limit: the first eleven non-empty keys are kept and
        // later ones are ignored.
        for (const QString &k : keyFields)
            if (!k.isEmpty() && names.size() < 11)
                names << k;
        TDataSet *data = filter ? filter(subset.get()) : subset.get();
        // Owns the filter's answer only when it is a different table, since freeing the subset
        // twice would crash. Being declared after the subset, it is destroyed first, while the
        // rows it may read from still exist.
        std::unique_ptr<TDataSet> filtered(data != subset.get() ? data : nullptr);
        if (!data)
            return;
        QString text;
        GeneratePrintTexts(tableName, data, *pool, text, nullptr, names, GetDeclType());
        // The false asks for the whole declaration; the editor passes its CurrentGoodsOnly in the
        // same place.
        if (writer)
            writer(false, *pool);
    } catch (const ENeedUpdate &e) {
        // This handler must stand before the general one, as ENeedUpdate would match that too. The
        // bare rethrow leaves the whole try block, so the general handler doesn't see it and
        // GenerateAllOutsideTexts can start again.
        if (!base.startsWith(u"DTS"))
            throw;
        if (showErrors)
            ShowWarningMsg(QStringLiteral("Внимание! Ошибка при генерации текста для печати.\r\n") +
                           e.message());
        else
            LogError(
                QStringLiteral("Ошибка при генерации текста для печати %1: %2").arg(tableName, e.message()),
                0);
    } catch (const std::exception &e) {
        const QString message = QString::fromUtf8(e.what());
        if (showErrors)
            ShowWarningMsg(QStringLiteral("Внимание! Ошибка при генерации текста для печати.\r\n") + message);
        else
            LogError(QStringLiteral("Ошибка при генерации текста для печати %1: %2").arg(tableName, message),
                     0);
    }
}

void GenerateTransportTexts(int code, bool showErrors)
{
    // The codes are tested here, so GenerateAllOutsideTexts can call this for whatever code it
    // has.
    if (code != 18 && code != 99)
        return;
    GenerateOutsideTexts(
        QStringLiteral("DECL_DKD"), FindSupplementWriter(QStringLiteral("DECL_DKD")), {},
        {QStringLiteral("NTRANS"), QStringLiteral("VIDTRANS"), QStringLiteral("G212"), QStringLiteral("G29")},
        showErrors);
}

bool IsGeneratingOutsideTexts()
{
    return s_outsideTextsRunning;
}

void GenerateAllOutsideTexts(int code, bool showErrors)
{
    // A call made while a run is in progress, for example from something the run itself triggers,
    // returns without doing anything. The flag is a plain bool, which is enough on the main thread
    // alone.
    if (s_outsideTextsRunning || !dm)
        return;
    s_outsideTextsRunning = true;
    // Clears the flag on an exception as well; otherwise one failed run would block all later
    // ones.
    const auto clear = qScopeGuard([] { s_outsideTextsRunning = false; });
    const QStringList transportKeys{QStringLiteral("NTRANS"), QStringLiteral("VIDTRANS"),
                                    QStringLiteral("G212"), QStringLiteral("G29")};
    const QStringList packageKeys{QStringLiteral("PKSIGN"), QStringLiteral("PKVID"),
                                  QStringLiteral("PKKOLVO")};
    // The code is captured by reference so that the change to 99 in the handler below is seen on
    // the next pass. Each list tested here contains 99, so that pass takes in every group.
    const auto has = [&code](std::initializer_list<int> codes) {
        for (int c : codes)
            if (c == code)
                return true;
        return false;
    };
    bool restarted = false;
    for (;;) {
        try {
            GenerateTransportTexts(code, showErrors);
            if (has({40, 99}))
                outsideTextsRun(QStringLiteral("DECL_G40"), {}, showErrors);
            if (has({44, 99}))
                outsideTextsRun(QStringLiteral("DECL_G44"), {}, showErrors);
            if (has({31, 99})) {
                outsideTextsRun(QStringLiteral("PK"), packageKeys, showErrors);
                // Called directly instead of through outsideTextsRun, because this table is
                // generated with no writer.
                GenerateOutsideTexts(QStringLiteral("TOVG"), {}, {}, {}, showErrors);
                outsideTextsRun(QStringLiteral("DCLDINFO"), {QStringLiteral("TYP_NGR")}, showErrors);
            }
            TcdsTable *dts = outsideTextsTable(QStringLiteral("DTS"));
            // Without value declaration records the whole group is skipped. Code 111 selects all
            // five parts, and the form checks then decide which of the numbered variants run.
            if (dts && dts->Active() && !dts->IsEmpty()) {
                if (has({81, 99, 111}) && IsDtsForm1())
                    outsideTextsRun(QStringLiteral("DTSDINFO|1"), {}, showErrors);
                if (has({82, 99, 111}))
                    outsideTextsRun(QStringLiteral("DTSGINFO"), {}, showErrors);
                if (has({83, 99, 111}) && IsDtsForm2())
                    outsideTextsRun(QStringLiteral("DTSDINFO|2"), {}, showErrors);
                if (has({84, 99, 111}) && IsDtsForm3())
                    outsideTextsRun(QStringLiteral("DTSDINFO|3"), {}, showErrors);
                if (has({85, 99, 111}) && IsDtsForm4())
                    outsideTextsRun(QStringLiteral("DTSDINFO|4"), {}, showErrors);
            }
            if (has({99, 150}) && dm->kdt && dm->kdt->Active() && !dm->kdt->IsEmpty()) {
                // The subsets take their NPP from the current record, so this step makes the runs
                // below work on the last adjustment.
                dm->kdt->Last();
                outsideTextsRun(QStringLiteral("KDT_DKD"), transportKeys, showErrors);
                outsideTextsRun(QStringLiteral("KDT_PK"), packageKeys, showErrors);
                outsideTextsRun(QStringLiteral("KDT_TOVG"), {}, showErrors);
                outsideTextsRun(QStringLiteral("KDTDINFO"), {QStringLiteral("TYP_NGR")}, showErrors);
                outsideTextsRun(QStringLiteral("KDT_G44"), {}, showErrors);
                outsideTextsRun(QStringLiteral("KDT_G40"), {}, showErrors);
            }
            return;
        } catch (const ENeedUpdate &) {
            // one full run more; a table that asks again would ask for ever
            if (restarted)
                throw EZRNError(
                    QStringLiteral("Внимание! Ошибка при генерации текста для печати.\r\n"
                                   "Повторная перегенерация всех текстов для печати не помогла."));
            // Example: code 40 meets an ENeedUpdate, so the loop starts over as 99 from the
            // transport texts on. If any table asks again during that pass, the error above is
            // thrown out of the function.
            restarted = true;
            code = 99;
        }
    }
}

// --- box 31 additional information ---

void CheckXmlTextLength(int goodsItem, const QString &text, const QString &kind)
{
    QString description;
    const int limit = outsideTextsLimit(kind, description);
    // The limit itself is still allowed: for kind "01" a text of 1000 characters passes and one of
    // 1001 is reported. Kinds without a limit return here as well.
    if (limit == 0 || text.size() <= limit)
        return;
    // The identifier at the end is what the message is remembered by, so a second long text in the
    // same session, even of another goods item, isn't reported. The text itself isn't shortened
    // here.
    ShowInfoOncePerSession(
        QStringLiteral("Внимание! ") +
            QStringLiteral("Товар №%1. Длина введенного текста %2 символов.")
                .arg(goodsItem)
                .arg(text.size()) +
            QStringLiteral("\r\n") +
            QStringLiteral("Формат xml файлов накладывает ограничение на длину %1.").arg(description) +
            QStringLiteral("\r\n") +
            QStringLiteral("Максимальная длина текста не должна превышать %1 символов.").arg(limit) +
            QStringLiteral("\r\n") +
            QStringLiteral("Текст будет напечатан полностью, но выгрузится только первые %1 символов.")
                .arg(limit),
        QStringLiteral("{AC08D4B4-E784-4704-80DC-FA89C169850B}"));
}

void AppendGoodsDInfo(const QString &text, TcdsTable *table, const QString &nd, int goodsItem,
                      const QString &kind, int group, bool append, const QString &prefix)
{
    // A negative number stands for the declaration itself, without an adjustment.
    AppendGoodsDInfo(text, table, nd, -1, goodsItem, kind, group, append, prefix);
}

void AppendGoodsDInfo(const QString &text, TcdsTable *table, const QString &nd, int npp, int goodsItem,
                      const QString &kind, int group, bool append, const QString &prefix)
{
    if (!table)
        return;
    const QString line = OneLine(text);
    // Here 0 already counts as an adjustment number, unlike in outsideTextsAdjustment, where 0
    // means none.
    const bool adjustment = npp >= 0;
    std::unique_ptr<TcdsTable> subset;
    if (!nd.isEmpty()) {
        // The keys narrow the subset to one goods item and one kind, which is what makes the
        // deletion further down affect nothing else.
        if (adjustment)
            subset = table->CreateSubset(QStringLiteral("ND;NPP;G32;NGR;TYP_NGR"),
                                         {TVarRec(QVariant(nd)), TVarRec(QVariant(npp)),
                                          TVarRec(QVariant(goodsItem)),
                                          TVarRec(QVariant(QStringLiteral("31"))), TVarRec(QVariant(kind))},
                                         true, true, -1, true, true);
        else
            subset = table->CreateSubset(QStringLiteral("ND;G32;NGR;TYP_NGR"),
                                         {TVarRec(QVariant(nd)), TVarRec(QVariant(goodsItem)),
                                          TVarRec(QVariant(QStringLiteral("31"))), TVarRec(QVariant(kind))},
                                         true, true, -1, true, true);
    }
    // Without a declaration number the passed table itself is edited, and its cursor moves.
    TcdsTable *work = subset ? subset.get() : table;
    bool found = false;
    // Each deletion shrinks the subset, so the loop needs no step forward. The found flag stays
    // false, so the new text is then written whatever append says.
    if (!nd.isEmpty() && group == -1) {
        work->First();
        while (!work->IsEmpty())
            work->Delete();
    } else if (!nd.isEmpty()) {
        found = work->Locate(QStringLiteral("G32;G32G"), QVariantList{goodsItem, group});
    } else {
        found = work->FindKey({goodsItem, group});
    }
    // An existing record with append false leaves the table as it is; only the length check still
    // follows.
    if (!found || append) {
        // the records' own numbers, from the table's largest on
        TField *counter =
            table->AutoIncField() ? work->FindField(table->AutoIncField()->FieldName()) : nullptr;
        // Asked once for the whole text and then counted up locally: if the answer is 17, three
        // records get 17, 18 and 19.
        int next = counter && dm ? dm->GetNextTableNumber(table, counter->FieldName()) : 0;
        // A line of 600 characters gives records of 250, 250 and 100. An empty line still makes
        // one empty record, through the second condition and the break at the end of the loop.
        for (qsizetype at = 0; at < line.size() || (at == 0 && line.isEmpty()); at += 250) {
            work->Append();
            if (!nd.isEmpty())
                work->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
            if (adjustment)
                if (TField *f = work->FindField(QStringLiteral("NPP")))
                    f->SetAsInteger(npp);
            work->FieldByName(QStringLiteral("G32"))->SetAsInteger(goodsItem);
            work->FieldByName(QStringLiteral("NGR"))->SetAsString(QStringLiteral("31"));
            work->FieldByName(QStringLiteral("TYP_NGR"))->SetAsString(kind);
            // The prefix goes in front of each piece, and only when a record was found before.
            work->FieldByName(QStringLiteral("TEXT1"))
                ->SetAsString((found ? prefix : QString()) + line.mid(at, 250));
            if (group != -1)
                if (TField *f = work->FindField(QStringLiteral("G32G")))
                    f->SetAsInteger(group);
            if (counter)
                counter->SetAsInteger(next++);
            work->Post();
            if (line.isEmpty())
                break;
        }
    }
    if (nd.isEmpty())
        return;
    // When a subset was made, the work pointer is dangling from here on and must not be used
    // below.
    subset.reset();
    // Kind "G1" leaves before the length check, so its limit applies only to direct calls of
    // CheckXmlTextLength.
    if (kind == u"G1")
        return;
    QString full = u' ' + line;
    if (kind == u"01") {
        TDataSet *goods = adjustment ? static_cast<TDataSet *>(dm ? dm->kdt_dob : nullptr)
                                     : static_cast<TDataSet *>(dm ? dm->Doblist : nullptr);
        QString name;
        if (goods && goods->Active()) {
            if (auto *client = qobject_cast<TcdsTable *>(goods);
                client && client->Locate(QStringLiteral("G32"), goodsItem))
                name = outsideTextsValue(goods, QStringLiteral("G312C"));
        }
        // The name and the joining space count towards the limit: a name of 40 characters and a
        // text of 960 make 1001, one over the limit for "01".
        full = name + full;
    }
    CheckXmlTextLength(goodsItem, full, kind);
}

// --- the editor's closing step ---

bool TfmOutsideEdit::GenerateEditorTexts()
{
    // The result is true on each path that returns; failures leave as exceptions.
    if (!dm)
        return true;
    if (dm->IsDeclBlocked())
        throw EZRNError(
            QStringLiteral("Невозможно сгенерировать тексты для печати, декларация заблокирована"));
    std::function<void(TDataSource *, TField *)> handler;
    // The handler is set aside because walking through the goods below would fire it for each row.
    // The guard puts it back on an exception too.
    if (GoodsSource) {
        handler = std::move(GoodsSource->OnDataChange);
        GoodsSource->OnDataChange = nullptr;
    }
    const auto restore = qScopeGuard([this, &handler] {
        if (GoodsSource)
            GoodsSource->OnDataChange = std::move(handler);
    });
    auto pool = CreatePrintTextPool();
    const TWaitCursor wait;
    const QString ndValue = nd();
    const int npp = adjustmentNumber();
    // Writes the text into each goods row, editing and posting one at a time. The record number is
    // remembered first so the user's row can be selected again, and the controls stay disabled
    // until after the refresh.
    const auto eachGoods = [&](TCustomPrintText &text) {
        TDataSet *goods = GetKdtMode() && dm->kdt_dob ? static_cast<TDataSet *>(dm->kdt_dob)
                                                      : static_cast<TDataSet *>(dm->Doblist);
        if (!goods || !goods->Active())
            return;
        const QVariant position = goods->Fields(0) ? QVariant(goods->RecNo()) : QVariant();
        goods->DisableControls();
        const auto enable = qScopeGuard([goods] { goods->EnableControls(); });
        for (goods->First(); !goods->Eof(); goods->Next()) {
            EditIfBrowsing(goods);
            text.FillFields(goods, outsideTextsValue(goods, QStringLiteral("G32")).toInt());
            PostIfEditing(goods);
        }
        if (position.isValid())
            goods->SetRecNo(position.toInt());
        goods->Refresh();
    };
    // The listed codes have texts of their own, made from the goods or by a dedicated function.
    // The remaining ones go through the subset, the generator and the writer, much like
    // GenerateOutsideTexts.
    switch (PointCodeOpened) {
    case 53:
    case 162: {
        TG31_03PrintText text(ndValue, npp, 0);
        eachGoods(text);
        break;
    }
    case 120:
    case 207: {
        TG31_13PrintText text(ndValue, npp, 0);
        eachGoods(text);
        break;
    }
    case 90:
        UpdateG52Text(ndValue);
        break;
    case 149:
        UpdateG20Text(ndValue);
        break;
    default: {
        try {
            std::unique_ptr<TcdsTable> subset = OutsideTextsSubset(BaseTableName);
            if (!subset)
                break;
            // The editor's own first index replaces the order chosen by OutsideTextsSubset, here
            // with its leading fields kept.
            if (EditTable && !EditTable->Indexes().isEmpty()) {
                QString fields;
                TcdsTable::IndexLineOptions(EditTable->Indexes().first(), 0, false, &fields);
                if (!fields.isEmpty())
                    subset->SetTableIndexFields(fields);
            }
            TDataSet *data = TableFilterProc ? TableFilterProc(subset.get()) : subset.get();
            std::unique_ptr<TDataSet> filtered(data != subset.get() ? data : nullptr);
            if (!data)
                break;
            QList<int> kinds;
            for (const TPunktItem *item : AllPointItems)
                kinds << item->Id;
            QString text;
            // An empty list of kinds is passed as null, not as a list that selects nothing.
            GeneratePrintTexts(TableName, data, *pool, text, kinds.isEmpty() ? nullptr : &kinds, KeyFields,
                               GetDeclType());
            if (!PrintTextProc.IsEmpty())
                if (const TSupplementWriter writer = FindSupplementWriter(TableName))
                    writer(CurrentGoodsOnly, *pool);
        } catch (const ENeedUpdate &) {
            // The full run isn't started from here; the flag only records that it is needed. Other
            // errors pass on to the caller.
            NeedsFullRegeneration = true;
        }
        break;
    }
    }
    return true;
}

void TfmOutsideEdit::GenerateTextsForAllGoods()
{
    if (!AskYesNo(QStringLiteral("Сформировать текст для всех товаров")))
        return;
    // GenerateEditorTexts hands this flag to the writer, so it must be set before the window
    // closes.
    CurrentGoodsOnly = false;
    close();
}

void InstallOutsideTexts()
{
    // The list's services have no argument for showing errors, so theirs go to the log;
    // OutsideTextsGenerator below passes on the caller's choice.
    DeclListServices().GenerateAllOutsideTexts = [](int code) { GenerateAllOutsideTexts(code, false); };
    DeclListServices().GenerateTransportTexts = [](int code) { GenerateTransportTexts(code, false); };
    // a vehicle card's description beyond box 31 of the goods item of the current declaration
    CardFillServices().AppendGoodsDInfo = [](const QString &text, const QString &type, int g32) {
        // The data module is tested at each call, not at installation. Group −1 with append false
        // replaces the earlier description of that kind when the declaration has a number.
        if (dm)
            AppendGoodsDInfo(text, dm->DCLDINFO, outsideTextsValue(dm->Decl, QStringLiteral("ND")), g32, type,
                             -1, false, QString());
    };
    OutsideTextsGenerator() = [](int code, bool showErrors) { GenerateAllOutsideTexts(code, showErrors); };
}
