// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/adjustment/kdtxmlload.h"

#include "calc/dts/dtsviewer.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/intf/dbtools.h"
#include "declaration/main/doccreation.h"
#include "declaration/model/dd.h"
#include "declaration/model/declhelpers.h"
#include "declaration/model/corrections.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/dtssheethelpers.h"
#include "declaration/model/kdtdigests.h"
#include "declaration/model/listservices.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/g44docs.h"
#include "declaration/pickers/g44pref.h"
#include "documents/adjustment/kdtcorrections.h"
#include "documents/adjustment/kdtprevious.h"
#include "documents/adjustment/kdtsql.h"
#include "exchange/unload/declexport.h"
#include "exchange/unload/kdtunload.h"
#include "exchange/xmlload/xmlload.h"
#include "exchange/xmlload/xmlmapobject.h"
#include "exchange/xmlload/xmlselect.h"
#include "framework/core/hostserver.h"
#include "framework/jobs/zrn_log.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "printing/supplements/outsidetexts.h"
#include "services/dialogs/scriptdialogs.h"

#include <QtCore/QDate>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QScopeGuard>

#include <charconv>
#include <functional>
#include <optional>
#include <utility>

namespace {

bool KdtXmlEditing(const TDataSet *ds)
{
    return ds && (ds->State() == dsEdit || ds->State() == dsInsert);
}

void KdtXmlOpen(TDataSet *ds)
{
    if (ds && !ds->Active())
        ds->Open();
}

// The leading number of a text with either separator, with at most
// `decimals` decimals ("." the separator the fields read).
QString KdtXmlNumberText(const QVariant &value, int decimals)
{
    QString text = value.toString().trimmed();
    text.replace(u',', u'.');
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]*\\.?[0-9]*"));
    const QString lead = number.match(text).captured(0);
    bool ok = false;
    const double v = lead.toDouble(&ok);
    if (!ok)
        return QString();
    return FormatAmount(v, decimals, false);
}

int KdtXmlInt(const QVariant &value)
{
    bool ok = false;
    const int v = value.toString().trimmed().toInt(&ok);
    if (!ok)
        throw EZRNError(QStringLiteral("\"%1\" не является целым числом").arg(value.toString()));
    return v;
}

bool KdtXmlLocateGoods(int g32)
{
    return dm->kdt_dob->Locate(QStringLiteral("ND;NPP;G32"),
                               QVariantList{KdtCurrentNd(), KdtCurrentNpp(), g32});
}

// Whether the record at the place (RecNo) is the goods item's, read without a move.
bool KdtXmlGoodsAtPlace(TDataSet *ds, int recNo, int g32)
{
    if (!ds->Active() || recNo < 1 || recNo > ds->RecordCount())
        return false;
    bool same = false;
    ds->ReadRecordAt(recNo, [ds, g32, &same] { same = KdtInt(ds, "G32") == g32; });
    return same;
}

// The tables whose records fill the current header or goods row.
bool KdtXmlRowTable(const QString &t)
{
    return t == QLatin1String("KTDHEAD") || t == QLatin1String("KTDTOVAR") || t == QLatin1String("KTDG31QTY");
}

// "NPP_G32_group", the key of the correction and reset registers (made for
// two registers at every goods record: written straight, without a number text each).
QString KdtXmlRegisterKey(int npp, int g32, const QString &group)
{
    char digits[32];
    char *end = std::to_chars(digits, digits + 12, npp).ptr;
    *end++ = '_';
    end = std::to_chars(end, end + 12, g32).ptr;
    *end++ = '_';
    QString key;
    key.reserve(qsizetype(end - digits) + group.size());
    key.append(QLatin1String(digits, end));
    key.append(group);
    return key;
}

// The table or field name of the file in upper case: the script's names
// mostly are already, and then the name itself is the answer.
QString KdtXmlUpper(const QString &name)
{
    for (const QChar c : name)
        if (c.unicode() >= 0x80 || (c >= u'a' && c <= u'z'))
            return name.toUpper();
    return name;
}

} // namespace

// --- the base ---------------------------------------------------------------------------------

TXMLLoaderMapObject::TXMLLoaderMapObject(int mapType, int flags) : m_mapType(mapType), m_flags(flags) {}

TXMLLoaderMapObject::~TXMLLoaderMapObject() = default;

void TXMLLoaderMapObject::startunload(const QString &, int) {}

void TXMLLoaderMapObject::endunload(const QString &, int) {}

void TXMLLoaderMapObject::setinfo(const QString &) {}

void TXMLLoaderMapObject::starttable(const QString &tblname)
{
    m_primary = get_dataset1(tblname);
    m_secondary = get_dataset2(tblname);
}

void TXMLLoaderMapObject::endtable(const QString &)
{
    m_primary = nullptr;
    m_secondary = nullptr;
}

void TXMLLoaderMapObject::startrecord(const QString &)
{
    if (!m_primary)
        return;
    KdtXmlOpen(m_primary);
    KdtXmlOpen(m_secondary);
    m_primary->Append();
}

void TXMLLoaderMapObject::endrecord(const QString &)
{
    for (TDataSet *ds : {m_primary, m_secondary})
        if (KdtXmlEditing(ds))
            ds->Post();
}

void TXMLLoaderMapObject::setfield(const QString &tblname, const QString &fldname, QVariant &buf)
{
    if (!m_primary)
        return;
    SetMappedField(get_field_name(tblname, fldname), buf);
}

void TXMLLoaderMapObject::SetMappedField(const QString &name, QVariant &buf)
{
    if (!m_primary || name.isEmpty())
        return;
    TDataSet *ds = m_primary;
    TField *field = m_primary->FindField(name);
    if (!field && m_secondary) {
        ds = m_secondary;
        field = m_secondary->FindField(name);
    }
    if (!field)
        return;
    if (!buf.isValid() || buf.isNull()) {
        EditIfBrowsing(ds);
        field->Clear();
        return;
    }
    SetFieldFromText(field, ds, buf, buf.toString());
}

TDataSet *TXMLLoaderMapObject::get_dataset1(const QString &)
{
    return nullptr;
}

TDataSet *TXMLLoaderMapObject::get_dataset2(const QString &)
{
    return nullptr;
}

QString TXMLLoaderMapObject::get_field_name(const QString &tblname, const QString &fldname)
{
    // asked for every value of a file: the unload layout's answer is kept for the object's life
    QHash<QString, QString> &names = m_fieldNames[tblname];
    if (const auto it = names.constFind(fldname); it != names.cend())
        return *it;
    return *names.insert(fldname, MapUnloadFieldName(tblname, fldname));
}

// --- the adjustment declaration ----------------------------------------------------------------

TcdsTable *MapKdtXmlTable(const QString &name)
{
    if (!dm)
        return nullptr;
    const QString t = KdtXmlUpper(name);
    if (t == QLatin1String("KTDHEAD"))
        return dm->kdt;
    if (KdtXmlRowTable(t))
        return dm->kdt_dob;
    const struct
    {
        const char *xml;
        TcdsTable *table;
    } map[] = {{"KDTPLATV", dm->kdt_gb},
               {"KDTTRANS", dm->kdt_dkd},
               {"KDTSUMPP", dm->Decl_PP},
               {"DECL_PP", dm->Decl_PP},
               {"KDTPLATR", dm->kdt_g47},
               {"KDTDINFO", dm->kdtdinfo},
               {"KDTTERMS", dm->kdtdinfo},
               {"KDTCONT", dm->kdtdinfo},
               {"KDTAMNUM", dm->kdtdinfo},
               {"KDTPOWER", dm->kdtdinfo},
               {"KDTPK", dm->kdt_pk},
               {"KTDTOVG", dm->kdt_tovg},
               {"KDT_TOVG_SN", dm->kdt_tovg_sn},
               {"KDT_TOVG_G44", dm->KDT_TOVG_G44},
               {"KDTAVTMB", dm->kdt_avt},
               {"KDTPREDD", dm->kdt_g40},
               {"KDTTECHD", dm->kdt_g44},
               {"IPOKDT", dm->IPOKDT},
               {"KDTMARKS", dm->KDTMarks}};
    for (const auto &entry : map)
        if (t == QLatin1String(entry.xml))
            return entry.table;
    return nullptr;
}

QString KdtXmlGroupName(const QString &tblname, const QString &ngr)
{
    const QString t = KdtXmlUpper(tblname);
    const struct
    {
        const char *xml, *table;
        int code;
    } groups[] = {{"KDTPLATV", "KDT_GB", 197},
                  {"KDTPLATR", "KDT_G47", 196},
                  {"KDTDINFO", "DCLDINFO", 56},
                  {"KDTTERMS", "DCLDINFO", 57},
                  {"KDTCONT", "DCLDINFO", 53},
                  {"KDTAMNUM", "DCLDINFO", 54},
                  {"KDTPOWER", "DCLDINFO", 52},
                  {"KDTPK", "PK", 65},
                  {"KTDTOVG", "TOVG", 81},
                  {"KDT_TOVG_SN", "TOVG_SN", 59},
                  {"KDT_TOVG_G44", "TOVG_SN", 550},
                  {"KDTAVTMB", "DECL_AVT", -1},
                  {"KDTPREDD", "DECL_G40", 43},
                  {"KDTTECHD", "KDT_G44", 180},
                  // the marking box: never an entry without a name
                  {"KDTMARKS", "KDTMARKS", 207}};
    if (t == QLatin1String("KDTTRANS")) {
        const QString n = ngr.trimmed();
        const int code = n == QLatin1String("18")   ? 31
                         : n == QLatin1String("21") ? 32
                         : n == QLatin1String("29") ? 33
                                                    : 0;
        return GetBoxDigestName(QStringLiteral("KDT_DKD"), code);
    }
    for (const auto &g : groups)
        if (t == QLatin1String(g.xml))
            return GetBoxDigestName(QLatin1String(g.table), g.code);
    return {};
}

TKDTout_CU::TKDTout_CU(int mapType, int flags) : TXMLLoaderMapObject(mapType, flags) {}

TKDTout_CU::~TKDTout_CU()
{
    Abandon();
}

void TKDTout_CU::Abandon()
{
    for (TcdsTable *t : std::exchange(m_batched, {}))
        t->CancelBatchPost();
    QuietGoodsList(false);
    if (!m_attached)
        return;
    DetachHandlers();
    SetKdtMode(m_mode);
}

void TKDTout_CU::startunload(const QString &, int)
{
    m_mode = GetKdtMode();
    SetKdtMode(true);
    m_numbers.clear();
    m_numberOf.clear();
    m_tables.clear();
    m_signs.clear();
    m_storedG47.clear();
    m_goodsRows.clear();
    m_listedGoods.clear();
    m_goodsSnapshotDue = false;
    m_corrections.clear();
    m_resets.clear();
    m_resetKeys.clear();
    m_correctionKeys.clear();
    m_saved.clear();
    for (TDataSource *source : {dm->dsKdt, dm->dsKdt_dob, dm->dsKdt_reg}) {
        if (!source)
            continue;
        auto previous = source->OnDataChange;
        m_saved.append({source, previous});
        source->OnDataChange = [previous](TDataSource *s, TField *field) {
            if (previous)
                previous(s, field);
            if (field && !KdtCreating() && !IsGeneratingOutsideTexts())
                RegisterKdtFieldCorrection(field);
        };
    }
    m_attached = true;
    StartBatches();
}

void TKDTout_CU::StartBatches(bool withG47)
{
    // the goods rows and box 47 rows of the file go to the database together
    for (TcdsTable *t : {dm->kdt_dob, withG47 ? dm->kdt_g47 : nullptr})
        if (t && !t->BatchMode()) {
            t->BeginBatchPost();
            m_batched.append(t);
        }
}

void TKDTout_CU::SendBatches()
{
    for (TcdsTable *t : std::exchange(m_batched, {}))
        t->EndBatchPost();
}

void TKDTout_CU::DetachHandlers()
{
    for (const auto &[source, previous] : std::as_const(m_saved))
        source->OnDataChange = previous;
    m_saved.clear();
    m_attached = false;
}

void TKDTout_CU::endunload(const QString &, int)
{
    if (!m_attached)
        return;
    DetachHandlers();
    const auto restore = qScopeGuard([this] {
        SetKdtMode(m_mode);
        KdtUpdateDeclType();
        PostOrCancel(dm->Decl);
    });
    SendBatches();
    // the register's new marks too: what follows reads the database
    KdtRegisterMemoWrite();
    QuietGoodsList(false);
    RecountLoadedGoods();
    {
        // the print texts walk the goods items a dozen times: no walk takes a
        // snapshot of the rows it passes, the rows shown at the end take theirs
        const TKdtLoadingScope quiet;
        GenerateAllOutsideTexts(150, false);
    }
    TakeKdtSnapshot(dm->kdt);
    TakeKdtSnapshot(dm->kdt_dob);
    if (!Silent())
        ShowInfoMsg(QStringLiteral("Загрузка КДТ выполнена"));
}

void TKDTout_CU::QuietGoodsList(bool quiet)
{
    // the declaration's goods list follows each goods item the file names;
    // its detail tables and controls follow once, when the list speaks again
    if (quiet == m_goodsListQuiet || !dm || !dm->Doblist)
        return;
    m_goodsListQuiet = quiet;
    if (quiet)
        dm->Doblist->DisableControls();
    else
        dm->Doblist->EnableControls();
}

void TKDTout_CU::RecountLoadedGoods()
{
    // the goods items' marks were set with the rules held: each adjustment
    // of the file counts its corrected goods items once, at the end
    const int shown = KdtCurrentNpp();
    const QString nd = KdtCurrentNd();
    for (const QString &line : std::as_const(m_numbers)) {
        const int npp = line.section(u'=', 1).toInt();
        if (npp == KdtCurrentNpp() || dm->kdt->Locate(QStringLiteral("ND;NPP"), QVariantList{nd, npp}))
            RecountKdtGoods(dm->kdt_dob);
    }
    if (KdtCurrentNpp() != shown)
        dm->kdt->Locate(QStringLiteral("ND;NPP"), QVariantList{nd, shown});
}

void TKDTout_CU::starttable(const QString &) {}

bool TKDTout_CU::FirstReset(int g32, const QString &group)
{
    const QString key = KdtXmlRegisterKey(KdtCurrentNpp(), g32, group);
    if (m_resetKeys.contains(key))
        return false;
    m_resetKeys.insert(key);
    m_resets.append(key);
    return true;
}

void TKDTout_CU::startrecord(const QString &tblname)
{
    TXMLLoaderMapObject::starttable(tblname);
    if (!m_primary)
        return;
    const TXmlTable t = TableOf(tblname).kind;
    if (RowTable(t))
        return;
    const QString nd = KdtCurrentNd();
    const int npp = KdtCurrentNpp();
    // box 47 is emptied once its record names the goods item (setfield "G32")
    if (t == TXmlTable::PlatV) {
        if (FirstReset(0, QStringLiteral("CTGB"))) {
            KdtXmlOpen(dm->kdt_gb);
            dm->kdt_gb->DeleteWhere(QStringLiteral("ND;NPP"), {TVarRec(nd), TVarRec(npp)}, true);
        }
    } else if (t == TXmlTable::SumPP) {
        if (FirstReset(0, QStringLiteral("DECL_PP"))) {
            KdtXmlOpen(dm->Decl_PP);
            dm->Decl_PP->Refresh();
            ClearDeclPayDocs(true);
        }
    }
    TXMLLoaderMapObject::startrecord(tblname);
}

bool TKDTout_CU::LocateGoods(int g32)
{
    TcdsTable *goods = dm->kdt_dob;
    const int npp = KdtCurrentNpp();
    const quint64 key = (quint64(quint32(npp)) << 32) | quint32(g32);
    // avoid: a search of the key at every record. The place a record found the
    // item at serves its next records (box 47's come after all goods records);
    // an item not found yet is tried at its number's place, where the
    // adjustment's goods rows, numbered from 1 in their order, keep it
    const auto known = m_goodsRows.constFind(key);
    const int place = known != m_goodsRows.cend() ? *known : g32;
    if (KdtXmlGoodsAtPlace(goods, place, g32)) {
        goods->SetRecNo(place);
        if (KdtInt(goods, "G32") == g32 && KdtInt(goods, "NPP") == npp) {
            if (known == m_goodsRows.cend())
                m_goodsRows.insert(key, place);
            return true;
        }
    }
    if (!KdtXmlLocateGoods(g32))
        return false;
    m_goodsRows.insert(key, goods->RecNo());
    return true;
}

void TKDTout_CU::ShowListedGoods(int g32)
{
    TcdsTable *list = dm->Doblist;
    if (list->Active() && !list->IsEmpty() && KdtInt(list, "G32") == g32) {
        // IsGoodsItemPresent's answer without a move; the place is kept for the item's next record
        if (!m_listedGoods.contains(g32))
            m_listedGoods.insert(g32, list->RecNo());
        return;
    }
    if (const auto it = m_listedGoods.constFind(g32);
        it != m_listedGoods.cend() && KdtXmlGoodsAtPlace(list, *it, g32)) {
        list->SetRecNo(*it);
        if (KdtInt(list, "G32") == g32)
            return;
    }
    if (IsGoodsItemPresent(g32))
        m_listedGoods.insert(g32, list->RecNo());
}

bool TKDTout_CU::HasStoredG47(int g32)
{
    // the goods items of the adjustment with box 47 rows in the database, read
    // once an adjustment: the file's own rows are stored only after their
    // item's stored ones went, so no item gains rows before its turn
    TcdsTable *g47 = dm->kdt_g47;
    if (!KdtSqlDirect(g47))
        return true;
    const int npp = KdtCurrentNpp();
    auto it = m_storedG47.find(npp);
    if (it == m_storedG47.end()) {
        QSet<int> items;
        static TKdtStatement s_items(
            QStringLiteral("SELECT DISTINCT %3 FROM %0 WHERE %1 = :ND AND %2 = :NPP"), {"ND", "NPP", "G32"});
        KdtSqlRows(g47, s_items, {{QStringLiteral("ND"), KdtCurrentNd()}, {QStringLiteral("NPP"), npp}},
                   [&items](const QVariantList &row) { items.insert(row.value(0).toInt()); });
        it = m_storedG47.insert(npp, items);
    }
    return it->remove(g32);
}

void TKDTout_CU::RecordCorrection(const QString &group, int g32)
{
    const int npp = KdtCurrentNpp();
    if (group.isEmpty()) {
        // no box to name: the goods item still counts as corrected
        SetKDTItemCorrected(npp, g32, true, false);
        return;
    }
    const QString key = KdtXmlRegisterKey(npp, g32, group);
    if (m_correctionKeys.contains(key))
        return;
    m_correctionKeys.insert(key);
    m_corrections.append(key);
    AddCorrection(npp, g32, group, QStringLiteral("3"), QStringLiteral("Да"));
}

void TKDTout_CU::setfield(const QString &tblname, const QString &fldname, QVariant &buf)
{
    if (!m_primary)
        return;
    const TTableOf table = TableOf(tblname);
    const TXmlTable t = table.kind;
    const TXmlField f = FieldOf(fldname);
    // the row's key comes from the declaration, never from the file
    if (f == TXmlField::Nd)
        return;
    const bool itemZero = t == TXmlTable::PlatV || t == TXmlTable::Trans || t == TXmlTable::Head;
    if (f == TXmlField::Npp) {
        if (t == TXmlTable::Head) {
            QuietGoodsList(false); // the creation copies the goods items with their rows
            SendBatches();
            // the new goods rows wait in the load's batch: a row the file changes is written once
            StartBatches(false);
            // the creation writes the register its own ways: a memo of it reads again
            KdtRegisterMemoForget();
            const bool made = CreateKDT(-1, false, false);
            KdtRegisterMemoForget();
            m_storedG47.clear(); // the creation copies box 47 as well
            StartBatches();
            if (!made)
                throw EZRNError(
                    QStringLiteral("Не удалось создать КДТ для записи %1 файла.").arg(buf.toString()));
            m_numbers.append(QStringLiteral("%1=%2").arg(KdtXmlInt(buf)).arg(KdtCurrentNpp()));
            m_numberOf.insert(KdtXmlInt(buf), KdtCurrentNpp()); // a number announced again: its last header
            // the new adjustment's first values, which its creation took no
            // snapshot of: the corrections of its header and first goods item
            // keep the values they replace
            TakeKdtSnapshot(dm->kdt);
            TakeKdtSnapshot(dm->kdt_dob);
            m_goodsSnapshotDue = false;
            return;
        }
        // a number no header announced is no number at all: the call fails
        const auto number = m_numberOf.constFind(KdtXmlInt(buf));
        const int npp = number != m_numberOf.cend() ? *number : KdtXmlInt(QString());
        if (npp != KdtCurrentNpp() &&
            !dm->kdt->Locate(QStringLiteral("ND;NPP"), QVariantList{KdtCurrentNd(), npp}))
            return;
        if (t == TXmlTable::PlatV)
            RecordCorrection(table.group, 0);
        return;
    }
    if (f == TXmlField::G32) {
        const int g32 = KdtXmlInt(buf);
        if (g32 != KdtInt(dm->kdt_dob, "G32")) {
            // the goods row's snapshot of its first values serves only the
            // records that write into the row: a sub-record's move takes none,
            // the next row record on the item takes it
            const bool rowRecord = RowTable(t);
            std::optional<TKdtLoadingScope> quiet;
            if (!rowRecord)
                quiet.emplace();
            if (!LocateGoods(g32))
                return;
            m_goodsSnapshotDue = !rowRecord;
        } else if (m_goodsSnapshotDue && RowTable(t)) {
            TakeKdtSnapshot(dm->kdt_dob);
            m_goodsSnapshotDue = false;
        }
        QuietGoodsList(true);
        ShowListedGoods(g32);
        if (t == TXmlTable::PlatR && FirstReset(g32, QStringLiteral("CTG47")) && HasStoredG47(g32)) {
            // the item's stored rows go before its first row of the file is
            // stored; the table reads them again once that row is posted
            const int removed = dm->kdt_g47->DeleteWhere(
                QStringLiteral("ND;NPP;G32"),
                {TVarRec(KdtCurrentNd()), TVarRec(KdtCurrentNpp()), TVarRec(g32)}, false);
            m_reloadG47 = m_reloadG47 || removed > 0;
        }
        if (!RowTable(t)) {
            RecordCorrection(table.group, itemZero ? 0 : g32);
            if (TField *field = m_primary->FindField(QLatin1String("G32"))) {
                EditIfBrowsing(m_primary);
                field->SetAsInteger(g32);
            }
        }
        return;
    }
    dm->PushChangeLock(true);
    const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
    const int npp = KdtCurrentNpp();
    if (f == TXmlField::G31_6 && t == TXmlTable::Goods) {
        AddCorrection(npp, KdtInt(dm->kdt_dob, "G32"), QStringLiteral("G31_6"), QStringLiteral("3"),
                      QStringLiteral("Да"));
        return;
    }
    if (f == TXmlField::G48 && t == TXmlTable::Head) {
        AddCorrection(npp, 0, QStringLiteral("G48"), QStringLiteral("3"), QStringLiteral("Да"));
        return;
    }
    if (f == TXmlField::Ngr && t == TXmlTable::Trans)
        RecordCorrection(KdtXmlGroupName(tblname, buf.toString()), 0);
    const QString name = get_field_name(tblname, fldname);
    SetMappedField(name, buf);
    // the goods table's controls are off during the load: its data sources say
    // nothing. The field is named again after the write (a quantity's name
    // follows which of its columns are filled)
    const QString registered = t == TXmlTable::Qty ? get_field_name(tblname, fldname) : name;
    for (TDataSet *ds : {m_primary, m_secondary})
        if (ds && ds->ControlsDisabled() && (ds == dm->kdt || ds == dm->kdt_reg || ds == dm->kdt_dob))
            if (TField *field = ds->FindField(registered))
                RegisterKdtFieldCorrection(field);
}

QString TKDTout_CU::get_field_name(const QString &tblname, const QString &fldname)
{
    if (TableOf(tblname).kind == TXmlTable::Qty) {
        const TXmlField f = FieldOf(fldname);
        if (f == TXmlField::Qty)
            return KdtText(dm->kdt_dob, "G315C").isEmpty() ? QStringLiteral("G315C")
                                                           : QStringLiteral("G315C2");
        if (f == TXmlField::Name)
            return KdtText(dm->kdt_dob, "G315CN").isEmpty() ? QStringLiteral("G315CN")
                                                            : QStringLiteral("G315CN2");
    }
    return TXMLLoaderMapObject::get_field_name(tblname, fldname);
}

void TKDTout_CU::endrecord(const QString &tblname)
{
    const TXmlTable t = TableOf(tblname).kind;
    const auto letter = [this](TDataSet *ds, const char *code, const char *sign) {
        const QString value = KdtText(ds, code);
        TField *field = ds->FindField(QLatin1String(sign));
        if (!value.isEmpty() && field) {
            EditIfBrowsing(ds);
            // the payment kinds' classifier stays as it is for the load
            auto known = m_signs.constFind(value);
            if (known == m_signs.cend())
                known = m_signs.insert(value, GetPaymentSign(value));
            field->SetAsString(*known);
        }
    };
    if (m_primary && t == TXmlTable::PlatR)
        letter(m_primary, "G471", "Letter");
    else if (m_primary && t == TXmlTable::PlatV)
        letter(m_primary, "GB1", "LETTER");
    else if (m_primary && t == TXmlTable::DInfo && KdtText(m_primary, "NGR") == QLatin1String("31") &&
             KdtText(m_primary, "TYP_NGR") == QLatin1String("10")) {
        TField *from = m_primary->FindField(QStringLiteral("IDMIN"));
        TField *to = m_primary->FindField(QStringLiteral("IDMAX"));
        if (TField *count = m_primary->FindField(QStringLiteral("KOLVO"))) {
            int days = 1;
            if (to && !to->IsNull()) {
                const QDate a = from ? DateTimeToQDate(from->AsDateTime()) : QDate();
                const QDate b = DateTimeToQDate(to->AsDateTime());
                days = a.isValid() && b >= a ? int(a.daysTo(b)) + 1 : 0;
            }
            EditIfBrowsing(m_primary);
            count->SetAsInteger(days);
        }
    } else if (m_primary && t == TXmlTable::SumPP) {
        const QString greatest =
            KdtSqlScalar(dm->Decl_PP, QStringLiteral("SELECT MAX(%1) FROM %0 WHERE %2 = :ND"),
                         {"GB1_1", "ND"}, {{QStringLiteral("ND"), KdtCurrentNd()}})
                .toString();
        const QChar next = greatest.isEmpty() ? QChar(33) : QChar(greatest.at(0).unicode() + 1);
        if (TField *field = m_primary->FindField(QStringLiteral("GB1_1"))) {
            EditIfBrowsing(m_primary);
            field->SetAsString(QString(next));
        }
    }
    TXMLLoaderMapObject::endrecord(tblname);
    if (m_reloadG47 && !KdtXmlEditing(dm->kdt_g47)) {
        m_reloadG47 = false;
        SendBatches();
        dm->kdt_g47->Reload();
        StartBatches();
    }
}

const TKDTout_CU::TTableOf &TKDTout_CU::TableOf(const QString &tblname)
{
    // asked at every value of the file: the script's few names are kept as given
    if (const auto it = m_tableOf.constFind(tblname); it != m_tableOf.cend())
        return *it;
    const QString t = KdtXmlUpper(tblname);
    const struct
    {
        const char *name;
        TXmlTable kind;
    } kinds[] = {
        {"KTDHEAD", TXmlTable::Head},   {"KTDTOVAR", TXmlTable::Goods}, {"KTDG31QTY", TXmlTable::Qty},
        {"KDTPLATV", TXmlTable::PlatV}, {"KDTPLATR", TXmlTable::PlatR}, {"KDTTRANS", TXmlTable::Trans},
        {"KDTSUMPP", TXmlTable::SumPP}, {"DECL_PP", TXmlTable::SumPP},  {"KDTDINFO", TXmlTable::DInfo}};
    TTableOf of;
    for (const auto &k : kinds)
        if (t == QLatin1String(k.name))
            of.kind = k.kind;
    of.group = KdtXmlGroupName(t);
    return *m_tableOf.insert(tblname, of);
}

TKDTout_CU::TXmlField TKDTout_CU::FieldOf(const QString &fldname)
{
    if (const auto it = m_fieldOf.constFind(fldname); it != m_fieldOf.cend())
        return *it;
    const QString f = KdtXmlUpper(fldname);
    const struct
    {
        const char *name;
        TXmlField kind;
    } kinds[] = {{"ND", TXmlField::Nd},       {"NPP", TXmlField::Npp},  {"G32", TXmlField::G32},
                 {"G31_6", TXmlField::G31_6}, {"G48", TXmlField::G48},  {"NGR", TXmlField::Ngr},
                 {"QTY", TXmlField::Qty},     {"NAME", TXmlField::Name}};
    TXmlField kind = TXmlField::Other;
    for (const auto &k : kinds)
        if (f == QLatin1String(k.name))
            kind = k.kind;
    return *m_fieldOf.insert(fldname, kind);
}

TDataSet *TKDTout_CU::get_dataset1(const QString &tblname)
{
    // asked at every record: the data module's tables stay for the load
    if (const auto it = m_tables.constFind(tblname); it != m_tables.cend())
        return *it;
    return *m_tables.insert(tblname, MapKdtXmlTable(tblname));
}

TDataSet *TKDTout_CU::get_dataset2(const QString &tblname)
{
    return TableOf(tblname).kind == TXmlTable::Head ? dm->kdt_reg : nullptr;
}

// --- the payments of a new adjustment -----------------------------------------------------------

TCalculationAmountPaymentKDT::TCalculationAmountPaymentKDT(int mapType, int flags)
    : TXMLLoaderMapObject(mapType, flags)
{
    OpenKDTTables();
}

TCalculationAmountPaymentKDT::~TCalculationAmountPaymentKDT() = default;

void TCalculationAmountPaymentKDT::startunload(const QString &, int)
{
    m_mode = GetKdtMode();
    SetKdtMode(true);
    m_created = true;
    const bool corrected = IsDeclarationCorrected();
    SetDeclarationCorrected(true);
    bool made = false;
    KdtRegisterMemoForget();
    try {
        made = CreateKDT(-1, false, false);
    } catch (...) {
        made = false;
    }
    KdtRegisterMemoForget();
    if (!made) {
        m_created = false;
        SetDeclarationCorrected(corrected);
    }
}

void TCalculationAmountPaymentKDT::setfield(const QString &tblname, const QString &fldname, QVariant &buf)
{
    if (!m_created || KdtXmlUpper(tblname) != QLatin1String("GOODS"))
        return;
    const QString f = KdtXmlUpper(fldname);
    if (f == QLatin1String("G32")) {
        bool ok = false;
        int g32 = buf.toString().trimmed().toInt(&ok);
        if (!ok)
            g32 = 1;
        if (KdtXmlLocateGoods(g32))
            IsGoodsItemPresent(g32);
    } else if (f == QLatin1String("G45_BASE")) {
        const QString text = KdtXmlNumberText(buf, 2);
        if (TField *field = dm->kdt_dob->FindField(QStringLiteral("G45")); field && !text.isEmpty())
            SetFieldWithCorrection(field, text);
    } else if (f == QLatin1String("SOURCE_INFO")) {
        m_sources.append(QStringLiteral("%1=%2").arg(KdtInt(dm->Doblist, "G32")).arg(buf.toString()));
    }
}

void TCalculationAmountPaymentKDT::endrecord(const QString &)
{
    if (KdtXmlEditing(dm->kdt_dob))
        dm->kdt_dob->Post();
}

void TCalculationAmountPaymentKDT::AddSourceDocuments()
{
    for (const QString &line : std::as_const(m_sources)) {
        const int g32 = line.section(u'=', 0, 0).toInt();
        const QString text = line.section(u'=', 1);
        if (!KdtXmlLocateGoods(g32))
            continue;
        IsGoodsItemPresent(g32);
        KdtXmlOpen(dm->kdt_g44);
        const std::unique_ptr<TGoodsDigestList> before = CreateGoodsNumberList(dm->kdt_g44);
        const int npp = KdtCurrentNpp();
        ApplyKDTBoxToItems(180, npp, g32);
        TcdsTable *g44 = dm->kdt_g44;
        g44->Append();
        g44->FieldByName(QStringLiteral("ND"))->SetAsString(KdtCurrentNd());
        g44->FieldByName(QStringLiteral("NPP"))->SetAsInteger(npp);
        g44->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        g44->FieldByName(QStringLiteral("GR_DOC"))->SetAsString(G44DocGroup(QStringLiteral("10023")));
        g44->FieldByName(QStringLiteral("G441"))->SetAsString(QStringLiteral("10023"));
        g44->FieldByName(QStringLiteral("G442"))->SetAsString(text);
        g44->Post();
        ApplyG44PrefDocs(KdtCurrentNd(), g32, npp);
        if (before)
            RegisterRecordCorrections(g44, npp, 180, *before);
    }
}

void TCalculationAmountPaymentKDT::endunload(const QString &, int)
{
    if (!m_created) {
        SetKdtMode(m_mode);
        return;
    }
    const auto show = qScopeGuard([this] {
        SetKdtMode(m_mode);
        if (const ComPtr<IZRNShowWindow> windows = HostService<IZRNShowWindow>()) {
            ComPtr<IUnknown> window;
            windows->ShowWindow(80, window.put());
        }
    });
    AddSourceDocuments();
}

// --- the customs value declaration -------------------------------------------------------------

TCalculationAmountPaymentDTS::TCalculationAmountPaymentDTS(int mapType, int flags)
    : TXMLLoaderMapObject(mapType, flags)
{}

TCalculationAmountPaymentDTS::~TCalculationAmountPaymentDTS() = default;

void TCalculationAmountPaymentDTS::setfield(const QString &tblname, const QString &fldname, QVariant &buf)
{
    if (KdtXmlUpper(tblname) != QLatin1String("GOODS"))
        return;
    const QString f = KdtXmlUpper(fldname);
    if (f == QLatin1String("G32"))
        m_rows.append({buf.toString().trimmed().toInt(), QString()});
    else if (f == QLatin1String("G45_BASE") && !m_rows.isEmpty())
        m_rows.last().second = KdtXmlNumberText(buf, 4);
}

void TCalculationAmountPaymentDTS::endunload(const QString &, int)
{
    TDTSParams params;
    params.Form = IsDeclTypeCond2() ? 4 : 2;
    const int goods = KdtInt(dm->Decl, "G05");
    if (goods < 2) {
        params.Method = 4;
    } else {
        params.Method = 64;
        for (int g32 = 1; g32 <= goods; ++g32)
            params.Goods.append(g32);
        for (const auto &[g32, value] : std::as_const(m_rows))
            params.Goods.removeAll(g32);
    }
    params.SaveCosts = true;
    KdtXmlOpen(dm->dts);
    if (dm->dts->RecordCount() > 0) {
        LoadDtsDetailTables();
        dd->SaveDtsArchive();
        dm->dts->Delete();
        RefreshDTSViewer();
    }
    SetDeclarationCorrected(true);
    if (!CreateDTS(&params))
        return;
    KdtXmlOpen(dm->dts_dob);
    for (const auto &[g32, value] : std::as_const(m_rows)) {
        if (g32 == 0)
            continue;
        IsGoodsItemPresent(g32);
        EditIfBrowsing(dm->dts_dob);
        if (TField *field = dm->dts_dob->FindField(QStringLiteral("D111")))
            field->SetAsString(value);
        PostIfEditing(dm->dts_dob);
    }
    CalcDistributeDTSCosts();
    if (const ComPtr<IZRNShowWindow> windows = HostService<IZRNShowWindow>()) {
        ComPtr<IUnknown> window;
        windows->ShowWindow(3, window.put());
    }
}

// --- the maker -------------------------------------------------------------------------------------

std::shared_ptr<TXMLLoaderMapObject> CreateKdtMapObject(int mapType, int flags)
{
    switch (mapType) {
    case 1:
        return std::make_shared<TKDTout_CU>(mapType, flags);
    case 2:
        return std::make_shared<TCalculationAmountPaymentKDT>(mapType, flags);
    case 3:
        return std::make_shared<TCalculationAmountPaymentDTS>(mapType, flags);
    default:
        return nullptr;
    }
}

TPyObject WrapKdtMapObject(const std::shared_ptr<TXMLLoaderMapObject> &object)
{
    const auto flag = [object](bool (TXMLLoaderMapObject::*read)() const) {
        return [object, read](const TPyArgs &) -> QVariant { return ((*object).*read)(); };
    };
    return WrapMapObject(object, {{QStringLiteral("has_dataset"), QString(),
                                   flag(&TXMLLoaderMapObject::has_dataset), QStringLiteral("has_dataset()")},
                                  {QStringLiteral("Silent"), QString(), flag(&TXMLLoaderMapObject::Silent),
                                   QStringLiteral("Silent()")},
                                  {QStringLiteral("kdt_only"), QString(),
                                   flag(&TXMLLoaderMapObject::kdt_only), QStringLiteral("kdt_only()")}});
}

HRESULT TZRNXMLMapping::GetMapObject(QVariant *result, int xmlMapType, int flags)
{
    if (!result)
        return E_POINTER;
    *result = QVariant();
    const std::shared_ptr<TXMLLoaderMapObject> object = CreateKdtMapObject(xmlMapType, flags);
    if (object)
        *result = QVariant::fromValue(WrapKdtMapObject(object));
    return S_OK;
}

void RegisterXmlMapping(IZRNServer *server)
{
    if (!server)
        return;
    const ComPtr<TZRNXMLMapping> mapping = MakeCom<TZRNXMLMapping>();
    server->AddInterfaceProvider(static_cast<IZRNMapObjectProvider *>(mapping.get()));
}

// --- the command ----------------------------------------------------------------------------------

namespace {

// The adjustment's tables read again from the database after a load was
// undone there, so that no row the load posted stays on screen.
void ReloadKdtTablesAfterRollback()
{
    TcdsTable *const tables[] = {dm->kdt,      dm->kdt_dob, dm->kdt_tovg, dm->kdt_tovg_sn, dm->KDT_TOVG_G44,
                                 dm->kdtdinfo, dm->kdt_avt, dm->kdt_pk,   dm->kdt_g40,     dm->kdt_g44,
                                 dm->kdt_g47,  dm->kdt_dkd, dm->kdt_gb,   dm->kdt_reg,     dm->correct,
                                 dm->IPOKDT,   dm->KdtAddr, dm->OUTSIDE,  dm->KDTMarks};
    const auto each = [&](const std::function<void(TcdsTable *)> &work) {
        for (TcdsTable *t : tables) {
            if (!t || !t->Active())
                continue;
            try {
                work(t);
            } catch (const EZRNError &e) {
                LogError(QStringLiteral("КДТ: таблица %1 не перечитана после отмены загрузки: %2")
                             .arg(t->Name(), e.message()),
                         0);
            }
        }
    };
    // first what the load posted and did not apply goes everywhere (the
    // database no longer holds the rows it would apply to, and a master's
    // refresh moves its details), then every table reads again
    each([](TcdsTable *t) {
        CancelIfEditing(t);
        if (t->ChangeCount() > 0)
            t->CancelUpdates();
    });
    each([](TcdsTable *t) { t->Refresh(); });
}

} // namespace

void RunKdtXmlLoad(const QString &path, const QString &nd, const std::shared_ptr<TXMLLoaderMapObject> &object,
                   int number)
{
    // a load that breaks off leaves no half adjustment behind
    TcdsTransaction transaction(dm->kdt);
    // the payment signs and other classifier rows of every record read once
    const TDeclRefRowsCache references;
    try {
        // the register's marks of each adjustment read once, then kept in step by its writers; the
        // marks the load adds are written a few dozen a statement
        const TKdtRegisterMemo marks(true);
        RunXmlLoadScript(path, nd, WrapKdtMapObject(object), number, true);
        KdtRegisterMemoWrite();
        transaction.Commit();
    } catch (...) {
        transaction.Rollback();
        ReloadKdtTablesAfterRollback();
        throw;
    }
}

void LoadKdtFromXml()
{
    if (dm->IsDeclBlocked())
        throw EZRNError(QStringLiteral("Невозможно загрузить КДТ. Декларация заблокирована."));
    if (IsKdtReadOnly())
        throw EZRNError(
            QStringLiteral("Невозможно выполнить загрузку из XML. КДТ предназначена только для чтения."));
    const QString section = QStringLiteral("kdt");
    const QString start = GetInXMLPathSetting(section, GetOutPathSetting(section, QStringLiteral("c:\\")));
    QString folder;
    QList<TXmlFileEntry> files;
    if (!SelectXMLFilesToLoad(start, QString(), folder, true, {}, false, files) || files.isEmpty())
        return;
    SetInXMLPathSetting(section, folder);
    const TXmlFileEntry &file = files.first();
    const QString path = QStringLiteral("%1%2").arg(folder, file.fileName);
    if (!file.kinds || !file.kinds->contains(QStringLiteral("1006111E"))) {
        ShowWarningMsg(
            QStringLiteral("Файл %1 не содержит КДТ.\r\nЗагрузка не выполнена.").arg(file.fileName));
        return;
    }
    LoadKdtXmlFile(path);
}

void LoadKdtXmlFile(const QString &path)
{
    if (dm->kdt->RecordCount() > 0)
        dm->kdt->Last();
    const int base = KdtCurrentNpp();
    SetXmlLoadSingleFile(false);
    dm->kdt_dob->DisableControls();
    const auto done = qScopeGuard([] {
        dm->kdt_dob->First();
        dm->kdt_dob->EnableControls();
        SetXmlLoadSingleFile(false);
    });
    // made by the mapping's own maker and held here as well, so that a load the
    // script breaks off gives the adjustment mode back at once
    const auto object = std::static_pointer_cast<TKDTout_CU>(CreateKdtMapObject(1, 2));
    const auto abandon = qScopeGuard([&object] { object->Abandon(); });
    RunKdtXmlLoad(path, KdtCurrentNd(), object, base);
}
