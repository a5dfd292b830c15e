// SPDX-License-Identifier: GPL-3.0-or-later
// The loaders of the additional-information editor: transport and document
// numbers from a text file, any point from Excel, certificates and
// declarations of conformity from the registries, the representative's
// documents of box 54, box 40 from other declarations and from the
// application number, the DTS sheets' documents from box 44 and the goods of
// a special economic zone. Every batch of records is written in one
// transaction of the table's database: a failure leaves the table as it was.
#include "printing/supplements/outsideload.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/excel/xlscustomize.h"
#include "data/intf/zrn_record.h"
#include "data/schema/schemasqlnames.h"
#include "declaration/goods/goodsxls.h"
#include "declaration/main/doccreation.h"
#include "declaration/main/windowclasses.h"
#include "declaration/model/dm.h"
#include "declaration/model/fieldsettings.h"
#include "declaration/model/outtypes.h"
#include "declaration/model/settingstypes.h"
#include "declaration/model/typeconditions.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "framework/jobs/busyintf.h"
#include "framework/util/docnumber.h"
#include "framework/util/strutils.h"
#include "platform/db/dataset.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/encoding/codepage.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "printing/supplements/outsideedit.h"
#include "printing/supplements/supplementsdb_p.h"
#include "printing/supplements/transportnumbers.h"
#include "printing/texts/xmlparttexts.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/dialogs/scriptdialogs.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>

// The question in LoadPointFromExcel comes only above this count: 50000 rows pass without it,
// 50001 rows bring it up.
const int OutsideMarksLimit = 50000;

namespace {

// Key of the program setting that holds the path of the last text file. LoadFromTextFile reads it
// to choose the starting folder and writes it back after a choice.
const QString &outsideLoadFileSetting()
{
    static const QString name = QStringLiteral("ЗагрузкаГрафы18ИзФайла");
    return name;
}

// Both ends belong to the range, so 130 and 144 are inside 130..144 and 145 is not.
bool outsideLoadIn(int v, int low, int high)
{
    return v >= low && v <= high;
}

// Two separate ranges of point kinds count as box 44; 145 to 179 lie between them and do not. The
// menu uses this to offer the registry, box 54 and mask commands.
bool outsideLoadBox44(int point)
{
    return outsideLoadIn(point, 130, 144) || outsideLoadIn(point, 180, 194);
}

// For these kinds the import target shows G32, the size of the load is checked against
// OutsideMarksLimit, and the view is not narrowed to the current goods item afterwards.
bool outsideLoadMarks(int point)
{
    return point == 120 || point == 207;
}

// A missing table and a missing field both give null, so callers test one pointer and can work
// with tables of different layouts.
TField *outsideLoadField(TDataSet *table, const QString &name)
{
    return table ? table->FindField(name) : nullptr;
}

QString outsideLoadText(TDataSet *table, const QString &name)
{
    TField *f = outsideLoadField(table, name);
    return f ? f->AsString() : QString();
}

// The first of the tables that has the field.
QString outsideLoadValue(const QList<TDataSet *> &tables, const QString &name)
{
    // Having the field is what counts, not having a value: an empty field in the first table ends
    // the search and the later tables are not asked. The order of the list is therefore the
    // priority.
    for (TDataSet *t : tables)
        if (TField *f = outsideLoadField(t, name))
            return f->AsString();
    return QString();
}

// Chooses the table as outsideLoadValue does. A null in the first table that has the field gives
// an invalid date instead of moving on to the next table.
QDate outsideLoadDateValue(const QList<TDataSet *> &tables, const QString &name)
{
    for (TDataSet *t : tables)
        if (TField *f = outsideLoadField(t, name))
            return f->IsNull() ? QDate() : DateTimeToQDate(f->AsDateTime());
    return QDate();
}

// A date of the file: "dd.mm.yyyy" as the user types it, or "yyyy-mm-dd".
QDate outsideLoadParseDate(const QString &text)
{
    // The formats are tried in turn and the first that fits the whole text wins: "05.03.2024" fits
    // the first, "5.3.2024" the second, "05.03.24" the third.
    for (const char *format : {"dd.MM.yyyy", "d.M.yyyy", "dd.MM.yy", "yyyy-MM-dd"}) {
        QDate date = QDate::fromString(text, QLatin1String(format));
        if (date.isValid()) {
            // Qt reads a two-digit year as 19yy, so years before 1950 move up a century:
            // "05.03.24" is read as 1924 and becomes 2024, while "05.03.75" stays 1975.
            if (date.year() < 1950)
                date = date.addYears(100);
            return date;
        }
    }
    return QDate();
}

// A flag of the editor held for the work.
class TOutsideLoadFlag
{
public:
    // Remembers the flag's value before raising it, so holders can be nested: an inner one puts
    // back true, and the outermost one restores the original state, also when an exception leaves
    // the scope.
    explicit TOutsideLoadFlag(bool &flag) : m_flag(flag), m_saved(flag) { m_flag = true; }
    ~TOutsideLoadFlag() { m_flag = m_saved; }
    // A copy would restore the flag a second time, possibly while another holder still needs it
    // raised.
    TOutsideLoadFlag(const TOutsideLoadFlag &) = delete;
    TOutsideLoadFlag &operator=(const TOutsideLoadFlag &) = delete;

private:
    // A reference to the owner's flag, which must outlive this object.
    bool &m_flag;
    bool m_saved;
};

// The point's key values (FIELDS and VALUES) that are not empty; raises when they do not pair up.
QList<QPair<QString, QString>> outsideLoadPointKeys(const TNodeData *point)
{
    QList<QPair<QString, QString>> keys;
    if (!point)
        return keys;
    // An empty text has to give an empty list, because split returns one empty item for it. Fields
    // "A" with no values at all thus count as 1 against 0 and raise.
    const QStringList fields = point->FieldsText.isEmpty() ? QStringList() : point->FieldsText.split(u';');
    const QStringList values = point->ValuesText.isEmpty() ? QStringList() : point->ValuesText.split(u';');
    if (fields.size() != values.size())
        throw EZRNError(QStringLiteral("Неправильно заполнена настройка дополнения к ДТ!"));
    // Fields "G441;G444" with values "01401;" pair up as two and two, but just G441 is returned: a
    // blank value means that the point does not fix that field.
    for (qsizetype i = 0; i < fields.size(); ++i)
        if (!values[i].trimmed().isEmpty())
            keys.append({fields[i].trimmed(), values[i].trimmed()});
    return keys;
}

// The name and the country of a box 40 document go where the table keeps them.
void outsideLoadSetIfPresent(TDataSet *table, const QString &name, const QString &value)
{
    if (TField *f = outsideLoadField(table, name))
        f->SetAsString(value);
}

// Leaves a field alone when it already holds the value, so setting the keys on an existing record
// does not rewrite what is already right.
void outsideLoadSetIfChanged(TField *field, const QString &value)
{
    if (field && field->AsString() != value)
        field->SetAsString(value);
}

// A declaration's registration number from the database.
QString outsideLoadDeclNumber(TcdsTable *decl, const QString &otherNd)
{
    // In the text %0 stands for the table and the following numbers for the listed names in order;
    // the value itself goes in as a parameter.
    const TSchemaSqlNames names(QStringLiteral("Decl"));
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(decl);
    q->ConvertQuotes = false;
    q->SetSQLText(names.Text(QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND"), {"G07", "ND"}));
    q->ParamByName(QStringLiteral("ND"))->SetValue(otherNd);
    q->Open();
    // An unknown declaration gives an empty number, not an error.
    return q->Eof() ? QString() : q->Fields(0)->AsString();
}

} // namespace

// One instance for the whole program, built on first use and returned for writing, so that other
// modules can put their functions in. A command must test a function before calling it, since it
// may be empty.
TOutsideLoadServices &OutsideLoadServices()
{
    static TOutsideLoadServices s_services;
    return s_services;
}

// --- what needs no window ---

QList<TOutsideTextLine> ReadOutsideTextLines(const QByteArray &bytes,
                                             const std::function<bool(const QString &error)> &onError)
{
    // Reads tab-separated rows of transport, number and an optional date. A faulty row is left out
    // if onError returns true; otherwise reading stops there, and the rows read so far are still
    // returned.
    QList<TOutsideTextLine> lines;
    QString text = AnsiToWideText(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    const QStringList rows = text.split(u'\n');
    for (qsizetype i = 0; i < rows.size(); ++i) {
        const QString &row = rows[i];
        // Blank rows are passed over but still counted, so the number in a message is the one the
        // user sees in a text editor.
        if (row.trimmed().isEmpty())
            continue;
        const int number = int(i) + 1;
        const QStringList items = row.split(u'\t');
        QString error;
        TOutsideTextLine line;
        line.Line = number;
        // A row without a tab splits into one item and is refused. Empty transport or number cells
        // are accepted, since only the count of items is checked.
        if (items.size() < 2) {
            error = QStringLiteral("Формат файла в строке %1 неправилен").arg(number);
        } else {
            line.Transport = items[0].trimmed();
            line.Number = items[1].trimmed();
            const QString date = items.size() > 2 ? items[2].trimmed() : QString();
            // A missing date is no error: the line keeps an invalid date, and the loader then
            // writes none. A text that is present but unreadable refuses the row.
            if (!date.isEmpty()) {
                line.Date = outsideLoadParseDate(date);
                if (!line.Date.isValid())
                    error =
                        QStringLiteral("Значение \"%1\" в строке %2 не является датой").arg(date).arg(number);
            }
        }
        if (error.isEmpty()) {
            lines.append(line);
            continue;
        }
        // Without a callback there is nobody to ask, so the first faulty row ends the reading.
        if (!onError || !onError(error))
            break;
    }
    return lines;
}

// Accepts two shapes of record: declDate, declType and declEndDate for one, date, certType and
// endDate for the other. The shape is judged for each value separately by whether the decl key is
// present.
QList<TRegistryDocument> ParseRegistryDocuments(const QString &json, int &skipped)
{
    // Set before parsing, so the caller's counter is defined even when the reply is refused with
    // an exception.
    skipped = 0;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    // An empty reply or a single object is refused too; an empty array is valid and gives an empty
    // list.
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw EZRNError(
            QStringLiteral("Ответ модуля проверки статуса документов не является списком документов"));
    // The first ten characters drop a time part: "2024-03-05T10:00:00" is read as "2024-03-05". A
    // missing key gives an empty text and so an invalid date.
    const auto date = [](const QJsonObject &o, const char *key, const char *format) {
        return QDate::fromString(o.value(QLatin1String(key)).toString().left(10), QLatin1String(format));
    };
    const auto text = [](const QJsonObject &o, const char *key) {
        const QJsonValue v = o.value(QLatin1String(key));
        // toString would return an empty text for a JSON number. Fifteen digits keep long numbers
        // whole: 12345678 stays as it is, where the default six digits would print 1.23457e+07.
        return v.isString()   ? v.toString()
               : v.isDouble() ? QString::number(v.toDouble(), 'g', 15)
                              : QString();
    };
    QList<TRegistryDocument> documents;
    for (const QJsonValue &item : doc.array()) {
        const QJsonObject o = item.toObject();
        TRegistryDocument d;
        d.Number = text(o, "number").trimmed();
        // An item that is not an object is counted with those lacking a number, so the user learns
        // how many entries of the reply were passed over.
        if (!item.isObject() || d.Number.isEmpty()) {
            ++skipped;
            continue;
        }
        // The presence of the key decides, not its content: an unreadable declDate gives an
        // invalid date and does not fall back to date.
        d.Date = o.contains(QLatin1String("declDate")) ? date(o, "declDate", "yyyy-MM-dd")
                                                       : date(o, "date", "yyyy-MM-dd");
        d.Kind = o.contains(QLatin1String("declType")) ? text(o, "declType") : text(o, "certType");
        // The two shapes write the end date differently: year first under declEndDate, day first
        // under endDate.
        d.EndDate = o.contains(QLatin1String("declEndDate")) ? date(o, "declEndDate", "yyyy-MM-dd")
                                                             : date(o, "endDate", "dd.MM.yyyy");
        documents.append(d);
    }
    return documents;
}

QString
RegistryDocumentCode(bool certificates, const QString &number,
                     const std::function<bool(const QString &code)> &hasMask,
                     const std::function<bool(const QString &code, const QString &number)> &matchesMask)
{
    // The order matters, since the first match wins. 01408 stands last in both lists, so it is
    // chosen only when the two more specific codes do not match.
    const QStringList candidates =
        certificates ? QStringList{QStringLiteral("01401"), QStringLiteral("01403"), QStringLiteral("01408")}
                     : QStringList{QStringLiteral("01402"), QStringLiteral("01404"), QStringLiteral("01408")};
    // A code without a mask cannot be chosen here, because there is nothing to compare the number
    // with; matchesMask is called just for codes that have one.
    for (const QString &code : candidates)
        if (hasMask(code) && matchesMask(code, number))
            return code;
    // With no match the document still gets a code, 01401 for certificates or 01402 for
    // declarations, which the user can change in the record.
    return candidates.first();
}

// The box as text, in the form ReloadDtsDocuments compares with NPOZ. An empty result means that
// the kind has no documents box, and the reload then stops before deleting anything.
QString DtsDocumentsBox(int point)
{
    switch (point) {
    case 201:
    case 231:
    case 241:
    case 251:
        return QStringLiteral("4");
    case 202:
    case 232:
    case 242:
    case 252:
        return QStringLiteral("5");
    case 203:
    case 233:
        return QStringLiteral("6");
    case 204:
    case 234:
    case 244:
    case 254:
        return QStringLiteral("3");
    case 243:
    case 253:
        return QStringLiteral("8");
    default:
        return QString();
    }
}

std::unique_ptr<TDataSet> CreateOutsideImportTarget(TDataSet *table, TDBGridEh *grid, int point)
{
    // Fields left out here cannot be overwritten from a sheet, because MergeImportedRows copies
    // just the fields the target has. The comparison is made in upper case, so new names must be
    // written that way.
    static const QStringList s_left{QStringLiteral("RECORDID"), QStringLiteral("TIMESTAMP"),
                                    QStringLiteral("ND"),       QStringLiteral("UNIQ"),
                                    QStringLiteral("STATUS"),   QStringLiteral("NGR"),
                                    QStringLiteral("TYP_NGR")};
    auto target = std::make_unique<TDataSet>();
    QList<TField *> sources;
    for (int i = 0; i < table->FieldCount(); ++i) {
        TField *f = table->Fields(i);
        if (f->FieldKind() != fkData || s_left.contains(f->FieldName().toUpper()))
            continue;
        // A counter field becomes a plain integer: the target is a holding place for sheet rows
        // and must not number them itself.
        target->FieldDefs().Add(f->FieldName(), f->DataType() == ftAutoInc ? ftInteger : f->DataType(),
                                f->Size());
        sources << f;
    }
    const QString tableName = table->objectName().toUpper();
    // These tables and points may bring a serial number from the sheet even though the table has
    // no SN field. The extra column is added only if the table lacks it, since a second definition
    // of one name would clash.
    const bool characteristics =
        tableName == u"TOVG" || tableName == u"KDT_TOVG" || (point == 81 || point == 167);
    if (characteristics && !table->FindField(QStringLiteral("SN")))
        target->FieldDefs().Add(QStringLiteral("SN"), ftString, 50);
    // The definitions must be complete by now: the fields come into being here, which is why
    // titles and visibility are set afterwards.
    target->CreateDataSet();
    // The rows are filled, read once and thrown away, so a log of their changes would only cost
    // memory on large loads.
    target->SetLogChanges(false);
    for (TField *source : sources) {
        TField *f = target->FieldByName(source->FieldName());
        TColumnEh *column = nullptr;
        // Without a grid no column is found; the titles then come from the field labels.
        for (int i = 0; grid && i < grid->ColumnCount(); ++i)
            if (grid->Column(i)->FieldName().compare(source->FieldName(), Qt::CaseInsensitive) == 0) {
                column = grid->Column(i);
                break;
            }
        QString title =
            column && !column->TitleCaption().isEmpty() ? column->TitleCaption() : source->DisplayLabel();
        // The grid writes grouped headings with a bar. "Документ|Номер" becomes "Номер
        // (Документ)", so the column's own name comes first; only the first bar is treated as a
        // separator.
        if (const qsizetype bar = title.indexOf(u'|'); bar >= 0)
            title = QStringLiteral("%1 (%2)").arg(title.mid(bar + 1), title.left(bar));
        f->SetDisplayLabel(title);
        // A field is visible if the grid has a column for it and both the column and the field are
        // shown. The goods item number of marks is the exception below.
        bool visible = column && column->Visible() && source->Visible();
        if (outsideLoadMarks(point) && source->FieldName().compare(u"G32", Qt::CaseInsensitive) == 0)
            visible = true;
        f->SetVisible(visible);
    }
    if (TField *sn = target->FindField(QStringLiteral("SN")); sn && !table->FindField(QStringLiteral("SN")))
        sn->SetDisplayLabel(QStringLiteral("Серийный номер"));
    return target;
}

// --- the editor's commands ---

void TfmOutsideEdit::createLoadCommands()
{
    // Builds one command for both the menu and the window. The work runs through
    // OutsideEditGuarded, and the returned action lets the caller hide it for points where it does
    // not apply.
    const auto command = [this](const QString &caption, const QKeySequence &key, std::function<void()> work) {
        auto *action = new QAction(caption, this);
        if (!key.isEmpty()) {
            action->setShortcut(key);
            // The key works while the focus is in this window or its children, so other windows
            // can use the same key for their own commands.
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        }
        connect(action, &QAction::triggered, this, [work] { OutsideEditGuarded(work); });
        // The shortcut context refers to the widget that owns the action. Added to the menu alone,
        // the key would not answer to focus in the editor.
        addAction(action);
        DataMenu->addAction(action);
        return action;
    };
    DataMenu->addSeparator();
    QAction *fromFile = command(QStringLiteral("Загрузить из файла..."), {}, [this] { LoadFromTextFile(); });
    command(QStringLiteral("Загрузить из Excel"), QKeySequence(Qt::CTRL | Qt::Key_L),
            [this] { LoadPointFromExcel(); });
    // F9 as well, through an item the menu does not show
    auto *hidden = new QAction(this);
    hidden->setShortcut(QKeySequence(Qt::Key_F9));
    hidden->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(hidden, &QAction::triggered, this,
            [this] { OutsideEditGuarded([this] { LoadPointFromExcel(); }); });
    addAction(hidden);
    command(QStringLiteral("Выгрузить в Excel"), {}, [this] { UnloadToExcel(); });
    QList<QAction *> box44{command(QStringLiteral("Загрузить сертификат из реестра"), {},
                                   [this] { LoadRegistryDocuments(true); }),
                           command(QStringLiteral("Загрузить декларацию из реестра"), {},
                                   [this] { LoadRegistryDocuments(false); }),
                           command(QStringLiteral("Скопировать документы из 54 графы"), {},
                                   [this] { CopyDocumentsFromBox54(); }),
                           command(QStringLiteral("Справочник масок номеров документов гр.44"), {}, [this] {
                               // The open record is posted first; its document code then selects
                               // the mask to start from. With no record the list opens with an
                               // empty code.
                               PostIfEditing(EditTable.get());
                               EditG44NumberMask(
                                   EditTable && !EditTable->IsEmpty()
                                       ? outsideLoadText(EditTable.get(), QStringLiteral("G441"))
                                       : QString(),
                                   true);
                           })};
    QList<QAction *> box40{command(QStringLiteral("Заполнить номер из другой ДТ"), {},
                                   [this] { FillBox40FromOtherDeclarations(); }),
                           command(QStringLiteral("Заполнить номер заявления из 7 графы"), {},
                                   [this] { FillBox40FromApplication(); })};
    QAction *dts =
        command(QStringLiteral("Перегрузить документы из ДТ"), {}, [this] { ReloadDtsDocuments(); });
    QAction *stz =
        command(QStringLiteral("Заполнить гр. Товары СТЗ (31.11)"), {}, [this] { FillGoodsSTZ(); });
    // Captures the actions by value because it runs on each opening of the menu, long after the
    // local variables here are gone. With no point selected the kind is 0, and all the commands it
    // controls are hidden.
    const auto offer = [=, this] {
        const TNodeData *point = SelectedPoint();
        const int kind = point ? point->Kind : 0;
        fromFile->setVisible(kind == 31 || kind == 32 || outsideLoadIn(kind, 130, 144));
        for (QAction *a : box44)
            a->setVisible(outsideLoadBox44(kind));
        for (QAction *a : box40)
            a->setVisible(kind == 43 || kind == 178);
        // The same kinds for which ReloadDtsDocuments calls a filler. DtsDocumentsBox knows more
        // kinds, so a new filler there needs its kind added here as well.
        static const QList<int> s_dtsPoints{201, 202, 231, 232, 241, 243, 251, 253};
        dts->setVisible(s_dtsPoints.contains(kind));
        stz->setVisible(kind == 43);
    };
    connect(DataMenu, &QMenu::aboutToShow, this, offer);
    offer();
}

// --- the text file ---

void TfmOutsideEdit::LoadFromTextFile()
{
    if (!dm || !EditTable)
        return;
    const QString last = ListValue(ProgramSettings(), outsideLoadFileSetting());
    TFileDialogRequest request;
    request.kind = TFileDialogKind::Open;
    request.title = QStringLiteral("Загрузка информации по номерам тр. ср-в и ДКД");
    request.filter = QStringLiteral("Текстовые файлы|*.TXT|Все файлы|*.*");
    request.nameFilters = FileFilterToNameFilters(request.filter);
    if (!last.isEmpty())
        request.initialFolder = QFileInfo(last).absolutePath();
    request.parent = this;
    if (!RunFileDialog(request) || request.selected.isEmpty())
        return;
    const QString fileName = request.selected.first();
    // Stored before the load, so after a failed load the next dialog still opens in the same
    // folder.
    SetListValue(ProgramSettings(), outsideLoadFileSetting(), fileName);
    LoadTextFile(fileName);
}

// Turns each line of the file into a record, with the current record as the pattern. All questions
// about faulty rows are asked before the first record is touched.
void TfmOutsideEdit::LoadTextFile(const QString &fileName)
{
    TcdsTable *table = EditTable.get();
    // An edit in progress is finished first; otherwise it would get mixed up with the load, and
    // the pattern taken below would be an unsaved state.
    PostIfEditing(table);
    // the editor's own rules for new records stay quiet for the whole load
    const TOutsideLoadFlag busy(RecordsBusy);
    const TOutsideLoadFlag loading(Loading);
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EZRNError(QStringLiteral("Не удалось открыть файл %1: %2").arg(fileName, file.errorString()));
    // Answering no does not cancel the load: the rows before the faulty one are still returned and
    // written.
    const QList<TOutsideTextLine> lines = ReadOutsideTextLines(file.readAll(), [](const QString &error) {
        return AskYesNo(QStringLiteral("Внимание! %1. Продолжаем").arg(error));
    });
    file.close();
    QString numberField;
    // The table decides which part of a line is used: number and date for DECL_G44, transport for
    // DECL_DKD. Another table raises here, before anything is written.
    if (BaseTableName == u"DECL_G44")
        numberField = QStringLiteral("G442");
    else if (BaseTableName == u"DECL_DKD")
        numberField = QStringLiteral("NTRANS");
    else
        throw EZRNError(QStringLiteral("Загрузка не произведена. Неправильно выбрана исходная таблица!"));
    // the current record's values go into every record the file adds
    const QStringList kept = table->IsEmpty() ? QStringList() : GetFieldValues(table).lines;
    const QList<QPair<QString, QString>> keys = outsideLoadPointKeys(SelectedPoint());
    const QString goodsName = OutsideEditState().GoodsFieldName;
    // Outside goods mode there is no current goods item to follow, so new records go to item 1.
    const int goodsItem = GoodsMode ? currentGoodsItem() : 1;
    table->DisableControls();
    // The guard switches the controls back on when an exception leaves the method too; otherwise
    // the grid would stay frozen.
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    SupplementTogether(table, [&] {
        // With three lines and a current record without a number, the first line fills that record
        // and two are appended. If the record has a number, or the table is empty, three are
        // appended.
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const TOutsideTextLine &line = lines[i];
            // the first line fills the current record only when it has no number yet
            if (i == 0 && !table->IsEmpty() && outsideLoadText(table, numberField).trimmed().isEmpty()) {
                table->Edit();
            } else {
                table->Append();
                // An appended record needs a counter of its own; the edited one keeps the counter
                // it has.
                AssignCounter(table);
            }
            // The order is the rule here. The pattern comes first, then the declaration, goods
            // item and point keys fill only what is still empty, and the line's own number is
            // written last over the copied one.
            SetFieldValues(table, kept, false);
            if (TField *f = outsideLoadField(table, QStringLiteral("ND")); f && f->AsString().isEmpty())
                f->SetAsString(nd());
            if (TField *f = outsideLoadField(table, goodsName); f && f->IsNull())
                f->SetAsInteger(goodsItem);
            for (const auto &key : keys)
                if (TField *f = outsideLoadField(table, key.first); f && f->AsString().isEmpty())
                    f->SetAsString(key.second);
            if (numberField == u"G442") {
                table->FieldByName(QStringLiteral("G442"))->SetAsString(line.Number);
                // A line without a date does not touch G443, so whatever the pattern put there
                // remains.
                if (line.Date.isValid())
                    table->FieldByName(QStringLiteral("G443"))->SetAsDateTime(QDateToDateTime(line.Date));
            } else {
                table->FieldByName(QStringLiteral("NTRANS"))->SetAsString(line.Transport);
            }
            table->Post();
        }
    });
    // The view is widened to all goods items, so the records just added are not hidden by the
    // filter.
    CurrentGoodsOnly = false;
    RefreshView();
    ShowInfoMsg(QStringLiteral("Операция завершена. Загружено %1 записей.").arg(lines.size()));
}

// --- Excel ---

void TfmOutsideEdit::LoadPointFromExcel()
{
    if (!dm || !EditTable)
        return;
    const TNodeData *point = SelectedPoint();
    if (!point)
        return;
    TcdsTable *table = EditTable.get();
    PostIfEditing(table);
    const int kind = point->Kind;
    const bool marks = outsideLoadMarks(kind);
    std::unique_ptr<TDataSet> owned = CreateOutsideImportTarget(table, Grid, kind);
    TDataSet *target = owned.get();
    // The record object takes over the data set, so the plain pointer target is good only as long
    // as record lives.
    const ComPtr<IZRNDataRecord> record = MakeCom<TZRNDataRecord>(owned.release(), true);
    BeginCopyModeOff();
    const auto restore = qScopeGuard([this] { RestoreCopyMode(); });
    table->DisableControls();
    // Must be read before hide() below, otherwise the window would not be shown again.
    const bool wasVisible = isVisible();
    // Runs on every way out, including a cancelled import. Guards unwind in reverse order, so the
    // controls and the window come back before copy mode is restored.
    const auto showAgain = qScopeGuard([this, table, wasVisible] {
        table->EnableControls();
        if (wasVisible)
            show();
    });
    hide();
    const ComPtr<IZRNBusy> busy = HostService<IZRNBusy>();
    const int settingsType = point->GetSettingsType(PointDocType);
    const QString kolvoKey = point->MakeFieldKey(QStringLiteral("KOLVO"));
    // Both settings are needed: the field has to be editable and marked for automatic filling
    // before the import may supply the amount.
    const bool amountFillable =
        IsFieldEditable(settingsType, kolvoKey) && IsFieldAutoFill(settingsType, kolvoKey);
    const ComPtr<IZRNXLSCustomize> customize =
        CreateOutsideXLSCustomize(kind, table, GoodsMode, nd(), adjustmentNumber(), currentGoodsItem(),
                                  amountFillable, this, busy.get());
    const int answer = GoodsLoadFromExcel(BaseTableName, record.get(), customize.get(), 0);
    // These two answers end the command before any row is handed to MergeImportedRows.
    if (answer == 2 || answer == 7)
        return;
    CurrentGoodsOnly = GoodsMode && !marks;
    // The rows are still in the target at this point, so a refusal here means that they are not
    // merged.
    if (marks && target->RecordCount() > OutsideMarksLimit &&
        !AskYesNo(
            QStringLiteral("Внимание! По информации от ЦИТТУ ФТС декларация с таким количеством маркировок "
                           "может не пройти через транспортную систему таможни. Рекомендуем использовать "
                           "агрегированный таможенный код или разбить декларацию на две.") +
            QStringLiteral("\r\n") + QStringLiteral("Продолжить загрузку?")))
        return;
    if (BaseTableName == u"TOVG" || BaseTableName == u"KDT_TOVG") {
        // the customisation has written the records itself
        RefreshSerialNumbers();
        RefreshView();
    } else {
        // Overwrite is the mode unless the customisation offers its own choice through
        // IZRNImportMode.
        int mode = xlsImportOverwrite;
        ComPtr<IZRNImportMode> modes;
        if (customize && Supports(customize.get(), modes))
            mode = modes->GetImportMode();
        MergeImportedRows(target, mode);
    }
    ShowInfoMsg(QStringLiteral("Загрузка завершена."));
}

// Writes the rows of the import target into the editor's table as one batch inside one
// transaction. In update mode the rows go over existing records from the current one onward; in
// the other modes each row is appended. No record is deleted here.
void TfmOutsideEdit::MergeImportedRows(TDataSet *rows, int mode)
{
    TcdsTable *table = EditTable.get();
    // The keys are written in this order, so a point key naming the same field as an earlier entry
    // has the last word.
    QList<QPair<QString, QString>> keys{{QStringLiteral("ND"), nd()}};
    if (table->FindField(QStringLiteral("NPP")))
        keys.append({QStringLiteral("NPP"), QString::number(adjustmentNumber())});
    if (table->FindField(QStringLiteral("G32")))
        keys.append({QStringLiteral("G32"), QString::number(currentGoodsItem())});
    keys += outsideLoadPointKeys(SelectedPoint());
    // The fields are matched by name once, before the loop, so thousands of rows do not repeat the
    // lookup. Columns the table does not have, such as an added SN, drop out here.
    QList<QPair<TField *, TField *>> copies; // imported field, field of the table
    for (int i = 0; i < rows->FieldCount(); ++i)
        if (TField *to = table->FindField(rows->Fields(i)->FieldName()); to && IsCopyableField(to))
            copies.append(qMakePair(rows->Fields(i), to));
    QList<QPair<TField *, QString>> keyFields;
    for (const auto &key : keys)
        if (TField *f = table->FindField(key.first))
            keyFields.append({f, key.second});
    const int count = rows->RecordCount();
    const TOutsideLoadFlag busy(RecordsBusy);
    const TOutsideLoadFlag loading(Loading);
    TcdsTable *model = ModelTable();
    if (model->AutoIncField())
        NextCounter = dm->GetNextTableNumber(model, model->AutoIncField()->FieldName());
    // The counter prepared above is valid for this batch alone. Resetting it to 0 on success and
    // failure alike keeps later records from using a stale number.
    const auto counted = qScopeGuard([this] { NextCounter = 0; });
    // One step per hundred rows: 250 rows give two steps, at rows 100 and 200, and fewer than 100
    // rows give none.
    TOutsideProgress progress(QStringLiteral("Обработка данных"), count / 100);
    SupplementTogether(table, [&] {
        table->BeginBatchPost();
        try {
            if (mode == xlsImportAppend)
                table->Last();
            // Once true it stays true. With the cursor on the first of two records and five rows
            // in update mode, two records are edited and the remaining three rows are appended.
            bool pastEnd = mode != xlsImportUpdate || table->IsEmpty();
            int done = 0;
            for (rows->First(); !rows->Eof(); rows->Next()) {
                if (pastEnd) {
                    table->Append();
                    AssignCounter(table);
                } else {
                    table->Edit();
                }
                // Keys go in before the sheet's values, so a filled cell overrides a key: a row
                // with its own G32 goes to that goods item instead of the current one.
                for (const auto &key : keyFields)
                    outsideLoadSetIfChanged(key.first, key.second);
                // An empty cell is skipped, so an updated record keeps its old value there and a
                // new one keeps its key value.
                for (const auto &copy : copies)
                    if (!copy.first->IsNull())
                        copy.second->SetAsVariant(copy.first->AsVariant());
                table->Post();
                // The cursor moves just while existing records are being updated. An appended
                // record has nothing after it to step to.
                if (!pastEnd) {
                    table->Next();
                    pastEnd = table->Eof();
                }
                if (++done % 100 == 0)
                    progress.step();
            }
        } catch (...) {
            // The open record is dropped before the batch. The exception has to go on, because
            // SupplementTogether must learn of the failure to undo the transaction.
            CancelIfEditing(table);
            table->CancelBatchPost();
            throw;
        }
        const TOutsideProgress saving(QStringLiteral("Сохранение"), 1);
        // Closes the batch inside the transaction, so a failure while saving is undone with the
        // rest.
        table->EndBatchPost();
    });
    RefreshView();
}

void TfmOutsideEdit::UnloadToExcel()
{
    if (!EditTable)
        return;
    // Posted first, so the export includes what the user has just typed.
    PostIfEditing(EditTable.get());
    const auto &exportTo = OutsideLoadServices().ExportDataSetToExcel;
    if (!exportTo) {
        ShowNotBuiltYet(QStringLiteral("Выгрузка в Excel"));
        return;
    }
    // Slashes become underscores: a declaration named 1/2/3 is passed on as 1_2_3.
    exportTo(EditTable.get(), Grid, QString(nd()).replace(u'/', u'_'));
}

// --- the registries ---

void TfmOutsideEdit::LoadRegistryDocuments(bool certificates)
{
    if (!dm || !EditTable)
        return;
    const ComPtr<IZRNDocumentStatus> service = HostService<IZRNDocumentStatus>();
    if (!service)
        throw EZRNError(QStringLiteral("Модуль проверки статуса документов не обнаружен"));
    QString json;
    // The service is asked for kind 2 for certificates and 1 for declarations. A non-zero result
    // ends the command quietly, with no message.
    if (service->SelectDocuments(certificates ? 2 : 1, &json) != 0)
        return;
    int skipped = 0;
    // Parsed before the table is touched, so an unusable reply raises while the records are still
    // as they were.
    const QList<TRegistryDocument> documents = ParseRegistryDocuments(json, skipped);
    TcdsTable *table = EditTable.get();
    PostIfEditing(table);
    BeginCopyModeOff();
    const auto restore = qScopeGuard([this] { RestoreCopyMode(); });
    const TOutsideLoadFlag loading(Loading);
    const TNodeData *point = SelectedPoint();
    // The document type of the point is preferred; 0 means it has none, and the declaration's own
    // type is used.
    const int settingsType = GetFieldSettingsType(PointDocType ? PointDocType : GetDeclType(), 131);
    const auto autoFill = [&](const char *name) {
        // The point can turn a field name into its own settings key; with no point selected the
        // plain name is looked up.
        const QString key = point ? point->MakeFieldKey(QLatin1String(name)) : QLatin1String(name);
        return IsFieldAutoFill(settingsType, key);
    };
    const bool fillKind = autoFill("G444");
    const bool fillEnd = autoFill("G447");
    const auto hasMask = [](const QString &code) { return HasG44Mask(code, false); };
    const auto matches = [](const QString &code, const QString &number) {
        return MatchesG44Mask(code, number, false);
    };
    table->DisableControls();
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    SupplementTogether(table, [&] {
        for (const TRegistryDocument &d : documents) {
            table->Append();
            table->FieldByName(QStringLiteral("G441"))
                ->SetAsString(RegistryDocumentCode(certificates, d.Number, hasMask, matches));
            table->FieldByName(QStringLiteral("G442"))->SetAsString(d.Number);
            // Invalid dates are not written, so the field is left as the new record has it. The
            // code and the number are written in every case.
            if (d.Date.isValid())
                table->FieldByName(QStringLiteral("G443"))->SetAsDateTime(QDateToDateTime(d.Date));
            if (fillKind)
                if (TField *f = table->FindField(QStringLiteral("G444")))
                    f->SetAsString(d.Kind);
            if (fillEnd && d.EndDate.isValid())
                if (TField *f = table->FindField(QStringLiteral("G447")))
                    f->SetAsDateTime(QDateToDateTime(d.EndDate));
            table->Post();
        }
    });
    UpdateStatus();
    // Shown after the transaction, so the documents that did have numbers are already saved when
    // the user reads it.
    if (skipped > 0)
        ShowWarningMsg(
            QStringLiteral("Документов без номера в ответе реестра: %1. Они не загружены.").arg(skipped));
}

// --- box 54 ---

void TfmOutsideEdit::CopyDocumentsFromBox54()
{
    if (!dm || !EditTable)
        return;
    PostIfEditing(EditTable.get());
    const auto &replace = OutsideLoadServices().ReplaceG44Document;
    if (!replace) {
        ShowNotBuiltYet(QStringLiteral("Замена документа графы 44"));
        return;
    }
    // The same two tables in both orders. A value read through reg comes from decl_reg when that
    // table has the field and from Decl otherwise; decl works the other way round. Changing a list
    // changes which table wins for a field found in both.
    const QList<TDataSet *> decl{dm->Decl, dm->decl_reg};
    const QList<TDataSet *> reg{dm->decl_reg, dm->Decl};
    const auto value = [](const QList<TDataSet *> &tables, const char *name) {
        return outsideLoadValue(tables, QLatin1String(name));
    };
    const auto date = [](const QList<TDataSet *> &tables, const char *name) {
        return outsideLoadDateValue(tables, QLatin1String(name));
    };
    const QString group = QStringLiteral("11");
    const QString declNd = nd();
    // an empty number is no document: the kind's record stays as it was
    replace(declNd, group, QStringLiteral("11001"), value(reg, "G54INDMARK_P"), value(reg, "G54DOCIDTYPE_P"),
            value(reg, "G54DOCID_P"), date(decl, "G5453"), value(decl, "G5451NAME"),
            (value(reg, "G54521") + u' ' + value(decl, "G5452")).trimmed());
    // The second document carries its own kind code in the declaration; 11004 stands in when the
    // field is blank or missing.
    QString code = value(decl, "G54DOCKINDCODE_D").trimmed();
    if (code.isEmpty())
        code = QStringLiteral("11004");
    replace(declNd, group, code, value(reg, "G54INDMARK_D"), value(reg, "G54DOCIDTYPE_D"),
            value(reg, "G54DOCID_D"), date(decl, "G5445"), value(decl, "G5443"), value(decl, "G5444"));
    replace(declNd, group, QStringLiteral("11002"), value(reg, "G54INDMARK_B"), value(reg, "G54DOCIDTYPE_B"),
            value(reg, "G54DOCID_B"), date(reg, "G5411D"), value(reg, "G5411DOCNAME"), value(reg, "G5411"));
    RefreshView(true);
}

// --- box 40 ---

void TfmOutsideEdit::FillBox40FromOtherDeclarations()
{
    if (!dm || !EditTable)
        return;
    TcdsTable *table = EditTable.get();
    PostIfEditing(table);
    // Each chosen item carries another declaration's ND in its text and the number of one of its
    // goods items in object.
    TSelectionList list;
    if (!GoodsItemsMaster(&list) || list.isEmpty())
        return;
    // Keeps the user from changing records while the declarations are being looked up; the guard
    // enables the window again if a query raises.
    setEnabled(false);
    const auto enableWindow = qScopeGuard([this] { setEnabled(true); });
    BeginCopyModeOff();
    const auto restore = qScopeGuard([this] { RestoreCopyMode(); });
    const bool type273 = IsDeclType273();
    const TSchemaSqlNames goodsNames(QStringLiteral("Doblist"));
    SupplementTogether(table, [&] {
        for (const TSelectionItem &item : list) {
            const QString otherNd = item.text.trimmed();
            if (otherNd.isEmpty())
                continue;
            const QString g07 = outsideLoadDeclNumber(dm->Decl, otherNd);
            table->Append();
            table->FieldByName(QStringLiteral("G40_DOCTYP"))->SetAsString(QStringLiteral("09035"));
            outsideLoadSetIfPresent(table, QStringLiteral("G40_NAIM"), QStringLiteral("ДТ"));
            // The registration number is spread over three fields: customs code in G40_1, date in
            // G40_2 and the rest in G40_3. The date is left out when it cannot be read from the
            // number.
            table->FieldByName(QStringLiteral("G40_1"))->SetAsString(DocNumberCustomsCode(g07));
            if (const QDate date = DocNumberDate(g07); date.isValid())
                table->FieldByName(QStringLiteral("G40_2"))->SetAsDateTime(QDateToDateTime(date));
            table->FieldByName(QStringLiteral("G40_3"))->SetAsString(DocNumberTail(g07, false));
            table->FieldByName(QStringLiteral("G40_4"))->SetAsInteger(item.object);
            outsideLoadSetIfPresent(table, QStringLiteral("G40_CNTRY"), QStringLiteral("RU"));
            // For this declaration type the record also takes three values of the other
            // declaration's goods item. If that item is not found, the record is still posted
            // without them.
            if (type273) {
                std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->Doblist);
                q->ConvertQuotes = false;
                q->SetSQLText(
                    goodsNames.Text(QStringLiteral("SELECT %1, %2, %3 FROM %0 WHERE %4 = :ND AND %5 = :G32"),
                                    {"G33", "G38", "G45", "ND", "G32"}));
                q->ParamByName(QStringLiteral("ND"))->SetValue(otherNd);
                q->ParamByName(QStringLiteral("G32"))->SetValue(item.object);
                q->Open();
                if (!q->Eof()) {
                    table->FieldByName(QStringLiteral("TNVED"))->SetAsString(q->Fields(0)->AsString());
                    table->FieldByName(QStringLiteral("G38P"))->SetAsString(q->Fields(1)->AsString());
                    table->FieldByName(QStringLiteral("G45"))->SetAsString(q->Fields(2)->AsString());
                }
            }
            table->Post();
        }
    });
    UpdateStatus();
}

// Adds one record per goods item, all with the same application number taken from G07 of this
// declaration.
void TfmOutsideEdit::FillBox40FromApplication()
{
    if (!dm || !EditTable)
        return;
    TcdsTable *table = EditTable.get();
    PostIfEditing(table);
    const QString g07 = outsideLoadText(dm->Decl, QStringLiteral("G07"));
    QString number = DocNumberTail(g07, false);
    // The leading Cyrillic letter goes to G40_21 on its own, so it is cut from the number:
    // "В0012345" leaves "0012345" for G40_3.
    if (number.startsWith(u'В'))
        number.remove(0, 1);
    // the goods items' numbers first: the goods list stays where it is
    QList<int> goods;
    // The editor's own goods list is used when it is open, otherwise the declaration's goods
    // table.
    TDataSet *list =
        GoodsList && GoodsList->Active() ? static_cast<TDataSet *>(GoodsList.get()) : dm->Doblist;
    {
        const QVariant position =
            GoodsList && GoodsList->Active() ? GoodsList->BeginKeepPosition() : QVariant();
        list->DisableControls();
        for (list->First(); !list->Eof(); list->Next())
            goods << list->FieldByName(QStringLiteral("G32"))->AsInteger();
        list->EnableControls();
        // Must follow the same condition as BeginKeepPosition above, as the two calls form a pair.
        if (GoodsList && GoodsList->Active())
            GoodsList->EndKeepPosition(position);
    }
    setEnabled(false);
    const auto enableWindow = qScopeGuard([this] { setEnabled(true); });
    table->DisableControls();
    const auto enable = qScopeGuard([table] { table->EnableControls(); });
    SupplementTogether(table, [&] {
        // With no goods items nothing is appended.
        for (int g : goods) {
            table->Append();
            table->FieldByName(QStringLiteral("G40_DOCTYP"))->SetAsString(QStringLiteral("09037"));
            outsideLoadSetIfPresent(table, QStringLiteral("G40_NAIM"),
                                    QStringLiteral("Заявление о выпуске товаров до подачи ДТ"));
            table->FieldByName(QStringLiteral("G40_1"))->SetAsString(DocNumberCustomsCode(g07));
            if (const QDate date = DocNumberDate(g07); date.isValid())
                table->FieldByName(QStringLiteral("G40_2"))->SetAsDateTime(QDateToDateTime(date));
            table->FieldByName(QStringLiteral("G40_3"))->SetAsString(number);
            table->FieldByName(QStringLiteral("G40_4"))->SetAsInteger(g);
            table->FieldByName(QStringLiteral("G40_21"))->SetAsString(QStringLiteral("В"));
            outsideLoadSetIfPresent(table, QStringLiteral("G40_CNTRY"), QStringLiteral("RU"));
            table->Post();
        }
    });
    UpdateStatus();
}

// --- the DTS sheets ---

void TfmOutsideEdit::ReloadDtsDocuments()
{
    if (!dm || !EditTable)
        return;
    const TNodeData *point = SelectedPoint();
    const int kind = point ? point->Kind : 0;
    const QString box = DtsDocumentsBox(kind);
    if (box.isEmpty())
        return;
    TcdsTable *info = dm->DtsDInfo;
    PostIfEditing(EditTable.get());
    // The data set may not have been opened yet, and the check for existing records below needs it
    // open.
    if (!info->Active())
        info->Open();
    if (!info->IsEmpty()) {
        if (!AskYesNo(QStringLiteral(
                "Внимание! При загрузке данных из ДТ имеющаяся информация будет удалена. Продолжаем?")))
            return;
        const TSchemaSqlNames names(info);
        std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(info);
        q->ConvertQuotes = false;
        // Limits the deletion to this declaration, to records with G32 = 0 and to the box of the
        // selected point; other boxes and records tied to goods items stay.
        q->SetSQLText(names.Text(QStringLiteral("DELETE FROM %0 WHERE %1 = :ND AND %2 = 0 AND %3 = :NPOZ"),
                                 {"ND", "G32", "NPOZ"}));
        q->ParamByName(QStringLiteral("ND"))->SetValue(nd());
        q->ParamByName(QStringLiteral("NPOZ"))->SetValue(box);
        q->ExecSQL();
        // The deletion went straight to the database, so the open data set still shows the old
        // rows until it is refreshed, and the fillers run after that.
        info->Refresh();
    }
    // Starts at 0 and is passed to each filler that runs. Kinds 241 and 251 run two of them, box 5
    // before box 4, so changing the order changes which one starts from 0.
    int number = 0;
    if (kind == 202 || kind == 232 || kind == 241 || kind == 251)
        FillDTSDocsGraph5(number);
    if (kind == 201 || kind == 231 || kind == 241 || kind == 251)
        FillDTSDocsGraph4(number);
    if (kind == 243 || kind == 253)
        FillDTSDocsGraph8(number);
    RefreshView(true);
}

// --- the goods of a special economic zone ---

void TfmOutsideEdit::FillGoodsSTZ()
{
    if (!dm || !EditTable)
        return;
    // The filling receives the declaration's number and a folder, not the open record, so unsaved
    // input has to be posted first.
    PostIfEditing(EditTable.get());
    QString folder;
    if (!SelectFolderDlgFrom(QString(), folder, QStringLiteral("Выберите каталог")))
        return;
    // The leading :: picks the free function; without it the name would mean this method, which
    // takes no arguments.
    if (!::FillGoodsSTZ(nd(), folder))
        return;
    const ComPtr<IZRNShowWindow> windows = HostService<IZRNShowWindow>();
    // By now the goods are filled; without the window service just the display of the result is
    // missing.
    if (!windows) {
        ShowNotBuiltYet(QStringLiteral("Окно XML-части (вид 207)"));
        return;
    }
    ComPtr<IUnknown> window;
    // The returned window is not used further; ComPtr releases the reference at the end of the
    // method.
    windows->ShowWindow(207, window.put());
}
