// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/editors/kl54.h"

#include "data/client/cdstable.h"
#include "declaration/editors/editorservices.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/pickers/linkobj.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/zrn_grid.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/config/fieldutils.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtCore/QScopeGuard>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QToolBar>

namespace {

// Lets the user browse, pick from and add to the directory of declarants in dd->KL54, and copies
// people, authority papers and customs representative contracts between it and the document
// tables. Everything works on that one shared dataset: KL54OpenIndexed must succeed first, the
// modal TfmKL54 moves the current row, and the calling routine then reads the chosen row from the
// dataset. The maps pair document fields with directory fields; one helper walks them towards the
// document, the other back. The form also keeps one default declarant by GUID and, when its state
// is saved, copies that row's values into the Graph54Settings list.
const QString KL54PersonIndex = QStringLiteral("G5441;G5441NM;G5441MDNM");
const QString KL54ContractQuestionKey = QStringLiteral("{851FEC19-E1A3-410A-BFC1-771F25DE64A3}");

// Both strings are UTF-8 literals; buildColumns decodes the title with fromUtf8 and leaves out an
// entry whose field the table doesn't have.
struct TKL54Column
{
    const char *field;
    const char *title;
};

// The directory's columns after the three links, in the order shown.
const TKL54Column KL54Columns[] = {
    {"G5441", "Документ удостоверяющий личность|Фамилия"},
    {"G5441NM", "Документ удостоверяющий личность|Имя"},
    {"G5441MDNM", "Документ удостоверяющий личность|Отчество"},
    {"G5451", "Документ удостоверяющий личность|Код вида"},
    {"G5451A", "Документ удостоверяющий личность|Кр. наименование"},
    {"G54521", "Документ удостоверяющий личность|Серия"},
    {"G54522", "Документ удостоверяющий личность|Номер"},
    {"G545ISSUERCODE", "Документ удостоверяющий личность|Код подразделения"},
    {"G54523", "Документ удостоверяющий личность|Кем выдан"},
    {"G5453", "Документ удостоверяющий личность|Дата выдачи"},
    {"G545VALDATE", "Документ удостоверяющий личность|Действителен до"},
    {"G54CC_P", "Документ удостоверяющий личность|Страна"},
    {"G5442", "Телефон"},
    {"G5447", "Должность"},
    {"G54MAILTO", "E-mail"},
    {"G54DOCKINDCODE_D", "Документ, удостоверяющий полномочия|Код вида"},
    {"G5444", "Документ, удостоверяющий полномочия|Номер"},
    {"G5443", "Документ, удостоверяющий полномочия|Наименование"},
    {"G5445", "Документ, удостоверяющий полномочия|Дата"},
    {"G54461", "Документ, удостоверяющий полномочия|Начало полномочий"},
    {"G5446", "Документ, удостоверяющий полномочия|Окончание полномочий"},
    {"G5410", "Свидетельство таможенного представителя|Тип"},
    {"G541", "Свидетельство таможенного представителя|Номер"},
    {"G541DOCNAME", "Свидетельство таможенного представителя|Наименование"},
    {"G541CC", "Свидетельство таможенного представителя|Страна"},
    {"G541RE", "Свидетельство таможенного представителя|Признак перерегистрации"},
    {"G541KINDCODE", "Свидетельство таможенного представителя|Код типа"},
    {"G541D", "Свидетельство таможенного представителя|Дата"},
    {"G541_KPP", "Свидетельство таможенного представителя|КПП"},
    {"G541_INN", "Свидетельство таможенного представителя|ИНН"},
    {"G541_OGRN", "Свидетельство таможенного представителя|ОГРН"},
    {"G5411", "Договор с декларантом|Номер"},
    {"G5411DOCNAME", "Договор с декларантом|Наименование"},
    {"G5411D", "Договор с декларантом|Дата"},
    {"G54116", "Договор с декларантом|Начало"},
    {"G54117", "Договор с декларантом|Окончание"},
    {"CERTNUMBER", "Квалификационный аттестат|Номер"},
    {"CERTDATE", "Квалификационный аттестат|Дата"},
    {"G54_PRIM", "Примечание"},
};

// Decides the way of copying in KL54CopyValue and the text form in KL54SerialText, so a date type
// missing here would be handled as plain text in both.
bool KL54IsDate(const TField *field)
{
    const TFieldType type = field->DataType();
    return type == ftDate || type == ftDateTime || type == ftTimeStamp;
}

// Keeps an edit or insert already under way, so several fields can be written into the same
// pending record.
void KL54EditIfBrowsing(TDataSet *table)
{
    if (!IsEditState(table->State()))
        table->Edit();
}

// Writes `source` into `target`: dates as dates, other values as text; only when they differ.
void KL54CopyValue(const TField *source, TField *target, bool asDate)
{
    // Null is tested on both sides before the dates are compared. A null source clears a filled
    // target, and a null target takes the source's date; when both are null or the dates are
    // equal, the table isn't put into edit state at all.
    if (asDate) {
        if (source->IsNull()) {
            if (!target->IsNull()) {
                KL54EditIfBrowsing(target->DataSet());
                target->Clear();
            }
        } else if (target->IsNull() || target->AsDateTime() != source->AsDateTime()) {
            KL54EditIfBrowsing(target->DataSet());
            target->SetAsDateTime(source->AsDateTime());
        }
        return;
    }
    // An empty source is passed on as empty text, so a blank value replaces a filled one instead
    // of being skipped.
    SetFieldValueIfChanged(target, source->AsString());
}

// The order of the list matters: the first open table that has the field wins, and later tables
// with the same field name are not reached. Null and closed tables are passed over. The result is
// null when no table has the field, and callers must test for it.
TField *KL54DocumentField(const QList<TDataSet *> &tables, const char *name)
{
    for (TDataSet *table : tables)
        if (table && table->Active())
            if (TField *field = table->FindField(QLatin1String(name)))
                return field;
    return nullptr;
}

// Fills the document from the current directory row. A pair is skipped when either field is
// missing or when the settings of this settingsType don't allow the document field to be filled
// automatically. The records are left unposted, so posting them is up to the caller.
void KL54CopyToDocument(int settingsType, const QList<TDataSet *> &tables, const TKL54InfoList &map)
{
    TcdsTable *kl = dd->KL54;
    for (const TKL54Info &info : map) {
        TField *doc = KL54DocumentField(tables, info.DocField);
        const TField *source = kl->FindField(QLatin1String(info.KlField));
        if (!doc || !source || !IsFieldAutoFillByName(settingsType, doc->FieldName()))
            continue;
        // The directory field's type decides here, and in KL54CopyFromDocument too, so a pair is
        // treated as a date or as text alike in both directions.
        KL54CopyValue(source, doc, KL54IsDate(source));
    }
}

// The reverse of KL54CopyToDocument, without the auto-fill test: those settings govern the
// document's fields, not the directory's. An empty document value also empties the directory
// field.
void KL54CopyFromDocument(const QList<TDataSet *> &tables, const TKL54InfoList &map)
{
    TcdsTable *kl = dd->KL54;
    for (const TKL54Info &info : map) {
        const TField *doc = KL54DocumentField(tables, info.DocField);
        TField *target = kl->FindField(QLatin1String(info.KlField));
        if (doc && target)
            KL54CopyValue(doc, target, KL54IsDate(target));
    }
}

// KL54 opened (refreshed when open) and indexed by the person's three parts.
bool KL54OpenIndexed()
{
    // Callers must stop on false, because they and the helpers below use dd->KL54 without testing
    // it again.
    if (!dd || !dd->KL54) {
        ShowInfoMsg(QStringLiteral("Справочник декларантов пока не входит в программу."));
        return false;
    }
    TcdsTable *kl = dd->KL54;
    if (kl->Active())
        kl->RefreshTable(true);
    else
        kl->Open();
    kl->SetTableIndexFields(KL54PersonIndex);
    return true;
}

// The row whose three name parts equal these (an empty part matches an empty
// field); the position stays when there is none.
bool KL54LocatePerson(const QString &surname, const QString &name, const QString &patronymic)
{
    TcdsTable *kl = dd->KL54;
    if (kl->IsEmpty())
        return false;
    // Taken before the scan moves the cursor, so a failed search can return to the row the user
    // was on.
    const TBookmark position = kl->GetBookmark();
    // The three fields are looked up once; the same objects then give the values of whichever row
    // the loop stands on.
    TField *parts[] = {kl->FieldByName(QStringLiteral("G5441")), kl->FieldByName(QStringLiteral("G5441NM")),
                       kl->FieldByName(QStringLiteral("G5441MDNM"))};
    kl->DisableControls();
    // Gives the controls back on both ways out, the early return on a match as well as the end of
    // the search.
    const auto release = qScopeGuard([kl] { kl->EnableControls(); });
    // A plain pass over the rows with exact, case-sensitive comparison. On a match the function
    // returns with the cursor on that row, which is how the caller receives it.
    for (kl->First(); !kl->Eof(); kl->Next())
        if (parts[0]->AsString() == surname && parts[1]->AsString() == name &&
            parts[2]->AsString() == patronymic)
            return true;
    kl->GotoBookmark(position);
    return false;
}

// Reads the current directory row; a field the table doesn't have gives the same empty text as an
// empty one.
QString KL54Text(const char *name)
{
    const TField *field = dd->KL54->FindField(QLatin1String(name));
    return field ? field->AsString() : QString();
}

} // namespace

// ---- the maps ----

const TKL54InfoList &KL54DeclContractMap()
{
    // Each pair is the document field, then the directory field. The names can differ: G546_B goes
    // with the contract's start G54116, and G547_B with its end G54117.
    static const TKL54InfoList map = {{"G5410", "G5410"},
                                      {"G541DOCNAME", "G541DOCNAME"},
                                      {"G541CC", "G541CC"},
                                      {"G541", "G541"},
                                      {"G541D", "G541D"},
                                      {"G541RE_B", "G541RE"},
                                      {"G541KINDCODE_B", "G541KINDCODE"},
                                      {"G541_INN", "G541_INN"},
                                      {"G541_KPP", "G541_KPP"},
                                      {"G541_OGRN", "G541_OGRN"},
                                      {"G5411DOCNAME", "G5411DOCNAME"},
                                      {"G5411", "G5411"},
                                      {"G5411D", "G5411D"},
                                      {"G546_B", "G54116"},
                                      {"G547_B", "G54117"},
                                      {"CERTNUMBER", "CERTNUMBER"},
                                      {"CERTDATE", "CERTDATE"},
                                      {"G54DOCID_B", "DOCID_B"},
                                      {"G54DOCIDTYPE_B", "DOCIDTYPE_B"}};
    return map;
}

// Similar names don't always pair up: the document's G5452 goes with the directory's G54522, and
// the surname G5441 with G541FIO.
const TKL54InfoList &KL54DeclPersonMap()
{
    static const TKL54InfoList map = {{"G541FIO", "G5441"},
                                      {"G5441NM", "G5441NM"},
                                      {"G5441MDNM", "G5441MDNM"},
                                      {"G5442", "G5442"},
                                      {"G5447", "G5447"},
                                      {"G54MAILTO", "G54MAILTO"},
                                      {"G5451", "G5451"},
                                      {"G54521", "G54521"},
                                      {"G5452", "G54522"},
                                      {"G54CC_P", "G54CC_P"},
                                      {"G54523", "G54523"},
                                      {"G54ISSUERCODE_P", "G545ISSUERCODE"},
                                      {"G5453", "G5453"},
                                      {"G545VALDATE", "G545VALDATE"},
                                      {"G54AUTHORITYID_P", "G545AUTHORITYID"},
                                      {"G54DOCID_P", "DOCID_P"},
                                      {"G54DOCIDTYPE_P", "DOCIDTYPE_P"}};
    return map;
}

// The last two pairs tie the authority paper to its linked document; the directory side drops the
// G54 prefix, so G54DOCID_D goes with DOCID_D.
const TKL54InfoList &KL54DeclAuthorityMap()
{
    static const TKL54InfoList map = {{"G5443", "G5443"},        {"G54DOCKINDCODE_D", "G54DOCKINDCODE_D"},
                                      {"G5444", "G5444"},        {"G5445", "G5445"},
                                      {"G54461", "G54461"},      {"G5446", "G5446"},
                                      {"G54DOCID_D", "DOCID_D"}, {"G54DOCIDTYPE_D", "DOCIDTYPE_D"}};
    return map;
}

// The same directory fields as in KL54DeclPersonMap under other document names, for example D10B3
// for the surname G5441. AppendKL54Declarant searches a map by the directory name, so it finds the
// first name in D5441NM without knowing which document it works for.
const TKL54InfoList &KL54DtsPersonMap()
{
    static const TKL54InfoList map = {{"D10B3", "G5441"},
                                      {"D5441NM", "G5441NM"},
                                      {"D5441MDNM", "G5441MDNM"},
                                      {"D10B5", "G5442"},
                                      {"D10B4", "G5447"},
                                      {"D54MAILTO", "G54MAILTO"},
                                      {"D10B10", "G5451"},
                                      {"D10B111", "G54521"},
                                      {"D10B112", "G54522"},
                                      {"D10CC_P", "G54CC_P"},
                                      {"D10B113", "G54523"},
                                      {"D54ISSUERCODE_P", "G545ISSUERCODE"},
                                      {"D10B12", "G5453"},
                                      {"D10B12VALDATE", "G545VALDATE"},
                                      {"D545AUTHORITYID_P", "G545AUTHORITYID"},
                                      {"D54DOCID_P", "DOCID_P"},
                                      {"D54DOCIDTYPE_P", "DOCIDTYPE_P"}};
    return map;
}

// Covers the directory fields of KL54DeclAuthorityMap; here D546_D goes with the start of the
// authority, G54461, and D547_D with its end, G5446.
const TKL54InfoList &KL54DtsAuthorityMap()
{
    static const TKL54InfoList map = {{"D544_D", "G5443"},       {"D54DOCKINDCODE_D", "G54DOCKINDCODE_D"},
                                      {"D542_D", "G5444"},       {"D543_D", "G5445"},
                                      {"D546_D", "G54461"},      {"D547_D", "G5446"},
                                      {"D54DOCID_D", "DOCID_D"}, {"D54DOCIDTYPE_D", "DOCIDTYPE_D"}};
    return map;
}

// There are no pairs for phone, position, e-mail or the paper's expiry date, so updating an
// existing person through this map leaves those directory values as they were.
const TKL54InfoList &KL54OpisPersonMap()
{
    static const TKL54InfoList map = {{"L41", "G5441"},   {"L5441NM", "G5441NM"}, {"L5441MDNM", "G5441MDNM"},
                                      {"L51", "G5451"},   {"L521", "G54521"},     {"L52", "G54522"},
                                      {"L523", "G54523"}, {"L53", "G5453"}};
    return map;
}

// L46 goes with the end of the authority, G5446; its start, G54461, has no pair and is not copied
// in either direction.
const TKL54InfoList &KL54OpisAuthorityMap()
{
    static const TKL54InfoList map = {{"L43", "G5443"}, {"L44", "G5444"}, {"L45", "G5445"}, {"L46", "G5446"}};
    return map;
}

// Looks at the document side of the pairs only and ignores case, so with KL54DeclPersonMap
// "g541fio" is found while the directory-only name "G545ISSUERCODE" is not.
bool InKL54InfoList(const QString &name, const TKL54InfoList &map)
{
    for (const TKL54Info &info : map)
        if (name.compare(QLatin1String(info.DocField), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Each entry is the settings key, the directory field and the Serial flag. SaveState writes these
// keys for the default declarant and blanks the same ones when there is none, so an entry added
// here takes part in both. Serial sends the value through KL54SerialText instead of taking the
// field's text.
const QList<TKL54SettingKey> &KL54SettingKeys()
{
    static const QList<TKL54SettingKey> keys = {
        {"ДекларантФам", "G5441", false},
        {"ДекларантИмя", "G5441NM", false},
        {"ДекларантОтч", "G5441MDNM", false},
        {"ДекларантEmail", "G54MAILTO", false},
        {"КодСтраныПаспорта", "G54CC_P", false},
        {"ИДОргана", "G545AuthorityID", false},
        {"Рабочийтелефон", "G5442", false},
        {"НаименованиеДокумента", "G5443", false},
        {"НомерДокумента", "G5444", false},
        {"ДатаДокумента", "G5445", true},
        {"КонецПолномочий", "G5446", true},
        {"ДекларантДолжность", "G5447", false},
        {"ДекларантВидДокумента", "G5451", false},
        {"ДекларантСерияДокумента", "G54521", false},
        {"ДекларантНомерДокумента", "G54522", false},
        {"ДекларантОрганДокумента", "G54523", false},
        {"ДекларантКвалификНомер", "CERTNUMBER", false},
        {"ДекларантКвалификДата", "CERTDATE", true},
        {"ТипДокументаБрокера54", "G5410", false},
        {"БрокерНаимДокумент", "G541DOCNAME", false},
        {"БрокерИНН54", "G541_INN", false},
        {"БрокерКПП54", "G541_KPP", false},
        {"НомерСвидетельства", "G541", false},
        {"ДатаСвидетельства", "G541D", true},
        {"НомерДоговораСДекларантом", "G5411", false},
        {"ДатаДоговораСДекларантом", "G5411D", true},
        {"DOCID_P", "DOCID_P", false},
        {"DOCIDTYPE_P", "DOCIDTYPE_P", false},
        {"DOCID_D", "DOCID_D", false},
        {"DOCIDTYPE_D", "DOCIDTYPE_D", false},
        {"DOCID_B", "DOCID_B", false},
        {"DOCIDTYPE_B", "DOCIDTYPE_B", false},
        {"DOCKINDCODE_D", "G54DOCKINDCODE_D", false},
        {"ДекларантДатаДокумента", "G5453", true},
        {"ДекларантНаименованиеДокумента", "G5451A", false},
    };
    return keys;
}

// A missing field gives empty text, a field that isn't a date gives its own text, and an empty
// date gives "0", so a reader can tell an empty date from an absent field.
QString KL54SerialText(const TField *field)
{
    if (!field)
        return QString();
    if (!KL54IsDate(field))
        return field->AsString();
    return field->IsNull() ? QStringLiteral("0") : GetFieldTransferText(field);
}

// ---- TfmKL54 ----

TfmKL54::TfmKL54(QWidget *owner) : TFormPreferido(owner)
{
    setObjectName(QStringLiteral("fmKL54"));
    setWindowTitle(QStringLiteral("Справочник декларантов (графа 54)"));
    SetRememberModes(false);
    if (dd && dd->KL54) {
        // The dataset must be bound before buildColumns, and both are left out when the directory
        // isn't available; the form then opens without its columns and links.
        dsKlass->SetDataSet(dd->KL54);
        buildColumns();
    }
    acDefault = new QAction(QStringLiteral("По умолчанию"), this);
    acDefault->setObjectName(QStringLiteral("acDefault"));
    acDefault->setCheckable(true);
    connect(acDefault, &QAction::triggered, this, [this] { acDefaultExecute(); });
    if (RxPopupMenu1)
        RxPopupMenu1->addAction(acDefault);
    if (mnuWorkReg)
        mnuWorkReg->addAction(acDefault);
    tiDefault = ToolPanel->addAction(QStringLiteral("Отметить"));
    tiDefault->setObjectName(QStringLiteral("tiDefault"));
    tiDefault->setToolTip(QStringLiteral("Выбрать по умолчанию"));
    connect(tiDefault, &QAction::triggered, this, [this] { acDefaultExecute(); });
    // isDefaultRow looks at the dataset's current record, not at the arguments, so the yellow
    // colour depends on the painted row being the current one during this call. Returning false
    // leaves the cell's colour alone.
    KlassGrid->OnGetCellBackground = [this](TDBGridEh *, TColumnEh *, QColor &color) {
        if (!isDefaultRow())
            return false;
        color = QColor(Qt::yellow);
        return true;
    };
    SetOnSelectFromDictionary([this](TColumnEh *) { selectDocumentKind(); });
    Construct();
    UpdateDefaultCommand();
}

TfmKL54::~TfmKL54()
{
    // The state is stored while the table is still bound, and from this destructor rather than a
    // base one, because during base destruction virtual calls no longer reach this class's
    // overrides.
    storeState();
    // The links were given the table and the grid, so they go before the form is taken down and
    // the dataset is detached.
    for (TLinkObj *&link : m_links) {
        delete link;
        link = nullptr;
    }
    // An edit still pending when the window closes is saved, not dropped.
    if (dd && dd->KL54 && dd->KL54->Active() && IsEditState(dd->KL54->State()))
        dd->KL54->Post();
    DestroyForm();
    // The table belongs to dd and outlives the form, so it is only detached here.
    dsKlass->SetDataSet(nullptr);
}

void TfmKL54::buildColumns()
{
    TcdsTable *kl = dd->KL54;
    KlassGrid->ClearColumns();
    const struct
    {
        const char *field;
        const char *title;
        const char *suffix;
    } links[] = {{"DOCID_P", "Паспорт", "_P"},
                 {"DOCID_D", "Доверенность", "_D"},
                 {"DOCID_B", "Договор там. пред.", "_B"}};
    QList<TColumnEh *> linkColumns;
    // The link columns are added without checking the table and come first; their objects are
    // collected because each TLinkObj below needs its own column.
    for (const auto &link : links)
        linkColumns.append(KlassGrid->AddColumn(QLatin1String(link.field), QString::fromUtf8(link.title)));
    for (const TKL54Column &column : KL54Columns)
        if (kl->FindField(QLatin1String(column.field)))
            KlassGrid->AddColumn(QLatin1String(column.field), QString::fromUtf8(column.title));
    // The same index picks the m_links slot, the column and the suffix, so the order of the links
    // array must stay in step. For i = 1 that is the DOCID_D column with "_D".
    for (int i = 0; i < 3; ++i)
        m_links[size_t(i)] =
            new TLinkObj(QStringLiteral("KL54"), QString(), 0, kl, KlassGrid, false, linkColumns.at(i), i,
                         QStringLiteral("ID"), QLatin1String(links[i].suffix));
}

// An empty m_defaultGuid means there is no default. It is tested first, since otherwise a row with
// an empty GUID would match it.
bool TfmKL54::isDefaultRow() const
{
    if (m_defaultGuid.isEmpty() || !dd || !dd->KL54->Active() || dd->KL54->IsEmpty())
        return false;
    return dd->KL54->FieldByName(QStringLiteral("GUID"))->AsString() == m_defaultGuid;
}

void TfmKL54::acDefaultExecute()
{
    if (!dd || !dd->KL54->Active() || dd->KL54->IsEmpty())
        return;
    // Saves a pending edit first, so that the mark goes to a record that is already in the
    // directory.
    if (IsEditState(dd->KL54->State()))
        dd->KL54->Post();
    // Works as a toggle with a single default. With A marked, running it on B moves the mark to B,
    // and running it on B again leaves none. The choice stays in memory until SaveState.
    m_defaultGuid = isDefaultRow() ? QString() : dd->KL54->FieldByName(QStringLiteral("GUID"))->AsString();
    // The old and the new default row both change colour, so the whole viewport is repainted.
    KlassGrid->viewport()->update();
    UpdateDefaultCommand();
}

// Sets the check mark from the data after each command: a checkable action flips itself when
// triggered, while tiDefault runs the same command without touching acDefault's mark.
void TfmKL54::UpdateDefaultCommand()
{
    const bool rows = dd && dd->KL54 && dd->KL54->Active() && !dd->KL54->IsEmpty();
    acDefault->setEnabled(rows);
    acDefault->setChecked(rows && isDefaultRow());
    tiDefault->setEnabled(rows);
}

// Static, so the stored default can be read without a form. Without the configuration service the
// result is empty, the same as having no default.
QString TfmKL54::StoredDefaultGuid()
{
    const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
    if (!config)
        return QString();
    const QString guid =
        config->ReadString(QStringLiteral("Настройки\\G54"), QStringLiteral("DefaultDeclarant"), QString());
    return guid.isEmpty()
               ? config->ReadString(QStringLiteral("G54"), QStringLiteral("DefaultDeclarant"), QString())
               : guid;
}

// The section reaches only the base class; the default declarant is one value for the program,
// whichever section the form's state is kept under.
void TfmKL54::LoadState(const QString &section)
{
    TFormPreferido::LoadState(section);
    m_defaultGuid = StoredDefaultGuid();
}

// Stores the default's GUID and refreshes the settings taken from its row. With the directory
// closed it leaves early, because the default couldn't be looked up and its stored values would be
// blanked for no reason.
void TfmKL54::SaveState(const QString &section)
{
    TFormPreferido::SaveState(section);
    const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
    if (!config || !dd || !dd->KL54 || !dd->KL54->Active())
        return;
    TcdsTable *kl = dd->KL54;
    // Must come before Locate, which moves off the current row.
    if (IsEditState(kl->State()))
        kl->Post();
    // Locate moves the shared cursor, so the user's row is remembered here and restored below; an
    // empty table has no row to remember.
    const TBookmark position = kl->IsEmpty() ? TBookmark() : kl->GetBookmark();
    QStringList &settings = Graph54Settings();
    const bool found = !m_defaultGuid.isEmpty() && kl->Locate(QStringLiteral("GUID"), m_defaultGuid);
    // Values are read from the row Locate stopped on. With CERTDATE empty, its key gets "0"
    // because it is marked Serial, while an empty CERTNUMBER gives empty text.
    if (found) {
        for (const TKL54SettingKey &key : KL54SettingKeys()) {
            const TField *field = kl->FindField(QLatin1String(key.Field));
            SetListValue(settings, QString::fromUtf8(key.Key),
                         key.Serial ? KL54SerialText(field) : (field ? field->AsString() : QString()));
        }
    } else {
        // a default that is no longer in the directory is dropped with its values
        m_defaultGuid.clear();
        for (const TKL54SettingKey &key : KL54SettingKeys())
            SetListValue(settings, QString::fromUtf8(key.Key), QString());
    }
    if (!kl->IsEmpty()) {
        try {
            kl->GotoBookmark(position);
        } catch (const std::exception &) {
            // the row went away meanwhile: the position stays
        }
    }
    // Written last, after a default that wasn't found has been cleared, so the stored GUID agrees
    // with the values just put in the settings.
    config->WriteString(QStringLiteral("G54"), QStringLiteral("DefaultDeclarant"), m_defaultGuid);
}

// Gives a row its GUID as soon as the user starts inserting it, since the default mark finds rows
// by GUID. One that is already filled is kept.
void TfmKL54::dsKlassStateChange()
{
    TFormPreferido::dsKlassStateChange();
    TDataSet *kl = DataSet();
    if (kl && kl->State() == dsInsert)
        if (TField *guid = kl->FindField(QStringLiteral("GUID")); guid && guid->AsString().isEmpty())
            guid->SetAsString(NewGUIDString());
}

void TfmKL54::showEvent(QShowEvent *event)
{
    TFormPreferido::showEvent(event);
    // Entries are null when the constructor found no directory and built no links. The flag is set
    // after the base handler, at every showing.
    for (TLinkObj *link : m_links)
        if (link)
            link->CanEdit = true;
    UpdateDefaultCommand();
}

// Serves only the code and name columns of the identity paper; on other columns the command does
// nothing.
void TfmKL54::selectDocumentKind()
{
    TField *column = KlassGrid->SelectedField();
    if (!column || !dd)
        return;
    const QString name = column->FieldName().toUpper();
    if (name != u"G5451" && name != u"G5451A")
        return;
    TcdsTable *kl = dd->KL54;
    TField *kind = kl->FieldByName(QStringLiteral("G5451"));
    TField *kindName = kl->FieldByName(QStringLiteral("G5451A"));
    QString code, chosen;
    // The picker starts from the code, or from the name when the code is empty, so a row with only
    // a name typed in still opens near its entry.
    const QString start = kind->AsString().isEmpty() ? kindName->AsString() : kind->AsString();
    if (!BoxEditorServices().SelectCode(2053, start, code, chosen))
        return;
    // Edit mode starts only after a choice, so cancelling leaves the row untouched. The code and
    // the name are written together to keep them in agreement.
    KL54EditIfBrowsing(kl);
    kind->SetAsString(code);
    kindName->SetAsString(chosen);
}

// Takes the text of the selected cell. If PostLinkedDocument doesn't accept it, the document is
// shown from here instead.
void TfmKL54::OpenSelectedDocument()
{
    TField *field = KlassGrid->SelectedField();
    const QString text = field ? field->AsString() : QString();
    if (!PostLinkedDocument(text))
        ShowLinkedDocumentHere(text);
}

// ---- the routines ----

bool ShowKL54Directory()
{
    if (!KL54OpenIndexed())
        return false;
    TfmKL54 form(QApplication::activeWindow());
    // Opened for viewing and editing only, so choosing a row is switched off.
    form.SetSelectEnabled(false);
    const int result = form.exec();
    // The form ends its modal loop with this result to ask for the document, which is opened only
    // after exec returns. The form object must still exist, since the text is read from its grid.
    if (result == TfmKL54::LinkedDocumentResult)
        form.OpenSelectedDocument();
    return result == QDialog::Accepted;
}

// The list works both ways: its three name values choose the starting row, and on success it
// receives the chosen row's values. On cancel, or when a linked document was opened, it isn't
// changed.
bool SelectKL54Person(QStringList &list)
{
    if (!KL54OpenIndexed())
        return false;
    TcdsTable *kl = dd->KL54;
    TfmKL54 form(QApplication::activeWindow());
    // The outcome is ignored on purpose: when the person isn't found, the form simply opens on the
    // row that was current.
    KL54LocatePerson(ListValue(list, QStringLiteral("G5441")), ListValue(list, QStringLiteral("G5441NM")),
                     ListValue(list, QStringLiteral("G5441MDNM")));
    const int result = form.exec();
    if (result == TfmKL54::LinkedDocumentResult) {
        form.OpenSelectedDocument();
        return false;
    }
    // An accepted form may still have an empty directory behind it, and then there is no row to
    // read.
    if (result != QDialog::Accepted || kl->IsEmpty())
        return false;
    // dates as day serials, the contract's dates as they are shown
    static const char *const serial[] = {"G541D", "G5445", "G54461", "G5446", "G5453", "CERTDATE"};
    // These three take the field's own text, so an empty G5411D gives empty text, while an empty
    // G5453 from the list above gives "0".
    static const char *const shown[] = {"G5411D", "G54116", "G54117"};
    static const char *const plain[] = {
        "G541",           "G5441",           "G5441NM",  "G5441MDNM",   "G5442",      "G5443",
        "G5444",          "G5447",           "G5451",    "G54521",      "G54522",     "G54523",
        "G545ISSUERCODE", "G545AUTHORITYID", "G5410",    "G541DOCNAME", "G541CC",     "G541RE",
        "G541KINDCODE",   "G541_INN",        "G541_KPP", "G541_OGRN",   "CERTNUMBER", "G54MAILTO",
        "G5411",          "G5411DOCNAME",    "G54CC_P"};
    for (const char *name : plain)
        SetListValue(list, QLatin1String(name), KL54Text(name));
    for (const char *name : serial)
        SetListValue(list, QLatin1String(name), KL54SerialText(kl->FindField(QLatin1String(name))));
    for (const char *name : shown)
        SetListValue(list, QLatin1String(name), KL54Text(name));
    // The link fields get the G54 prefix on the way out: for "_P", DOCID_P is stored as G54DOCID_P
    // and DOCIDTYPE_P as G54DOCIDTYPE_P.
    for (const char *part : {"_P", "_D", "_B"}) {
        SetListValue(list, QStringLiteral("G54DOCID") + QLatin1String(part),
                     KL54Text(("DOCID" + std::string(part)).c_str()));
        SetListValue(list, QStringLiteral("G54DOCIDTYPE") + QLatin1String(part),
                     KL54Text(("DOCIDTYPE" + std::string(part)).c_str()));
    }
    return true;
}

// Returns true once a person was chosen and the copying was done, even if the auto-fill settings
// let no field through. A null contractMap leaves the contract fields alone.
bool SelectG54Declarant(int settingsType, const QString &surname, const QList<TDataSet *> &tables,
                        const TKL54InfoList &authorityMap, const TKL54InfoList &personMap,
                        const TKL54InfoList *contractMap)
{
    if (!KL54OpenIndexed())
        return false;
    TcdsTable *kl = dd->KL54;
    TfmKL54 form(QApplication::activeWindow());
    if (!surname.isEmpty())
        kl->Locate(QStringLiteral("G5441"), surname);
    const int result = form.exec();
    if (result == TfmKL54::LinkedDocumentResult) {
        form.OpenSelectedDocument();
        return false;
    }
    if (result != QDialog::Accepted || kl->IsEmpty())
        return false;
    // The question appears only when the first table is dm->Decl and the row has a contract or
    // certificate number; G541 filled and G5411 empty is enough. Answering no keeps the contract
    // fields, but the person and the authority are still copied.
    if (contractMap) {
        const bool declaration = !tables.isEmpty() && dm && tables.first() == dm->Decl;
        bool copy = true;
        // a person with a contract of their own replaces the declaration's only when asked
        if (declaration && !(KL54Text("G5411").isEmpty() && KL54Text("G541").isEmpty()))
            copy = AskYesNoRemembered(QStringLiteral("Заменить договор таможенного представителя?"),
                                      KL54ContractQuestionKey);
        if (copy)
            KL54CopyToDocument(settingsType, tables, *contractMap);
    }
    KL54CopyToDocument(settingsType, tables, personMap);
    KL54CopyToDocument(settingsType, tables, authorityMap);
    return true;
}

// Adds the document's person to the directory or updates the row already there. A blank surname is
// refused before the directory is even opened.
bool AppendKL54Declarant(const QString &surname, const QList<TDataSet *> &tables,
                         const TKL54InfoList &authorityMap, const TKL54InfoList &personMap,
                         const TKL54InfoList *contractMap)
{
    if (surname.trimmed().isEmpty() || !KL54OpenIndexed())
        return false;
    TcdsTable *kl = dd->KL54;
    // the person is the same only with the same first name and patronymic as well
    const auto part = [&](const char *klField) {
        // Finds the document field paired with a directory field and returns its text, for example
        // D5441NM for "G5441NM" with the KL54DtsPersonMap map. Without such a pair or field the
        // part is empty, and only a row with that part empty will match.
        for (const TKL54Info &info : personMap)
            if (qstrcmp(info.KlField, klField) == 0)
                if (const TField *doc = KL54DocumentField(tables, info.DocField))
                    return doc->AsString();
        return QString();
    };
    if (!KL54LocatePerson(surname, part("G5441NM"), part("G5441MDNM"))) {
        kl->Append();
        // No form is open here to fill the GUID through dsKlassStateChange, so it is set by hand.
        kl->FieldByName(QStringLiteral("GUID"))->SetAsString(NewGUIDString());
    } else {
        kl->Edit();
    }
    try {
        if (contractMap)
            KL54CopyFromDocument(tables, *contractMap);
        // Runs unfiltered, so on an existing row empty document values replace those in the
        // directory.
        KL54CopyFromDocument(tables, personMap);
        KL54CopyFromDocument(tables, authorityMap);
        // Comes after the maps because they may have written G5441 from the document; the surname
        // passed in has the last word and stays the one the row was searched by.
        SetFieldValueIfChanged(kl->FieldByName(QStringLiteral("G5441")), surname);
        kl->FieldByName(QStringLiteral("PREFERIDO"))->SetAsBoolean(true);
        kl->Post();
    } catch (...) {
        // Drops the half-filled record, so the shared table isn't left in edit state, and then
        // lets the caller see the error.
        kl->Cancel();
        throw;
    }
    return true;
}
