// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/g44docs.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_dbparams.h"
#include "data/schema/schemasqlnames.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/pendingservices.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/codenam.h"
#include "declaration/pickers/gtdscripts.h"
#include "framework/jobs/zrn_log.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "reference/classifiers/classform.h"
#include "reference/classifiers/dm_nsi.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>

#include <map>

// Works with the document kinds and document rows of box 44: picks a kind code, edits the user's
// flags on kinds, builds texts of numbers and dates, and keeps the order in which kinds are
// printed. SelectDocg44ByPrefix is the common source: it joins the classifier with the user's
// flags from DOCG44U, and the flag editor, the code lists and the print order read kinds through
// it. The picker returns its choice in the two variables below. Two caches, of the flagged codes
// and of the default print orders, keep their content until they are cleared.
QString Docg44SelectedKod;
QString Docg44SelectedName;

namespace {

// Codes carrying flag 2, kept after the first reading. No value means not read yet, while an empty
// list is a valid answer that is not read again; saving flags in EditG44DocSigns resets it.
std::optional<QStringList> s_g44DtsCodes;

QStringList G44DocsSplit(const QString &order)
{
    // Splitting an empty text would give a list with one empty item instead of an empty list.
    return order.isEmpty() ? QStringList() : order.split(u'|');
}

std::unique_ptr<TcdsQuery> G44DocsQuery(TcdsTable *onTable, const QString &sql,
                                        const QList<QPair<QString, QVariant>> &values)
{
    std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(onTable);
    query->ConvertQuotes = false;
    query->SetSQLText(sql);
    // Values are bound by name, so a text with quotes in it needs no escaping; the caller gets the
    // query already open.
    for (const auto &[name, value] : values)
        SetParamFromVariant(query->ParamByName(name), value);
    query->Open();
    return query;
}

// The user's flags: (TYPE, KOD) -> SIGN.
std::map<std::pair<QString, QString>, QVariant> G44DocsUserSigns()
{
    std::map<std::pair<QString, QString>, QVariant> signs;
    // Without the user's table the map stays empty, and the classifier's own flags stand.
    TcdsTable *user = dd ? dd->DOCG44U : nullptr;
    if (!user)
        return signs;
    if (!user->Active())
        user->Open();
    for (user->First(); !user->Eof(); user->Next())
        signs[{user->FieldByName(QStringLiteral("TYPE"))->AsString(),
               user->FieldByName(QStringLiteral("KOD"))->AsString()}] =
            user->FieldByName(QStringLiteral("SIGN"))->AsVariant();
    return signs;
}

int G44DocsInt(const QVariant &v)
{
    return v.isNull() ? 0 : v.toInt();
}

TDataSet *G44DocsClassifier()
{
    TcdsTable *table = dm_nsi ? dm_nsi->Table(QStringLiteral("docg44")) : nullptr;
    if (table && !table->Active())
        table->Open();
    return table;
}

// A date as a query answers it: a date, a date-time, a day number or an ISO text.
QVariant G44DocsDate(const QVariant &v)
{
    // A text is cut to its first ten characters, so "yyyy-MM-ddThh:mm" leaves "yyyy-MM-dd". What
    // cannot be read as a date becomes a null value, which G44DocsJoin tests with isNull.
    QDate day;
    if (v.typeId() == QMetaType::QDate)
        day = v.toDate();
    else if (v.typeId() == QMetaType::QDateTime)
        day = v.toDateTime().date();
    else if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Int ||
             v.typeId() == QMetaType::LongLong)
        day = DateTimeToQDate(v.toDouble());
    else if (v.isValid())
        day = QDate::fromString(v.toString().left(10), Qt::ISODate);
    return day.isValid() ? QVariant(day) : QVariant();
}

// The rows of Decl_G44 of the current declaration (and goods item) with the
// group and kind, in goods and entry order: G442, G443.
QList<QPair<QString, QVariant>> G44DocsRows(int goods, const QString &group, const QString &kind)
{
    QList<QPair<QString, QVariant>> rows;
    if (!dm || !dm->Decl || !dm->Decl_G44 || !dm->Decl->Active())
        return rows;
    // An edit still in progress is posted first, or the query would read the table without it.
    PostIfEditing(dm->Decl_G44);
    const TSchemaSqlNames names(dm->Decl_G44);
    QString sql = names.Text(
        QStringLiteral("SELECT %1, %2 FROM %0 WHERE %3 = :ND AND %4 = :GR"),
        {QStringLiteral("G442"), QStringLiteral("G443"), QStringLiteral("ND"), QStringLiteral("GR_DOC")});
    QList<QPair<QString, QVariant>> values{
        {QStringLiteral("ND"), dm->Decl->FieldByName(QStringLiteral("ND"))->AsString()},
        {QStringLiteral("GR"), group}};
    // An empty kind takes the whole group: "02" alone covers its kinds, while "03" with "03011"
    // narrows to one.
    if (!kind.isEmpty()) {
        sql += names.Text(QStringLiteral(" AND %1 = :KIND"), {QStringLiteral("G441")});
        values.append({QStringLiteral("KIND"), kind});
    }
    // -1 asks for the whole declaration; another number limits the rows to that goods item.
    if (goods != -1) {
        sql += names.Text(QStringLiteral(" AND %1 = :G32"), {QStringLiteral("G32")});
        values.append({QStringLiteral("G32"), goods});
    }
    // The order decides which row counts as first when a caller wants one text only.
    sql += names.Text(QStringLiteral(" ORDER BY %1, %2"), {QStringLiteral("G32"), QStringLiteral("UNIQ")});
    const std::unique_ptr<TcdsQuery> query = G44DocsQuery(dm->Decl_G44, sql, values);
    for (query->First(); !query->Eof(); query->Next()) {
        rows.append({query->FieldByName(QStringLiteral("G442"))->AsString(),
                     G44DocsDate(query->FieldByName(QStringLiteral("G443"))->AsVariant())});
    }
    return rows;
}

// Joins the texts of the rows (duplicates dropped, empty ones skipped).
void G44DocsJoin(int &count, int goods, const QString &group, const QString &kind, int textKind, bool allRows,
                 QString &text)
{
    // textKind 1 gives the number, 2 the date, and other values both: number 15 with a date gives
    // "15 от dd.MM.yyyy", and when one part is missing the other stands alone.
    QStringList texts;
    for (const auto &[number, date] : G44DocsRows(goods, group, kind)) {
        const QString dateText = date.isNull() ? QString() : date.toDate().toString(u"dd.MM.yyyy");
        QString t;
        if (textKind == 1)
            t = number;
        else if (textKind == 2)
            t = dateText;
        else
            t = number.isEmpty() ? dateText
                                 : (dateText.isEmpty() ? number : number + QStringLiteral(" от ") + dateText);
        if (!t.isEmpty() && !texts.contains(t))
            texts << t;
        // Stops at the first row that gave a text, so rows with an empty number or date are passed
        // over rather than ending the search.
        if (!allRows && !t.isEmpty())
            break;
    }
    // Counts distinct texts, not rows: two rows with the same text count once.
    count = static_cast<int>(texts.size());
    text = texts.join(QStringLiteral(", "));
}

QString &G44PointKindsLogged()
{
    static QString logged;
    return logged;
}

QList<TG44PointKind> G44Points()
{
    // An uninstalled provider and one that answers with nothing are treated alike: the error is
    // logged once per run and the list is empty.
    const std::optional<QList<TG44PointKind>> points = G44PointKinds() ? G44PointKinds()() : std::nullopt;
    if (!points) {
        if (G44PointKindsLogged().isEmpty()) {
            G44PointKindsLogged() = QStringLiteral("logged");
            LogError(QStringLiteral("Виды пунктов дополнения (OUTTYPES) пока не входят в программу: порядок "
                                    "печати документов гр. 44 пуст."),
                     0);
        }
        return {};
    }
    return *points;
}

// Asks the provider anew on each call, so a changed point list is seen at once, except in orders
// already cached by GetDefaultOrder.
std::optional<TG44PointKind> G44Point(int id)
{
    for (const TG44PointKind &p : G44Points())
        if (p.Id == id)
            return p;
    return std::nullopt;
}

QHash<int, QString> &G44DefaultOrders()
{
    static QHash<int, QString> cache;
    return cache;
}

} // namespace

// --- the item list and the dialog -------------------------------------------------------

TSignInfo &TSignInfoList::Add(const QString &code, const QString &name, int sign, int defaultSign)
{
    TSignInfo item;
    item.Code = code;
    item.Name = name;
    item.Sign = sign;
    item.Default = defaultSign;
    m_items.append(item);
    // The reference points into the list and serves to set Type or Ticked at once; the next Add
    // may move the items and leave it dangling.
    return m_items.last();
}

// Keeps the pointer and not a copy, so the list must outlive the form. build comes before fill,
// which needs the list box.
TfmSign::TfmSign(TSignInfoList *list, int mask, QWidget *parent) : TDForm(parent), m_list(list), m_mask(mask)
{
    build();
    fill();
}

TfmSign::TfmSign(const QStringList &names, const QList<bool> &ticked, QWidget *parent)
    : TDForm(parent), m_names(names), m_ticked(ticked)
{
    build();
    m_btnDefaults->hide();
    fill();
}

void TfmSign::build()
{
    setObjectName(QStringLiteral("fmSign"));
    setWindowTitle(QStringLiteral("Выбор документов"));
    resize(640, 177);
    auto *layout = new QVBoxLayout(this);
    m_listBox = new QListWidget(this);
    m_listBox->setObjectName(QStringLiteral("ListBox"));
    layout->addWidget(m_listBox, 1);
    auto *panel = new QHBoxLayout;
    m_btnDefaults = new QPushButton(QStringLiteral("По умолчанию"), this);
    m_btnDefaults->setObjectName(QStringLiteral("btnDefaults"));
    auto *ok = new QPushButton(QStringLiteral("Запомнить"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral("Выход"), this);
    cancel->setObjectName(QStringLiteral("btnCancel"));
    panel->addWidget(m_btnDefaults);
    panel->addStretch(1);
    panel->addWidget(ok);
    panel->addWidget(cancel);
    layout->addLayout(panel);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_btnDefaults, &QPushButton::clicked, this, &TfmSign::btnDefaultsClick);
}

void TfmSign::fill()
{
    m_listBox->clear();
    const auto add = [this](const QString &text, bool ticked) {
        auto *line = new QListWidgetItem(text, m_listBox);
        line->setFlags(line->flags() | Qt::ItemIsUserCheckable);
        line->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
    };
    if (m_list) {
        for (int i = 0; i < m_list->Count(); ++i)
            add(QStringLiteral("%1 %2").arg((*m_list)[i].Code, (*m_list)[i].Name), (*m_list)[i].Ticked);
    } else {
        for (int i = 0; i < m_names.size(); ++i)
            add(m_names[i], m_ticked.value(i));
    }
}

bool TfmSign::IsTicked(int i) const
{
    const QListWidgetItem *line = m_listBox->item(i);
    return line && line->checkState() == Qt::Checked;
}

void TfmSign::SetTicked(int i, bool on)
{
    if (QListWidgetItem *line = m_listBox->item(i))
        line->setCheckState(on ? Qt::Checked : Qt::Unchecked);
}

// Writes the defaults straight into the caller's list, and leaving with cancel does not take them
// back. The later comparison in SelectSigns then starts from these new ticks. With Default 3 and
// mask 2, 3 & 2 is 2 and the item is ticked.
void TfmSign::btnDefaultsClick()
{
    if (!m_list)
        return;
    for (int i = 0; i < m_list->Count(); ++i) {
        TSignInfo &item = (*m_list)[i];
        item.Sign = item.Default;
        item.Ticked = (item.Default & m_mask) > 0;
    }
    fill();
}

bool SelectSigns(const QString &caption, TSignInfoList &list, int mask)
{
    TfmSign form(&list, mask);
    form.setWindowTitle(caption);
    if (RunReferenceDialog(&form) != QDialog::Accepted)
        return false;
    for (int i = 0; i < list.Count(); ++i) {
        const bool ticked = form.IsTicked(i);
        // Compared before Ticked is overwritten on the next line; EditG44DocSigns relies on
        // Changed to know which flags to flip.
        list[i].Changed = ticked != list[i].Ticked;
        list[i].Ticked = ticked;
    }
    return true;
}

bool SelectFlags(int &flags, const QStringList &names)
{
    QList<bool> ticked;
    // Name i stands for bit i: flags 5 with three names ticks the first and the third.
    for (int i = 0; i < names.size(); ++i)
        ticked << ((flags >> i) & 1);
    TfmSign form(names, ticked);
    if (RunReferenceDialog(&form) != QDialog::Accepted)
        return false;
    // Built from zero, so bits above the last name are cleared on acceptance; on cancel flags
    // keeps its value.
    int result = 0;
    for (int i = 0; i < names.size(); ++i)
        if (form.IsTicked(i))
            result |= 1 << i;
    flags = result;
    return true;
}

// --- flags ----------------------------------------------------------------------------

std::unique_ptr<TDataSet> SelectDocg44ByPrefix(const QString &prefix)
{
    TcdsTable *docg44 = PickerReferenceTable(QStringLiteral("docg44"));
    if (!docg44)
        return nullptr;
    auto result = std::make_unique<TDataSet>();
    result->FieldDefs().Add(QStringLiteral("KOD"), ftString, 5);
    result->FieldDefs().Add(QStringLiteral("TYPE"), ftString, 1);
    result->FieldDefs().Add(QStringLiteral("NAIM"), ftMemo, 0);
    result->FieldDefs().Add(QStringLiteral("OPIS"), ftString, 200);
    result->FieldDefs().Add(QStringLiteral("SIGN"), ftInteger, 0);
    result->FieldDefs().Add(QStringLiteral("DEF"), ftInteger, 0);
    result->CreateDataSet();
    result->SetLogChanges(false);
    const auto user = G44DocsUserSigns();
    const std::unique_ptr<TcdsQuery> query = G44DocsQuery(
        docg44,
        QStringLiteral("SELECT KOD, TYPE, NAIM, OPIS, SIGN, DEF FROM docg44 WHERE KOD LIKE :PREFIX "
                       "ORDER BY KOD, TYPE"),
        {{QStringLiteral("PREFIX"), prefix + u'%'}});
    for (query->First(); !query->Eof(); query->Next()) {
        const QString kod = query->FieldByName(QStringLiteral("KOD"))->AsString();
        if (!kod.startsWith(prefix)) // LIKE also takes "_" and "%" of the prefix as patterns
            continue;
        const QString type = query->FieldByName(QStringLiteral("TYPE"))->AsString();
        // The user's row, where there is one, replaces the classifier's flags entirely, even with
        // a null.
        QVariant sign = query->FieldByName(QStringLiteral("SIGN"))->AsVariant();
        if (const auto it = user.find({type, kod}); it != user.end())
            sign = it->second;
        result->Append();
        result->FieldByName(QStringLiteral("KOD"))->SetAsString(kod);
        result->FieldByName(QStringLiteral("TYPE"))->SetAsString(type);
        result->FieldByName(QStringLiteral("NAIM"))
            ->SetAsString(query->FieldByName(QStringLiteral("NAIM"))->AsString());
        result->FieldByName(QStringLiteral("OPIS"))
            ->SetAsString(query->FieldByName(QStringLiteral("OPIS"))->AsString());
        if (!sign.isNull())
            result->FieldByName(QStringLiteral("SIGN"))->SetAsInteger(sign.toInt());
        const QVariant def = query->FieldByName(QStringLiteral("DEF"))->AsVariant();
        if (!def.isNull())
            result->FieldByName(QStringLiteral("DEF"))->SetAsInteger(def.toInt());
        result->Post();
    }
    result->First();
    return result;
}

void EditG44DocSigns(const QStringList &prefixes, int mask)
{
    TSignInfoList list;
    for (const QString &prefix : prefixes) {
        const std::unique_ptr<TDataSet> rows = SelectDocg44ByPrefix(prefix);
        if (!rows)
            continue;
        for (rows->First(); !rows->Eof(); rows->Next()) {
            const QString kod = rows->FieldByName(QStringLiteral("KOD"))->AsString();
            if (kod.isEmpty())
                continue;
            TSignInfo &item = list.Add(kod, rows->FieldByName(QStringLiteral("NAIM"))->AsString(),
                                       G44DocsInt(rows->FieldByName(QStringLiteral("SIGN"))->AsVariant()),
                                       G44DocsInt(rows->FieldByName(QStringLiteral("DEF"))->AsVariant()));
            item.Type = rows->FieldByName(QStringLiteral("TYPE"))->AsString();
            item.Ticked = (item.Sign & mask) > 0;
        }
    }
    if (!SelectSigns(QStringLiteral("Выбор кодов видов док. гр.44"), list, mask))
        return;
    TcdsTable *user = dd ? dd->DOCG44U : nullptr;
    if (!user)
        return;
    // The user's table keeps the rows whose flags differ from their defaults.
    auto signs = G44DocsUserSigns();
    // The map starts with the stored rows, so the flags of codes outside these prefixes survive
    // the rewriting below.
    for (int i = 0; i < list.Count(); ++i) {
        const TSignInfo &item = list[i];
        // XOR flips the masked bit and leaves the others: Sign 3 with mask 2 becomes 1 when the
        // tick is removed.
        const int sign = item.Changed ? item.Sign ^ mask : item.Sign;
        if (sign == item.Default)
            signs.erase({item.Type, item.Code});
        else
            signs[{item.Type, item.Code}] = sign;
    }
    user->BeginBatchPost();
    try {
        user->First();
        while (!user->IsEmpty())
            user->Delete();
        for (const auto &[key, sign] : signs) {
            user->Append();
            user->FieldByName(QStringLiteral("KOD"))->SetAsString(key.second);
            user->FieldByName(QStringLiteral("TYPE"))->SetAsString(key.first);
            if (!sign.isNull())
                user->FieldByName(QStringLiteral("SIGN"))->SetAsInteger(sign.toInt());
            user->Post();
        }
    } catch (...) {
        // The batch must be closed on failure too, before the error goes on.
        user->EndBatchPost();
        throw;
    }
    user->EndBatchPost();
    // The flags just saved decide the list in GetDtsG44Codes, so it is read again at the next use.
    s_g44DtsCodes.reset();
}

bool LoadG44SignInfo(QString &codes, const QString &prefix)
{
    // Spaces go first, so "03011, 04021" and "03011,04021" read alike; empty parts are dropped.
    const QStringList present = QString(codes).remove(u' ').split(u',', Qt::SkipEmptyParts);
    TSignInfoList list;
    if (const std::unique_ptr<TDataSet> rows = SelectDocg44ByPrefix(prefix)) {
        for (rows->First(); !rows->Eof(); rows->Next()) {
            const QString kod = rows->FieldByName(QStringLiteral("KOD"))->AsString();
            // Flags and defaults are 0 because only the ticks matter here; with mask 0 the
            // defaults button clears them all.
            list.Add(kod, rows->FieldByName(QStringLiteral("NAIM"))->AsString(), 0, 0).Ticked =
                present.contains(kod);
        }
    }
    if (!SelectSigns(QStringLiteral("Выбор кодов видов док. гр.44"), list, 0))
        return false;
    // The text is rebuilt from the ticked kinds alone, in classifier order; on cancel it stays as
    // it was.
    QStringList ticked;
    for (int i = 0; i < list.Count(); ++i)
        if (list[i].Ticked)
            ticked << list[i].Code;
    codes = ticked.join(QStringLiteral(", "));
    return true;
}

// A code can stand in the classifier under several types, and is listed once if one of them
// carries the bit.
static QStringList G44DocsSignedCodes(const QString &prefix, int bit)
{
    QStringList codes;
    if (const std::unique_ptr<TDataSet> rows = SelectDocg44ByPrefix(prefix))
        for (rows->First(); !rows->Eof(); rows->Next())
            if (G44DocsInt(rows->FieldByName(QStringLiteral("SIGN"))->AsVariant()) & bit) {
                const QString kod = rows->FieldByName(QStringLiteral("KOD"))->AsString();
                if (!kod.isEmpty() && !codes.contains(kod))
                    codes << kod;
            }
    return codes;
}

QString GetSignedG44Codes(const QString &prefix)
{
    return G44DocsSignedCodes(prefix, 1).join(u',');
}

// Joins the codes with bit 2 of groups 01 and 10 and keeps the result; later calls return it
// without a query. After flags change by a path other than EditG44DocSigns, ClearDtsG44CodeCache
// must be called.
QStringList GetDtsG44Codes()
{
    if (!s_g44DtsCodes)
        s_g44DtsCodes =
            G44DocsSignedCodes(QStringLiteral("01"), 2) + G44DocsSignedCodes(QStringLiteral("10"), 2);
    return *s_g44DtsCodes;
}

void ClearDtsG44CodeCache()
{
    s_g44DtsCodes.reset();
}

QString GetDtsG44CodeList()
{
    return QuoteCodeList(GetDtsG44Codes().join(u','));
}

// Turns 03011, 04021 into "03011","04021" with no space between; an empty text stays empty.
QString QuoteCodeList(const QString &text)
{
    QStringList quoted;
    for (const QString &code : QString(text).remove(u' ').split(u',', Qt::SkipEmptyParts))
        quoted << u'"' + code + u'"';
    return quoted.join(u',');
}

// The first two digits count as a group only from 01 to 14: "03011" gives "03", while "15" or a
// single digit gives an empty text.
QString G44DocGroup(const QString &code)
{
    const QString two = code.left(2);
    if (two.size() != 2 || !two[0].isDigit() || !two[1].isDigit())
        return QString();
    const int n = two.toInt();
    return n >= 1 && n <= 14 ? two : QString();
}

// --- picker and names -----------------------------------------------------------------

QString TZRNDocg44Python::GetModuleName() const
{
    return QStringLiteral("gtd.nsi.docg44");
}

bool TZRNDocg44Python::SetResultValue(const QString &name, const QVariant &value)
{
    // The base class gets the value first; the code is then copied out, so that it outlives the
    // dialog object.
    TZRNNSIPython::SetResultValue(name, value);
    if (name == u"KOD")
        Docg44SelectedKod = value.toString();
    return true;
}

bool SelectG44DocCode(const QString &title, const QString &initialCode, bool browseOnly, const QString &group)
{
    QStringList params;
    if (!initialCode.isEmpty())
        params << QStringLiteral("KOD=") + initialCode;
    if (!group.isEmpty())
        params << QStringLiteral("GR_DOC=") + group;
    TZRNDocg44Python dialog;
    const bool chosen = RunNsiSelectDialog(dialog, initialCode, title, params.isEmpty() ? nullptr : &params,
                                           !browseOnly, QDateTime());
    if (chosen) {
        // By now SetResultValue has stored the chosen code, so the name can be looked up by it.
        if (TDataSet *docg44 = G44DocsClassifier();
            docg44 && docg44->Locate(QStringLiteral("KOD"), Docg44SelectedKod))
            Docg44SelectedName = docg44->FieldByName(QStringLiteral("NAIM"))->AsString();
    }
    return chosen;
}

bool PickG44DocCode(const QString &title, const QString &initialCode, const QString &group)
{
    return SelectG44DocCode(title, initialCode, false, group);
}

bool FillG44DocName(TField *codeField)
{
    if (!codeField || !codeField->DataSet())
        return false;
    TDataSet *table = codeField->DataSet();
    const int outType = GetDatasetOutTypeId(table);
    // G444 holds the name unless the dataset has an out type, which may name another field.
    QString nameFieldName = QStringLiteral("G444");
    if (outType >= 0)
        GetGoodsDescriptionFieldName(outType, nameFieldName);
    TField *nameField = table->FindField(nameFieldName);
    const int settingsType =
        outType >= 0 ? GetFieldSettingsType(GetOutTypeDeclType(outType), outType) : GetDeclType();
    // The settings decide whether the name may be written; false tells the caller that nothing was
    // filled.
    if (!nameField || !IsFieldAutoFillByName(settingsType, nameFieldName))
        return false;
    const QString code = codeField->AsString();
    QString name;
    const QString tableName = table->objectName().toUpper();
    // Box 40 codes take their name from the phrase list T_DOC, the others from the DOCG44
    // classifier.
    if (codeField->FieldName().compare(u"G40_DOC", Qt::CaseInsensitive) == 0 ||
        ((tableName == u"DECL_G40" || tableName == u"KDT_G40") &&
         codeField->FieldName().startsWith(u"G40"))) {
        // A code that the phrase list lacks leaves the present name as it is.
        name = nameField->AsString();
        if (dd && dd->Frase) {
            const TSchemaSqlNames names(dd->Frase);
            const std::unique_ptr<TcdsQuery> query = G44DocsQuery(
                dd->Frase,
                names.Text(QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :GRAFA AND %3 = :CODE"),
                           {QStringLiteral("F2"), QStringLiteral("GRAFA"), QStringLiteral("F1")}),
                {{QStringLiteral("GRAFA"), QStringLiteral("T_DOC")}, {QStringLiteral("CODE"), code}});
            if (!query->IsEmpty())
                name = query->Fields(0)->AsString();
        }
    } else {
        QVariant opis;
        ServerLookup(QStringLiteral("DOCG44"), QStringLiteral("OPIS"), QStringLiteral("KOD"), opis, QString(),
                     {TVarRec(code)});
        name = opis.toString();
    }
    UpdateFieldString(nameField, name);
    return true;
}

// --- texts ----------------------------------------------------------------------------

void G44TransportDocsText(int &count, int goods, int kind, QString &text)
{
    G44DocsJoin(count, goods, QStringLiteral("02"), QString(), kind, true, text);
}

void GetContractDocsText(int &count, int goods, int kind, QString &text)
{
    // For another kind the caller's count and text stay untouched, so they must be set beforehand.
    if (kind < 1 || kind > 3)
        return;
    // Kind 3 joins number and date of all rows, while 1 and 2 give the number or date of the first
    // row that has one.
    G44DocsJoin(count, goods, QStringLiteral("03"), QStringLiteral("03011"), kind, kind == 3, text);
}

void G44ContractAddDocsText(int &count, int goods, QString &text)
{
    G44DocsJoin(count, goods, QStringLiteral("03"), QStringLiteral("03012"), 3, true, text);
}

void G44CommercialDocsText(int &count, int goods, int kind, bool allRows, QString &text)
{
    G44DocsJoin(count, goods, QStringLiteral("04"), QString(), kind, allRows, text);
}

void G44InvoiceDocsText(int &count, int goods, int kind, QString &text)
{
    if (kind < 1 || kind > 3)
        return;
    G44DocsJoin(count, goods, QStringLiteral("04"), QStringLiteral("04021"), kind, kind == 3, text);
}

// --- print order ----------------------------------------------------------------------

TG44PointKinds &G44PointKinds()
{
    // The provider is installed by assigning through this reference; until then it is empty and
    // G44Points logs that once.
    static TG44PointKinds provider;
    return provider;
}

QString TPrint_g44::SettingsKey(int point)
{
    // Point 130 alone has an underscore before its number in the key; others, such as 131, have
    // none. A changed key would lose the orders users have saved.
    return point == 130 ? QStringLiteral("Гр44ПорядокПечатиДок_%1").arg(point)
                        : QStringLiteral("Гр44ПорядокПечатиДок%1").arg(point);
}

QString TPrint_g44::GetStoredOrder(int point)
{
    // An empty stored text counts as not set, and the default order takes its place.
    const QString stored = ListValue(ProgramSettings(), SettingsKey(point));
    return stored.isEmpty() ? GetDefaultOrder(point) : stored;
}

QString TPrint_g44::GetDefaultOrder(int point)
{
    QHash<int, QString> &cache = G44DefaultOrders();
    if (const auto it = cache.constFind(point); it != cache.constEnd())
        return *it;
    QStringList items;
    // 130 orders the points 131 to 144 by their Values; another point orders the codes that begin
    // with its own Values.
    if (point == 130) {
        for (int p = 131; p <= 144; ++p)
            if (const auto kind = G44Point(p); kind && !kind->Values.isEmpty())
                items << kind->Values;
    } else if (const auto kind = G44Point(point); kind && !kind->Values.isEmpty()) {
        if (const std::unique_ptr<TDataSet> rows = SelectDocg44ByPrefix(kind->Values))
            for (rows->First(); !rows->Eof(); rows->Next())
                items << rows->FieldByName(QStringLiteral("KOD"))->AsString();
    }
    const QString order = items.join(u'|');
    // An empty order is cached as well, so once the points or the classifier become available
    // ClearDefaultCache must be called.
    cache.insert(point, order);
    return order;
}

bool TPrint_g44::IsDefaultOrder(int point)
{
    return GetStoredOrder(point) == GetDefaultOrder(point);
}

QList<TPrint_g44::TOrderLine> TPrint_g44::GetOrderList(int point)
{
    // Position in a line is its place in the stored order, and SaveOrderList finds the item by it,
    // so the lines must not be kept across a change of that order.
    QList<TOrderLine> lines;
    const QStringList order = G44DocsSplit(GetStoredOrder(point));
    if (order.isEmpty())
        return lines;
    const bool custom = !IsDefaultOrder(point);
    const auto add = [&](const QString &text, int b) {
        lines.append({text, b});
        if (custom && b < lines.size() - 1)
            lines.move(lines.size() - 1, b);
    };
    if (point == 130) {
        // Numbers the points that are shown, in the sequence 131 to 144, without gaps for those
        // left out.
        int n = 0;
        for (int p = 131; p <= 144; ++p) {
            const auto kind = G44Point(p);
            if (!kind)
                continue;
            const int b = static_cast<int>(order.indexOf(kind->Values));
            if (kind->Values.isEmpty() || b < 0)
                continue;
            add(QStringLiteral("%1 %2").arg(++n).arg(kind->Name), b);
        }
        return lines;
    }
    const auto kind = G44Point(point);
    if (!kind || kind->Values.isEmpty())
        return lines;
    if (const std::unique_ptr<TDataSet> rows = SelectDocg44ByPrefix(kind->Values)) {
        for (rows->First(); !rows->Eof(); rows->Next()) {
            const QString kod = rows->FieldByName(QStringLiteral("KOD"))->AsString();
            const int b = static_cast<int>(order.indexOf(kod));
            // Codes absent from the stored order, such as ones added to the classifier after it
            // was saved, get no line.
            if (b < 0)
                continue;
            QString name = rows->FieldByName(QStringLiteral("NAIM"))->AsString();
            if (name.size() > 100)
                name = name.left(100) + QStringLiteral("...");
            add(kod + u' ' + name, b);
        }
    }
    return lines;
}

void TPrint_g44::SaveOrderList(int point, const QList<TOrderLine> &list)
{
    const QString current = GetStoredOrder(point);
    const QStringList order = G44DocsSplit(current);
    QStringList items;
    for (const TOrderLine &line : list) {
        // Positions refer to the stored order: with "03|04|02", lines at 2 and 0 give "02|03". An
        // item whose line was removed drops out, and a position outside the order gives an empty
        // text and is skipped.
        const QString item = order.value(line.Position);
        if (!item.isEmpty())
            items << item;
    }
    const QString result = items.join(u'|');
    // An unchanged order is not written, so merely confirming the default does not store it.
    if (result == current)
        return;
    SetListValue(ProgramSettings(), SettingsKey(point), result);
    SaveProgramSettings();
}

QStringList TPrint_g44::TrimOrder(int point, const QString &code)
{
    // Drops items from the end up to and including the code: "02|03|04" with "03" leaves "02". If
    // the code is not in the order, the result is empty.
    QStringList order = G44DocsSplit(GetStoredOrder(point));
    while (!order.isEmpty()) {
        const QString last = order.takeLast();
        if (last == code)
            break;
    }
    return order;
}

// Unlike G44DocGroup, this takes the two characters without checking that they are digits in
// range.
QString TPrint_g44::GroupPrefix(const QString &code)
{
    return code.size() >= 2 ? code.left(2) : QString();
}

int TPrint_g44::FindPoint(const QString &values)
{
    // The search covers the points whose Values make up the order of 130; -1 means none has
    // exactly this text.
    for (int p = 131; p <= 144; ++p)
        if (const auto kind = G44Point(p); kind && kind->Values == values)
            return p;
    return -1;
}

// Needed when the point list or the classifier changes, since the default orders are built from
// both.
void TPrint_g44::ClearDefaultCache()
{
    G44DefaultOrders().clear();
}
