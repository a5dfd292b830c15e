// SPDX-License-Identifier: GPL-3.0-or-later
#include "documents/inventory/invexchange.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/client/cdstransaction.h"
#include "data/schema/schemasqlnames.h"
#include "data/intf/zrn_record.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/model/dm.h"
#include "documents/inventory/invgenerate.h"
#include "documents/transport/transportdoc.h"
#include "exchange/excel/excelexport.h"
#include "exchange/unload/declexport.h"
#include "exchange/unload/unloadfields.h"
#include "exchange/unload/unloadfiles.h"
#include "exchange/unload/unloadrowfields.h"
#include "exchange/xmlload/xmlload.h"
#include "exchange/xmlload/xmlselect.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "platform/db/field.h"
#include "platform/dbf/dbftable.h"
#include "platform/error/zrnerror.h"
#include "services/config/settingsaccessors.h"
#include "services/python/zrn_unloadmap.h"

#include <QtCore/QDateTime>
#include <QtCore/QFile>
#include <QtCore/QXmlStreamReader>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QScopeGuard>

namespace {

// Settings section shared by the unload folder and the XML load folder, so both paths are
// remembered under it.
const QString InvExSection = QStringLiteral("Opis");
// An XML file must carry this DocumentModeID on some element, or LoadInventoryFromXmlFile refuses
// it before touching the data.
const QString InvExXmlKind = QStringLiteral("1006003E");

QString InvExNd()
{
    return TransportText(dm->Decl, QStringLiteral("ND"));
}

// `order` is joined to the SQL text before the column names are put in, so it has to use the
// placeholders: %1 is ND, %2 TLIST, %3 typ and %4 Npp. "%2, %3, %4" therefore sorts by inventory,
// then section, then line number.
std::unique_ptr<TcdsQuery> InvExRows(TcdsTable *table, const QString &order)
{
    return InventoryQuery(
        table, QStringLiteral("SELECT * FROM %0 WHERE %1 = :ND ORDER BY ") + order,
        {QStringLiteral("ND"), QStringLiteral("TLIST"), QStringLiteral("typ"), QStringLiteral("Npp")},
        {{QStringLiteral("ND"), InvExNd()}});
}

// One file of the unload set being written: its records and the receivers.
class TInvExDbfFile
{
public:
    // The open unload set keeps the file; this object holds a plain pointer to it, so it must not
    // be used after CloseUnloadFiles.
    TInvExDbfFile(const QString &name, const QString &number) : m_number(number)
    {
        m_dbf = FindUnloadFile(name);
        if (!m_dbf)
            throw EZRNError(QStringLiteral("Не найден файл выгрузки %1").arg(name));
        m_receiver = QFileInfo(m_dbf->Path()).fileName();
        const TDbfTable *table = m_dbf->Table();
        // Positions are kept by upper-case name, so the setters find a field whatever the case in
        // the file's layout.
        for (int i = 0; i < table->FieldCount(); ++i)
            m_index.insert(table->Fields().at(i).name.toUpper(), i);
    }
    const QString &Receiver() const { return m_receiver; }

    // Earlier records of this unload's number go (the file is packed).
    void Start()
    {
        // The receivers are told of the table before the old records go, so Start has to come
        // before the first Begin and Finish after the last End.
        UnloadStartTable(m_receiver);
        DeleteMatchingRecords(*m_dbf, [this](const TDbfRecord &r) {
            return RecordMatchesDeclNumber(*m_dbf->Table(), r, m_number);
        });
    }
    void Begin()
    {
        UnloadStartRecord(m_receiver);
        m_dbf->Append();
        // The three parts of the declaration number go into each new record at once; SetSameNamed
        // later leaves them alone.
        Set("G071", DocNumberCustomsCode(m_number));
        Set("G072", DocNumberDate(m_number));
        Set("G073", DocNumberTail(m_number, false));
    }
    // `field` in capitals, as the layouts name the fields.
    void Set(const char *field, const QVariant &value)
    {
        // A name the file lacks gives -1, which the private Set ignores, so one writer serves
        // layouts with different fields.
        Set(m_index.value(QLatin1String(field), -1), value);
    }
    // Every field of the source whose name the file has (G071 .. G073 stay);
    // the pairs are found once for the source.
    void SetSameNamed(TDataSet *source)
    {
        // The pairs are rebuilt when another dataset comes in. They are kept by field position, so
        // the source must keep its field order while it is being written out.
        if (source != m_source) {
            m_source = source;
            m_same.clear();
            for (int i = 0; i < source->FieldCount(); ++i) {
                const QString name = source->Fields(i)->FieldName().toUpper();
                const int at = m_index.value(name, -1);
                if (at >= 0 && name != u"G071" && name != u"G072" && name != u"G073")
                    m_same.append({i, at});
            }
        }
        // Null source fields are passed over, so the file field stays as Append left it.
        for (const auto &[from, to] : std::as_const(m_same))
            if (TField *f = source->Fields(from); !f->IsNull())
                Set(to, FieldToUnloadValue(f));
    }
    // DMODIFY, TMODIFY, post, and the record's fields to the receivers.
    void PostAndSend()
    {
        const QDateTime now = QDateTime::currentDateTime();
        Set("DMODIFY", now.date());
        Set("TMODIFY", now.time().toString(QStringLiteral("hh:mm:ss")));
        // Taken before Post, while the record is still being edited; the loop below sends the
        // receivers its fields, including those nobody set.
        const TDbfRecord record = m_dbf->EditRecord();
        m_dbf->Post();
        const TDbfTable *table = m_dbf->Table();
        for (int i = 0; i < table->FieldCount(); ++i)
            UnloadSetField(m_receiver, table->Fields().at(i).name, record.Value(i));
    }
    // Kept apart from PostAndSend so that the callers can send the receivers extra fields of the
    // same record, as InventorySheetFields does, before it is closed.
    void End() { UnloadEndRecord(m_receiver); }
    void Finish() { UnloadEndTable(m_receiver); }

private:
    void Set(int i, const QVariant &value)
    {
        if (i < 0)
            return;
        // A value the field does not take is noted as an unload problem with file, field and text,
        // and the record goes on without it; one bad value does not stop the unload.
        try {
            m_dbf->EditRecord().SetValue(i, value);
        } catch (const EZRNError &e) {
            AddUnloadValueProblem(
                {m_receiver, m_dbf->Table()->Fields().at(i).name, value.toString(), e.message()});
        }
    }

    TUnloadDbf *m_dbf = nullptr;
    QString m_receiver;
    QString m_number;
    QHash<QString, int> m_index; // the file's fields by upper-case name
    TDataSet *m_source = nullptr;
    QList<std::pair<int, int>> m_same; // source field -> file field
};

bool InvExRowListed(TDataSet *row)
{
    // A row is worth listing when its name, number or kind code holds more than spaces; one of the
    // three is enough.
    return !TransportText(row, QStringLiteral("Docs")).trimmed().isEmpty() ||
           !TransportText(row, QStringLiteral("G442")).trimmed().isEmpty() ||
           !TransportText(row, QStringLiteral("G441")).trimmed().isEmpty();
}

} // namespace

// --- the DBF unload ----------------------------------------------------------------------------

int CountInventoriesWithRows()
{
    if (!dm || InvExNd().isEmpty())
        return 0;
    const auto headers = InvExRows(dm->opis_h, QStringLiteral("%2"));
    // Rows are counted in one grouped query rather than one query per header, then matched to the
    // headers by the text of TLIST.
    const auto rows =
        InventoryQuery(dm->Opis, QStringLiteral("SELECT %2, COUNT(*) FROM %0 WHERE %1 = :ND GROUP BY %2"),
                       {QStringLiteral("ND"), QStringLiteral("TLIST")}, {{QStringLiteral("ND"), InvExNd()}});
    QSet<QString> withRows;
    for (rows->First(); !rows->Eof(); rows->Next())
        if (rows->Fields(1)->AsInteger() > 0)
            withRows.insert(rows->Fields(0)->AsString());
    int count = 0;
    // The count goes by headers, so rows whose TLIST has no header add nothing. With headers 1, 2,
    // 3 and rows in 1, 3 and 7 the result is 2.
    for (headers->First(); !headers->Eof(); headers->Next())
        count += withRows.contains(TransportText(headers.get(), QStringLiteral("TLIST"))) ? 1 : 0;
    return count;
}

void WriteInventoryDbf()
{
    const auto headers = InvExRows(dm->opis_h, QStringLiteral("%2"));
    const auto rows = InvExRows(dm->Opis, QStringLiteral("%2, %3, %4"));
    QHash<QString, int> counts;
    // Rows per inventory, counted once here; a missing key reads as 0, which is how the code below
    // recognises an inventory without rows.
    for (rows->First(); !rows->Eof(); rows->Next())
        ++counts[TransportText(rows.get(), QStringLiteral("TLIST"))];
    // The first header by TLIST decides for the whole unload and also supplies the data of the
    // declaration's record.
    headers->First();
    if (headers->Eof() || counts.value(TransportText(headers.get(), QStringLiteral("TLIST"))) == 0)
        return;
    // Inside a running unload its own number wins; otherwise the current declaration's number is
    // taken.
    QString number = UnloadDeclNumber();
    if (number.isEmpty())
        number = GetDeclarationNumber();
    // All three files are looked up before any Start, so a file missing from the set raises while
    // the old records are still in place.
    TInvExDbfFile h(QStringLiteral("DCLLISTH.DBF"), number), l(QStringLiteral("DCLLISTL.DBF"), number),
        d(QStringLiteral("DCLLISTD.DBF"), number);

    // the declaration's record
    h.Start();
    h.Begin();
    h.Set("HLIST", CountInventoriesWithRows());
    TcdsTable *decl = dm->Decl;
    const auto text = [](TDataSet *t, const char *name) { return TransportText(t, QLatin1String(name)); };
    // A header without G142 takes these fields from the declaration, where G141 comes from G144C;
    // a header with G142 supplies them itself.
    if (text(headers.get(), "G142").isEmpty()) {
        h.Set("G141", text(decl, "G144C"));
        h.Set("G147", text(decl, "G147"));
        // When G142A is filled the two change places: a declaration with G142 "A" and G142A "B" is
        // written as G142 "B" and G142A "A". G1471, if filled, then replaces the G147 set above.
        if (!text(decl, "G142A").isEmpty()) {
            h.Set("G142", text(decl, "G142A"));
            h.Set("G142A", text(decl, "G142"));
            if (!text(decl, "G1471").isEmpty())
                h.Set("G147", text(decl, "G1471"));
        } else {
            h.Set("G142", text(decl, "G142"));
        }
    } else {
        h.Set("G141", text(headers.get(), "G141"));
        h.Set("G147", text(headers.get(), "G147"));
        // The same exchange as for the declaration, here between the header's own two fields.
        if (!text(headers.get(), "G142A").isEmpty()) {
            h.Set("G142", text(headers.get(), "G142A"));
            h.Set("G142A", text(headers.get(), "G142"));
        } else {
            h.Set("G142", text(headers.get(), "G142"));
        }
    }
    h.PostAndSend();
    // `headers` still stands on the first inventory: CountInventoriesWithRows ran queries of its
    // own and did not move it.
    InventoryHeadFields(h.Receiver(), headers.get());
    h.End();
    h.Finish();

    // one record per inventory that has rows
    l.Start();
    int nzp = 0;
    for (headers->First(); !headers->Eof(); headers->Next()) {
        if (counts.value(TransportText(headers.get(), QStringLiteral("TLIST"))) == 0)
            continue;
        l.Begin();
        l.SetSameNamed(headers.get());
        // Set after SetSameNamed so that a field of the same name in the header cannot override
        // it. Inventories without rows take no number: with 1, 2, 3 and an empty 2, the records
        // get 1 and 2.
        l.Set("NZP", ++nzp);
        l.PostAndSend();
        InventorySheetFields(l.Receiver(), headers.get(), headers.get());
        l.End();
    }
    l.Finish();

    // the documents of every inventory, numbered from 1 in each
    d.Start();
    nzp = 0;
    int lrec = 0;
    QString list;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        TDataSet *row = rows.get();
        if (!InvExRowListed(row))
            continue;
        const QString tlist = TransportText(row, QStringLiteral("TLIST"));
        // Works because the rows come sorted by TLIST. Listed rows of inventories 1, 1, 2 get LREC
        // 1, 2, 1, while NZP runs on as 1, 2, 3.
        lrec = tlist == list ? lrec + 1 : 1;
        list = tlist;
        d.Begin();
        d.SetSameNamed(row);
        // These source names differ from the file's, so SetSameNamed does not pair them; a blank
        // or non-numeric typ or Nums is written as 0.
        d.Set("G444", text(row, "Docs"));
        d.Set("LRAZDEL", text(row, "typ").toInt());
        d.Set("LREC", lrec);
        d.Set("LLIST", text(row, "Nums").toInt());
        const QString g40 = text(row, "G40").trimmed();
        // The number in G40 is split as in Begin, but into the L07x fields; without a readable
        // date L072 is left unset.
        if (!g40.isEmpty()) {
            d.Set("L071", DocNumberCustomsCode(g40));
            if (const QDate date = DocNumberDate(g40); date.isValid())
                d.Set("L072", date);
            d.Set("L073", DocNumberTail(g40, false));
        }
        d.Set("NZP", ++nzp);
        d.PostAndSend();
        InventoryDocFields(d.Receiver(), row);
        d.End();
    }
    d.Finish();
}

void UnloadInventory()
{
    // Pending edits are posted first because the writer reads through queries and would not see
    // them.
    PostIfEditing(dm->opis_h);
    PostIfEditing(dm->Opis);
    if (!AskYesNo(QStringLiteral("Выгрузить опись документов без выгрузки ДТ?")))
        return;
    const QString folder = SelectOutFolder(QStringLiteral("Выберите путь для выгрузки описи"), InvExSection);
    if (folder.isEmpty())
        return;
    const QString number = GetDeclarationNumber();
    // Set before the first file is opened, so the files are closed on an exception as well,
    // including one from opening the second or third.
    const auto closeFiles = qScopeGuard([] { CloseUnloadFiles(); });
    int mode = ucmKeep;
    for (const char *name : {"DCLLISTH.DBF", "DCLLISTL.DBF", "DCLLISTD.DBF"})
        OpenUnloadFile(1, CfgArmTiUnloadFormat(), QLatin1String(name), QString(), true, mode, folder);
    // Has to precede WriteInventoryDbf, which asks for the unload's number first.
    SetUnloadDeclNumber(number);
    UnloadSetInfo(QStringLiteral("opis"));
    UnloadStart(folder, 0);
    WriteDBRHeadNumber(number);
    WriteInventoryDbf();
    UnloadEnd(folder, 1);
    // Reached after a complete unload, so a failed one does not change the remembered folder.
    WriteUserSettingText(InvExSection, QStringLiteral("OutPath"), folder);
    ShowInfoMsg(QStringLiteral("Опись выгружена успешно"));
}

// --- the XML load ------------------------------------------------------------------------

TOPISMapObject::TOPISMapObject(const QString &nd) : m_nd(nd) {}

void TOPISMapObject::startunload(const QString &, int)
{
    // Copying stays on for the whole script run. endunload turns it off without regard to its
    // former value, so LoadInventoryFromXmlFile puts that back afterwards.
    dm->SetCopying(true);
}

void TOPISMapObject::endunload(const QString &, int)
{
    dm->SetCopying(false);
    ShowInfoMsg(QStringLiteral("Загрузка описи выполнена."));
}

void TOPISMapObject::starttable(const QString &tblname)
{
    // With no table set, the record and field calls do nothing, so other tables of the file pass
    // by without effect until a known one starts.
    m_table = nullptr;
    m_xmlTable = tblname;
    m_counter = 0;
    if (tblname.compare(u"DCLLISTL", Qt::CaseInsensitive) == 0 ||
        tblname.compare(u"DCLLISTD", Qt::CaseInsensitive) == 0) {
        bool owned = false;
        m_table = MapUnloadTableName(tblname.toUpper(), owned);
    }
}

void TOPISMapObject::startrecord(const QString &)
{
    if (!m_table)
        return;
    if (!m_table->Active())
        m_table->Open();
    m_table->Append();
    // The key comes from the declaration the object was made for, so the rows join it whatever
    // number the file names.
    m_table->FieldByName(QStringLiteral("ND"))->SetAsString(m_nd);
    // Numbered from 0 within each table, since starttable resets the counter.
    if (TField *numrec = m_table->FindField(QStringLiteral("NUMREC")))
        numrec->SetAsInteger(m_counter++);
}

void TOPISMapObject::setfield(const QString &tblname, const QString &fldname, QVariant &buf)
{
    if (!m_table)
        return;
    const QString text = buf.isValid() && !buf.isNull() ? buf.toString() : QString();
    // A failure is shown with table, field and value and goes no further, so one bad field neither
    // ends the script nor rolls back the load.
    try {
        const QString name = MapUnloadFieldName(tblname, fldname);
        // A field without a mapping, or mapped to a column the table lacks, is dropped silently.
        TField *field = name.isEmpty() ? nullptr : m_table->FindField(name);
        if (field)
            SetFieldFromText(field, m_table, buf, text);
    } catch (const std::exception &e) {
        ShowErrorMsg(QStringLiteral("Сообщение: %1\r\nТаблица: %2\r\nПоле: %3\r\nЗначение: %4")
                         .arg(QString::fromUtf8(e.what()), tblname, fldname, text));
    }
}

void TOPISMapObject::endrecord(const QString &)
{
    if (m_table)
        PostIfEditing(m_table);
}

void TOPISMapObject::endtable(const QString &)
{
    if (!m_table)
        return;
    PostIfEditing(m_table);
    m_table->Refresh();
}

void TOPISMapObject::setinfo(const QString &) {}

QStringList InventoryXmlKinds(const QString &fileName)
{
    QStringList kinds;
    QFile file(fileName);
    // A file that cannot be opened gives an empty list, which the load then reports as a file
    // without inventories.
    if (!file.open(QIODevice::ReadOnly))
        return kinds;
    QXmlStreamReader xml(&file);
    // The reader also counts as finished after a syntax error, so a damaged file still yields the
    // kinds read up to that place, each once and in order of appearance.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QString kind = xml.attributes().value(QStringLiteral("DocumentModeID")).toString().trimmed();
        if (!kind.isEmpty() && !kinds.contains(kind))
            kinds.append(kind);
    }
    return kinds;
}

TPyObject CreateInventoryMapObject()
{
    return WrapMapObject(std::make_shared<TOPISMapObject>(InvExNd()));
}

bool LoadInventoryFromXmlFile(const QString &fileName, const std::optional<QStringList> &kinds)
{
    // Checked before the question and the deletion, so a wrong file costs nothing.
    if (!(kinds ? *kinds : InventoryXmlKinds(fileName)).contains(InvExXmlKind)) {
        ShowWarningMsg(QStringLiteral("Файл %1 не содержит описи.\r\nЗагрузка не выполнена.").arg(fileName));
        return false;
    }
    const QString nd = InvExNd();
    if (InvExRows(dm->opis_h, QStringLiteral("%2"))->RecordCount() > 0) {
        if (!AskYesNo(
                QStringLiteral("Описи документов декларации будут заменены описями из файла. Продолжить?")))
            return false;
    }
    PostIfEditing(dm->Opis);
    PostIfEditing(dm->opis_h);
    const bool wasLoading = dm->Copying();
    {
        // Covers both the deletion of the old inventories and the rows the script adds, so the
        // user ends with either the old set or the new one.
        TcdsTransaction transaction(dm->opis_h);
        try {
            DeleteInventoryRecords(nd);
            // The deletion ran as SQL past the dataset, which has to be read again before the
            // script appends to it.
            dm->opis_h->Refresh();
            const TPyObject map = CreateInventoryMapObject();
            RunXmlLoadScript(fileName, nd, map, 0, false);
            // A last record may still be in editing when the script returns; it has to be posted
            // before the commit to be part of it.
            PostIfEditing(dm->Opis);
            PostIfEditing(dm->opis_h);
            transaction.Commit();
        } catch (...) {
            // After a failure endunload may not have run, so the flag is restored here too. Open
            // edits are cancelled before the rollback, and the tables are read again after it,
            // since they may still show rows that no longer exist.
            dm->SetCopying(wasLoading);
            CancelIfEditing(dm->Opis);
            CancelIfEditing(dm->opis_h);
            transaction.Rollback();
            dm->opis_h->Refresh();
            if (dm->Opis->Active())
                dm->Opis->Refresh();
            throw;
        }
    }
    dm->SetCopying(wasLoading);
    dm->opis_h->Refresh();
    dm->opis_h->First();
    return true;
}

void LoadInventoryFromXml()
{
    const QString start =
        GetInXMLPathSetting(InvExSection, GetOutPathSetting(InvExSection, QStringLiteral("c:\\")));
    QString folder;
    QList<TXmlFileEntry> entries;
    if (!SelectXMLFilesToLoad(start, QString(), folder, true, {}, false, entries) || entries.isEmpty())
        return;
    SetInXMLPathSetting(InvExSection, folder);
    // One file is loaded, the first chosen; its kinds were read by the choice, so the file is not
    // scanned twice.
    LoadInventoryFromXmlFile(QStringLiteral("%1%2").arg(folder, entries.first().fileName),
                             entries.first().kinds);
}

// --- Excel ----------------------------------------------------------------------------------

QString InventoryStatusLetter(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return {};
    const QChar c = t.at(0).toUpper();
    // Each pair is the Latin and the Cyrillic letter, which look alike. The result is the Cyrillic
    // one: "copy" does not match, while "Kopie" and "копия" both give "К".
    if (c == u'K' || c == u'К')
        return QStringLiteral("К");
    if (c == u'O' || c == u'О')
        return QStringLiteral("О");
    return {};
}

HRESULT TZRNXLSOpisCustomize::SetFieldValue(IZRNDataField *field, const QString &text)
{
    // E_FAIL is the answer for other columns and for empty text; S_OK means the status column was
    // dealt with here.
    if (!field || text.isEmpty() || field->GetFieldName() != u"LSTATDOC")
        return E_FAIL;
    const QString letter = InventoryStatusLetter(text);
    // Text with no known first letter, such as "3", clears the status instead of storing it.
    if (letter.isEmpty())
        field->Clear();
    else
        field->SetAsString(letter);
    return S_OK;
}

void LoadInventoryFromExcel()
{
    TcdsTable *rows = dm->Opis;
    PostIfEditing(rows);
    dm->OpisNewLineStatus = 3;
    // The status goes back to 1 by the guard, whether the import ends normally or raises.
    const auto back = qScopeGuard([] { dm->OpisNewLineStatus = 1; });
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(rows, false);
    const ComPtr<TZRNXLSOpisCustomize> customize = MakeCom<TZRNXLSOpisCustomize>();
    LoadFromExcel(QStringLiteral("OPIS"), record.get(), customize.get(), 0);
}

void UnloadInventoryToExcel(TDBGridEh *grid)
{
    // Posts the row being edited so that the export includes it.
    PostIfEditing(dm->Opis);
    ExportDataSetToExcel(dm->Opis, grid, QStringLiteral("Опись"));
}
