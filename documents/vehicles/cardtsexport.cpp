// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/vehicles/cardtsexport.h"

#include "data/client/cdstable.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/usersettings.h"
#include "declaration/windows/windowservices.h"
#include "documents/vehicles/cardts.h"
#include "exchange/unload/declexport.h"
#include "exchange/unload/declfieldvalues.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/unloadfiles.h"
#include "exchange/unload/unloadrowfields.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "framework/util/waitcursor.h"
#include "platform/db/field.h"
#include "platform/dbf/dbftable.h"
#include "platform/error/zrnerror.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"
#include "services/python/zrn_unloadmap.h"

#include <QtCore/QDir>
#include <QtCore/QHash>
#include <QtCore/QScopeGuard>
#include <QtCore/QSet>

namespace {

const char *const s_customsFiles[] = {"DBRCRDTS.DBF", "AVTOMOVE.DBF", "PSM.DBF"};

QString ExportText(const TDataSet *table, const char *name)
{
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    return f && !f->IsNull() ? f->AsString() : QString();
}

QString ExportSetting(const char *value)
{
    QVariant folder;
    ReadUserSettingVar(QStringLiteral("S"), QStringLiteral("OutPath"), QLatin1String(value), folder,
                       SettingsWorkDirectory());
    return folder.toString();
}

QString ExportTrailing(const QString &folder)
{
    return folder.isEmpty() || folder.endsWith(u'/') || folder.endsWith(u'\\') ? folder : folder + u'/';
}

// The text of a record's field for comparing ("" when the file lacks it).
QString ExportRecordText(const TDbfTable &table, const TDbfRecord &record, const char *name)
{
    const QString field = QLatin1String(name);
    if (table.FieldIndex(field) < 0)
        return QString();
    const QVariant v = record.Value(field);
    if (v.typeId() == QMetaType::QDate)
        return v.toDate().toString(QStringLiteral("ddMMyy"));
    return v.toString().trimmed();
}

} // namespace

QString &LastCardExportNumber()
{
    static QString s_number;
    return s_number;
}

QString CardExportTempFolder()
{
    // never the current folder of the process when the setting gives none
    const QString temp = SettingsTempDirectory();
    return temp.isEmpty() ? QDir::tempPath() : temp;
}

QString CardExportFolder(const QString &chosen)
{
    const qsizetype semicolon = chosen.indexOf(u';');
    return ExportTrailing(semicolon >= 0 ? chosen.left(semicolon).trimmed() : chosen);
}

namespace {

// One card as a record of an open member of the unload set (its name in capitals).
void WriteCardRecordTo(TUnloadDbf &dbf, const QString &member, TDataSet *cards, int format)
{
    const int settingsType = GetCardTsSettingsTypeOf(cards);
    UnloadStartRecord(member);
    dbf.Append();
    CopyFieldsByUnloadConfig(
        dbf, cards, 1, member, [settingsType] { return settingsType; }, VehicleCardFieldValue, member,
        format);
    dbf.Post();
    VehicleCardRowFields(settingsType, cards, member);
    UnloadEndRecord(member);
}

TUnloadDbf &CardUnloadFile(const QString &fileName)
{
    TUnloadDbf *dbf = FindUnloadFile(fileName);
    if (!dbf)
        throw EZRNError(QStringLiteral("Не найден файл выгрузки %1").arg(fileName.toUpper()));
    return *dbf;
}

} // namespace

void WriteCardRecord(const QString &fileName, TcdsTable *cards)
{
    WriteCardRecordTo(CardUnloadFile(fileName), fileName.toUpper(), cards, CfgArmTiUnloadFormat());
}

namespace {

int ExportNumber(const TField *f)
{
    if (!f || f->IsNull())
        return 0;
    switch (f->DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftAutoInc:
        return f->AsInteger(); // its text read back
    default:
        return f->AsString().toInt();
    }
}

// Where the goods list stands at each goods item ((ND, G32) -> record
// number) while an export walks its cards once or several times: found in one
// pass over the goods list at the first walk of enough cards, or item by item
// as the walks meet them; a walk puts the list there without a search.
class TGoodsPositionsScope
{
public:
    TGoodsPositionsScope() : m_outer(s_current) { s_current = this; }
    ~TGoodsPositionsScope() { s_current = m_outer; }
    TGoodsPositionsScope(const TGoodsPositionsScope &) = delete;
    TGoodsPositionsScope &operator=(const TGoodsPositionsScope &) = delete;

    // G32 -> (ND, record number)
    using TPositions = QHash<int, QPair<QString, int>>;
    TPositions positions;
    bool passed = false; // every goods item is in positions
    static TGoodsPositionsScope *Current() { return s_current; }

private:
    TGoodsPositionsScope *m_outer;
    static inline TGoodsPositionsScope *s_current = nullptr;
};

QString ExportFieldText(const TField *f)
{
    return f && !f->IsNull() ? f->AsString() : QString();
}

bool ExportIsWholeNumber(const TField *f)
{
    return f && (f->DataType() == ftSmallint || f->DataType() == ftInteger || f->DataType() == ftAutoInc);
}

// Every goods item's first record number in the list's order (what Locate
// finds), read without moving the list; a goods number the walks ask for
// more than once.
void PassGoodsPositions(TGoodsPositionsScope &scope, TcdsTable *goods, const TField *goodsNd,
                        const TField *goodsG32)
{
    scope.passed = true;
    const int count = goods->RecordCount();
    for (int recNo = 1; recNo <= count; ++recNo)
        goods->ReadRecordAt(recNo, [&] {
            if (goodsG32->IsNull())
                return;
            const int g32 = goodsG32->AsInteger();
            if (!scope.positions.contains(g32))
                scope.positions.insert(g32, {ExportFieldText(goodsNd), recNo});
        });
}

// The goods list on the item (ND, G32), found as Locate finds it; a record
// number known is taken when the record there is that item.
void GoodsFollowCard(TcdsTable *goods, const TField *goodsNd, const TField *goodsG32, const QString &nd,
                     int g32)
{
    TGoodsPositionsScope *scope = TGoodsPositionsScope::Current();
    if (scope) {
        const auto it = scope->positions.constFind(g32);
        if (it != scope->positions.cend() && it->first == nd) {
            const int recNo = it->second;
            goods->SetRecNo(recNo);
            if (goods->RecNo() == recNo && ExportNumber(goodsG32) == g32 && ExportFieldText(goodsNd) == nd)
                return;
        }
    }
    if (goods->Locate(QStringLiteral("ND;G32"), QVariantList{nd, g32}) && scope && !scope->passed)
        scope->positions.insert(g32, {nd, goods->RecNo()});
}

// The work for every card of the declaration in the order of its goods
// items; the goods list follows each card with its details at rest (a move
// of it would fetch them all).
void CardsInGoodsOrder(TcdsTable *cards, const std::function<void()> &each)
{
    const TDeclCardsScope bound;
    TcdsTable *goods = dm->Doblist;
    goods->DisableControls();
    const auto enable = qScopeGuard([goods] { goods->EnableControls(); });
    // the fields asked of every card, looked up once
    const TField *cardG32 = cards->Active() ? cards->FindField(QStringLiteral("G32")) : nullptr;
    const TField *cardNd = cards->Active() ? cards->FindField(QStringLiteral("ND")) : nullptr;
    const TField *goodsG32 = goods->Active() ? goods->FindField(QStringLiteral("G32")) : nullptr;
    const TField *goodsNd = goods->Active() ? goods->FindField(QStringLiteral("ND")) : nullptr;
    // a pass over the goods list costs a few searches: it pays for itself
    // when the cards are at least a quarter of the goods items
    if (TGoodsPositionsScope *scope = TGoodsPositionsScope::Current();
        scope && !scope->passed && scope->positions.isEmpty() && ExportIsWholeNumber(goodsG32) && goodsNd &&
        cards->Active() && qint64(cards->RecordCount()) * 4 >= goods->RecordCount())
        PassGoodsPositions(*scope, goods, goodsNd, goodsG32);
    for (cards->First(); !cards->Eof(); cards->Next()) {
        const int g32 = ExportNumber(cardG32);
        if (ExportNumber(goodsG32) != g32)
            GoodsFollowCard(goods, goodsNd, goodsG32, ExportFieldText(cardNd), g32);
        each();
    }
}

// Every card into one member of the unload set.
void WriteCardsInGoodsOrder(const QString &fileName, TcdsTable *cards)
{
    TUnloadDbf *dbf = nullptr; // looked up at the first card: no cards, no file asked
    const QString member = fileName.toUpper();
    const int format = CfgArmTiUnloadFormat();
    CardsInGoodsOrder(cards, [&] {
        if (!dbf)
            dbf = &CardUnloadFile(fileName);
        WriteCardRecordTo(*dbf, member, cards, format);
    });
}

} // namespace

void WriteAllCards(const QString &fileName, TcdsTable *cards)
{
    WriteCardsInGoodsOrder(fileName, cards);
}

void WriteShownCards(const QString &fileName, TcdsTable *cards)
{
    WriteCardsInGoodsOrder(fileName, cards);
}

void ExportCardsForCustoms(TfmCardTs *window)
{
    TcdsTable *cards = dd->CardTs;
    PostIfEditing(cards);
    const bool table = window && window->TableMode();
    if (!AskYesNo(QStringLiteral("Выгрузить все карточки без выгрузки ДТ?"))) {
        // the declaration's own export takes the cards of each goods item
        if (table)
            ShowGoodsCards();
        const auto back = qScopeGuard([table] {
            if (table)
                ShowAllDeclCards();
        });
        ExportCurrentDeclaration();
        return;
    }
    QString chosen;
    if (!SelectFolderDlgFrom(ExportSetting("Cardts"), chosen,
                             QStringLiteral("Выберите путь для выгрузки карточки")))
        return;
    QString number = GetDeclarationNumber();
    if (!DeclWindowServices().InputQuery(QStringLiteral("Номер ДТ"), QStringLiteral("Введите номер ДТ"),
                                         number))
        return; // Cancel ends the export
    number = number.trimmed();
    if (number.isEmpty()) {
        ShowErrorMsg(QStringLiteral("Не указан номер ДТ. Выгрузка карточек не выполнена."));
        return;
    }
    LastCardExportNumber() = number;
    const QString folder = CardExportFolder(chosen);
    const QString temp = ExportTrailing(CardExportTempFolder());
    TcdsTable *goods = dm->Doblist;
    const TBookmark goodsAt = goods->GetBookmark();
    const auto restore = qScopeGuard([cards, goods, goodsAt] {
        CloseUnloadFiles();
        cards->EnableControls();
        if (goods->BookmarkValid(goodsAt))
            goods->GotoBookmark(goodsAt);
    });
    int mode = ucmRecreate;
    QStringList members;
    for (const char *file : s_customsFiles)
        members << QLatin1String(file);
    OpenUnloadFiles(1, CfgArmTiUnloadFormat(), members, mode, temp);
    // every card of the declaration in the order of its goods items, bound so once for the three files
    const TDeclCardsScope bound;
    const TGoodsPositionsScope positions;
    cards->DisableControls();
    SetUnloadDeclNumber(number);
    UnloadSetInfo(QStringLiteral("cardts"));
    UnloadStart(folder, 1);
    WriteDBRHeadNumber(number);
    const QString code = DocNumberCustomsCode(number);
    const QDate date = DocNumberDate(number);
    const QString tail = DocNumberTail(number, false);
    // the three files' configuration rows found in one walk of the configuration
    const TUnloadConfigRowsScope configFiles(1, members);
    const auto clear = [&](const QString &member) {
        TUnloadDbf *dbf = FindUnloadFile(member);
        const TDbfTable *t = dbf->Table();
        const bool byGtd = t->FieldIndex(QStringLiteral("GTD")) >= 0;
        DeleteMatchingRecords(*dbf, [&](const TDbfRecord &r) {
            if (byGtd)
                return ExportRecordText(*t, r, "GTD") == number;
            return ExportRecordText(*t, r, "G071") == code &&
                   ExportRecordText(*t, r, "G072") == date.toString(QStringLiteral("ddMMyy")) &&
                   ExportRecordText(*t, r, "G073") == tail;
        });
    };
    if (UnloadHasReceivers()) {
        // the receivers take each file's records together
        for (const QString &member : std::as_const(members)) {
            // the configuration rows of the file read once for all its records
            const TUnloadConfigScope configRows;
            UnloadStartTable(member);
            clear(member);
            WriteAllCards(member, cards);
            UnloadEndTable(member);
        }
    } else {
        // each card into the three files in one walk of the cards
        const TUnloadConfigScope configRows;
        QList<TUnloadDbf *> files;
        for (const QString &member : std::as_const(members)) {
            clear(member);
            files << FindUnloadFile(member);
        }
        const int format = CfgArmTiUnloadFormat();
        CardsInGoodsOrder(cards, [&] {
            for (qsizetype i = 0; i < files.size(); ++i)
                WriteCardRecordTo(*files.at(i), members.at(i), cards, format);
        });
    }
    for (const char *file : s_customsFiles)
        FindUnloadFile(QLatin1String(file))->Close();
    UnloadEnd(folder, 1);
    if (!chosen.isEmpty())
        WriteUserSettingVar(QStringLiteral("S"), QStringLiteral("OutPath"), QStringLiteral("Cardts"), chosen);
    ShowInfoMsg(QStringLiteral("Карточки выгружены успешно"));
}

QString CardPersonKey(const TUnloadDbf &persons, const QString &fam, const QString &ima, const QString &otc,
                      const QString &numDoc)
{
    // the DBF expression joins the fields as stored: each padded to its width
    QString key;
    const QString parts[] = {fam, ima, otc, numDoc};
    const char *names[] = {"FAM", "IMA", "OTC", "NUM_DOC"};
    for (int i = 0; i < 4; ++i) {
        const TDbfField *f = persons.FindField(QLatin1String(names[i]));
        const int width = f ? f->length : int(parts[i].size());
        key += parts[i].left(width).leftJustified(width, u' ');
    }
    return key;
}

void ExportCardsForBroker(TfmCardTs *)
{
    TcdsTable *cards = dd->CardTs;
    PostIfEditing(cards);
    QString chosen;
    if (!SelectFolderDlgFrom(ExportSetting("AVTO"), chosen,
                             QStringLiteral("Выберите путь для выгрузки документа")))
        return;
    TWaitCursor wait;
    const QString number = GetDeclarationNumber();
    if (!chosen.isEmpty())
        WriteUserSettingVar(QStringLiteral("S"), QStringLiteral("OutPath"), QStringLiteral("AVTO"), chosen);
    TcdsTable *goods = dm->Doblist;
    TcdsTable *decl = dm->Decl;
    const auto restore = qScopeGuard([cards, goods] {
        CloseUnloadFiles();
        goods->First();
        cards->First();
    });
    int mode = ucmAsk;
    TUnloadDbf *vehicles = nullptr;
    TUnloadDbf *declarations = nullptr;
    TUnloadDbf *persons = nullptr;
    try {
        vehicles = OpenUnloadFile(6, 1, QStringLiteral("DAVTODKD.DBF"), QString(), true, mode, chosen);
        declarations = OpenUnloadFile(6, 1, QStringLiteral("DDKDTS.DBF"), QString(), true, mode, chosen);
        persons = OpenUnloadFile(6, 1, QStringLiteral("DPEREVOZ.DBF"), QString(), true, mode, chosen);
    } catch (const EAbort &) {
        return; // Cancel at the overwrite question
    }
    const QString shortNumber = ReformatDocNumberYear(number, 2);
    const QString code = DocNumberCustomsCode(number);
    const QDate date = DocNumberDate(number);
    const QString tail = DocNumberTail(number, false);
    DeleteMatchingRecords(*vehicles, [&](const TDbfRecord &r) {
        return ExportRecordText(*vehicles->Table(), r, "GTD") == shortNumber;
    });
    DeleteMatchingRecords(*declarations, [&](const TDbfRecord &r) {
        const TDbfTable &t = *declarations->Table();
        return ExportRecordText(t, r, "CODT_TO") == code &&
               ExportRecordText(t, r, "DAT_TO") == date.toString(QStringLiteral("ddMMyy")) &&
               ExportRecordText(t, r, "NUM_DKD") == tail;
    });
    const QString regime = ExportText(decl, "G012");
    const QString direction = ExportText(decl, "G011");
    const TDeclCardsScope bound;
    cards->DisableControls();
    const auto enable = qScopeGuard([cards] { cards->EnableControls(); });
    // what every record asks, found once: the fields of the cards and of the files
    const auto text = ExportFieldText;
    const auto field = [](const TDataSet *table, const char *name) {
        return table->Active() ? table->FindField(QLatin1String(name)) : nullptr;
    };
    const auto put = [](TDbfRecord &r, int index, QStringView name, const QVariant &value) {
        if (index >= 0)
            r.SetValue(index, value);
        else
            r.SetValue(name, value); // a field the file lacks: the record's own error
    };
    const TUnloadFieldPairs vehicleFields = UnloadFieldPairs(*vehicles, cards);
    const TField *goodsG33 = field(goods, "G33");
    const TDbfTable &vt = *vehicles->Table();
    const int gtdAt = vt.FieldIndex(u"GTD"), tnvedAt = vt.FieldIndex(u"TNVED"),
              regimAt = vt.FieldIndex(u"REGIM"), napravAt = vt.FieldIndex(u"NAPRAV");
    // every card once, under its own goods item
    const TGoodsPositionsScope positions;
    CardsInGoodsOrder(cards, [&] {
        vehicles->Append();
        AppendUnloadFieldValues(*vehicles, vehicleFields);
        TDbfRecord &r = vehicles->EditRecord();
        put(r, gtdAt, u"GTD", shortNumber);
        put(r, tnvedAt, u"TNVED", text(goodsG33));
        put(r, regimAt, u"REGIM", regime);
        put(r, napravAt, u"NAPRAV", direction);
        vehicles->Post();
    });
    QSet<QString> known;
    const TDbfTable &people = *persons->Table();
    for (qint64 i = 0; i < people.RecordCount(); ++i) {
        if (people.IsDeleted(i))
            continue;
        const TDbfRecord r = people.ReadRecord(i);
        known.insert(CardPersonKey(*persons, r.Value(u"FAM").toString(), r.Value(u"IMA").toString(),
                                   r.Value(u"OTC").toString(), r.Value(u"NUM_DOC").toString()));
    }
    // the persons take nothing of the goods items: the goods list stays where it is
    const TUnloadFieldPairs personFields = UnloadFieldPairs(*persons, cards);
    const TField *fam = field(cards, "FAM"), *ima = field(cards, "IMA"), *otc = field(cards, "OTC"),
                 *numDoc = field(cards, "NUM_DOC"), *address = field(cards, "ADRESSOB");
    const int adresAt = people.FieldIndex(u"ADRES");
    for (cards->First(); !cards->Eof(); cards->Next()) {
        const QString key = CardPersonKey(*persons, text(fam), text(ima), text(otc), text(numDoc));
        if (key.trimmed().isEmpty() || known.contains(key))
            continue;
        known.insert(key);
        persons->Append();
        AppendUnloadFieldValues(*persons, personFields);
        put(persons->EditRecord(), adresAt, u"ADRES", text(address));
        persons->Post();
    }
    declarations->Append();
    TDbfRecord &d = declarations->EditRecord();
    d.SetValue(u"CODT_TO", code);
    d.SetValue(u"DAT_TO", date.isValid() ? QVariant(date) : QVariant());
    d.SetValue(u"NUM_DKD", tail);
    d.SetValue(u"VID_DOST", regime);
    d.SetValue(u"COD_MER", ExportText(decl, "G52CODE"));
    d.SetValue(u"DOC_MER", ExportText(decl, "G52NAME"));
    d.SetValue(u"ORGDOST", ExportText(decl, "GA2"));
    d.SetValue(u"ADRDOST", ExportText(decl, "GA2A"));
    d.SetValue(u"CODTMNTN", ExportText(decl, "G533"));
    declarations->Post();
    // a failed write is the command's failure, never a success told
    for (TUnloadDbf *dbf : {vehicles, declarations, persons})
        dbf->Close();
    ShowInfoMsg(QStringLiteral("Выгрузка завершена"));
}
