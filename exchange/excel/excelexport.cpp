// SPDX-License-Identifier: GPL-3.0-or-later
#include "exchange/excel/excelexport.h"

#include "exchange/excel/xlsxwriterapi.h"

#include "framework/core/hostserver.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbgrid.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/encoding/codepage.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryFile>
#include <QtCore/QtEndian>

#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

namespace {

// Source's records in order with its controls off; the current record
// comes back afterwards (when it still exists), also on failure.
void ExcelForEachRecord(TDataSet *source, const std::function<void()> &visit)
{
    // Bound controls stay off during the walk, so grids don't follow every Next().
    source->DisableControls();
    const TBookmark mark = source->GetBookmark();
    // The destructor runs both at the normal end and when visit throws. It must swallow its own
    // errors, because an exception leaving it during unwinding would end the process.
    struct Restore
    {
        TDataSet *ds;
        TBookmark mark;
        ~Restore()
        {
            try {
                if (mark != NullBookmark && ds->BookmarkValid(mark))
                    ds->GotoBookmark(mark);
            } catch (...) {
                // the record went meanwhile: the dataset stays where the loop left it
            }
            // Comes after the bookmark jump, so the controls wake up on the final record.
            ds->EnableControls();
        }
    } restore{source, mark};
    source->First();
    while (!source->Eof()) {
        visit();
        source->Next();
    }
}

// Being noreturn, it lets callers go on without a return after a failed check.
[[noreturn]] void ExcelWriteFailed(const QString &fileName, const QString &reason)
{
    throw EZRNError(
        QStringLiteral("Не удалось записать файл %1: %2").arg(QDir::toNativeSeparators(fileName), reason));
}

// A target that exists but may not be written is refused before anything is written.
void ExcelCheckTarget(const QString &fileName)
{
    // A file that doesn't exist yet passes this check; a missing or closed directory shows up
    // later, when the temporary file is opened.
    const QFileInfo info(fileName);
    // a file its owner marked read-only stays so even for a user who could write it
    if (info.exists() && (!info.isWritable() || !(info.permissions() & QFileDevice::WriteOwner)))
        ExcelWriteFailed(fileName, QStringLiteral("файл доступен только для чтения"));
}

bool ExcelIsTextKind(TFieldType type)
{
    return type == ftString || type == ftMemo || type == ftFixedChar || type == ftWideString ||
           type == ftWideMemo;
}

// Decides the cell kind in the untyped export only. Kinds that are neither here nor in
// ExcelIsTextKind, such as dates, become Plain there.
bool ExcelIsNumberKind(TFieldType type)
{
    switch (type) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftLargeint:
    case ftAutoInc:
    case ftFloat:
    case ftCurrency:
    case ftBCD:
        return true;
    default:
        return false;
    }
}

// How a sheet column writes its cells.
enum class TXlsxCell { Number, Integer, Boolean, Date, Time, DateTime, Text, Plain };

// One kept column of a sheet. The field is borrowed from the source dataset, which must outlive
// the export.
struct TXlsxColumn
{
    QString title;
    TField *field;
    TXlsxCell cell;
};

// Takes the codes made by AdoColumnType. Code 7 covers both ftDate and ftDateTime, so the writer
// asks the field again to choose the format; codes not listed, such as 202, 203 and 72, are
// written as text.
TXlsxCell XlsxTypedCell(int adoType)
{
    switch (adoType) {
    case 2:
    case 3:
    case 20:
        return TXlsxCell::Integer;
    case 5:
    case 6:
        return TXlsxCell::Number;
    case 11:
        return TXlsxCell::Boolean;
    case 7:
        return TXlsxCell::DateTime;
    case 134:
        return TXlsxCell::Time;
    case 135:
        return TXlsxCell::DateTime;
    default:
        return TXlsxCell::Text;
    }
}

// Excel's limit of characters in one cell.
constexpr qsizetype XlsxMaxCellText = 32767;

QByteArray XlsxText(const QString &text)
{
    // The cut counts characters before encoding: 32767 Cyrillic letters are kept whole although
    // they take 65534 bytes in UTF-8.
    return (text.size() > XlsxMaxCellText ? text.left(XlsxMaxCellText) : text).toUtf8();
}

// Excel refuses these characters in a sheet's name.
QString XlsxSheetName(const QString &name)
{
    QString result = name;
    for (QChar &c : result)
        if (QStringView(u"[]:*?").contains(c))
            c = u'_';
    // Excel allows 31 characters in a sheet's name. The replacement above is one for one: "A[1]"
    // becomes "A_1_".
    return result.left(31);
}

} // namespace

TExcelExport::~TExcelExport() = default;

// Appends one target record for each source record. BindFieldMap must have run on the map first,
// because each item's TargetField is used without a check. A null target copies nothing.
void TExcelExport::Export(TDataSet *source, TDataSet *target, TFieldMap &map)
{
    if (!target)
        return;
    ExcelForEachRecord(source, [&] {
        target->Append();
        for (int i = 0; i < map.Count(); ++i) {
            TFieldMapItem *item = map.GetItem(i);
            item->TargetField->SetAsVariant(item->SourceField->AsVariant());
        }
        target->Post();
    });
}

// Ties each map item to the column of the same name in table and drops the items that have none,
// so Export finds a TargetField in every item left.
void TExcelExport::BindFieldMap(TDataSet *table, TFieldMap &map)
{
    // Runs from the end, so a deletion doesn't shift the items still to be visited.
    for (int i = map.Count() - 1; i >= 0; --i) {
        TFieldMapItem *item = map.GetItem(i);
        item->TargetField = table->FindField(item->Name);
        if (!item->TargetField)
            map.Delete(i);
    }
}

// Gives the column type code of a field kind. The default, 13, marks a kind without a column: the
// typed export leaves such fields out.
int AdoColumnType(int fieldType)
{
    switch (fieldType) {
    case ftString:
    case ftFixedChar:
    case ftWideString:
    case ftWideMemo:
        return 202;
    case ftMemo:
        return 203;
    case ftSmallint:
        return 2;
    case ftInteger:
    case ftAutoInc:
        return 3;
    case ftWord:
    case ftLargeint:
        return 20;
    case ftBoolean:
        return 11;
    case ftFloat:
    case ftBCD:
        return 5;
    case ftCurrency:
        return 6;
    case ftDate:
    case ftDateTime:
        return 7;
    case ftTime:
        return 134;
    case ftGuid:
        return 72;
    case ftTimeStamp:
        return 135;
    default:
        return 13;
    }
}

// A single sheet is a list of one, so both calls share one way of writing.
void TXlsxExcelExport::ExportToFile(const QString &fileName, const QString &sheetName, TFieldMap &map,
                                    TDataSet *source)
{
    ExportSheetsToFile(fileName, {TExcelSheet{sheetName, &map, source}});
}

// An exporter that doesn't override this writes the first sheet and ignores the others; an empty
// list writes no file.
void TExcelExport::ExportSheetsToFile(const QString &fileName, const QList<TExcelSheet> &sheets)
{
    if (!sheets.isEmpty())
        ExportToFile(fileName, sheets.first().name, *sheets.first().map, sheets.first().source);
}

// Works in two steps: the columns of every sheet are settled first, then WriteXlsxWorkbook calls
// the lambda to fill the book. sheetColumns[n] belongs to sheets[n], so each sheet needs its entry
// even when no column is kept.
void TXlsxExcelExport::ExportSheetsToFile(const QString &fileName, const QList<TExcelSheet> &sheets)
{
    QList<QList<TXlsxColumn>> sheetColumns;
    for (const TExcelSheet &s : sheets) {
        TFieldMap &map = *s.map;
        QList<TXlsxColumn> columns;
        for (int i = 0; i < map.Count(); ++i) {
            const TFieldMapItem *item = map.GetItem(i);
            const TFieldType type = item->SourceField->DataType();
            if (TypedColumns()) {
                const int ado = AdoColumnType(type);
                // The skipped field leaves no gap: sheet columns are numbered by their place in
                // columns, not in the map.
                if (ado == 13)
                    continue;
                columns.append({item->Name, item->SourceField, XlsxTypedCell(ado)});
            } else {
                // Without typed columns, numbers stay numbers, text gets the text format, and
                // everything else is written as its display string without a format.
                const TXlsxCell cell = ExcelIsNumberKind(type) ? TXlsxCell::Number
                                       : ExcelIsTextKind(type) ? TXlsxCell::Text
                                                               : TXlsxCell::Plain;
                columns.append({item->Name, item->SourceField, cell});
            }
        }
        sheetColumns.append(columns);
    }

    // The lambda captures by reference, which holds because WriteXlsxWorkbook calls it before
    // returning.
    WriteXlsxWorkbook(fileName, [&](const TXlsxWriterApi &x, lxw_workbook *book) -> int {
        // The formats belong to the book and are freed when it is closed. They are shared by all
        // sheets.
        lxw_format *textFormat = x.workbook_add_format(book);
        x.format_set_num_format(textFormat, "@");
        lxw_format *dateFormat = x.workbook_add_format(book);
        x.format_set_num_format(dateFormat, "dd.mm.yyyy");
        lxw_format *dateTimeFormat = x.workbook_add_format(book);
        x.format_set_num_format(dateTimeFormat, "dd.mm.yyyy hh:mm:ss");
        lxw_format *timeFormat = x.workbook_add_format(book);
        x.format_set_num_format(timeFormat, "hh:mm:ss");

        lxw_error error = LXW_NO_ERROR;
        // Keeps the first error and lets the writing go on. The error is returned at the end, and
        // the caller then leaves the target file as it was.
        auto check = [&error](lxw_error e) {
            if (e != LXW_NO_ERROR && error == LXW_NO_ERROR)
                error = e;
        };
        for (int n = 0; n < sheets.size(); ++n) {
            // A named variable, because the library receives a pointer into these bytes. An empty
            // name is passed as null, and the library then picks its own, such as "Sheet1".
            const QByteArray sheetUtf8 = XlsxSheetName(sheets[n].name).toUtf8();
            lxw_worksheet *sheet =
                x.workbook_add_worksheet(book, sheetUtf8.isEmpty() ? nullptr : sheetUtf8.constData());
            // A refused sheet ends the work here, before the target file has been replaced.
            if (!sheet)
                return LXW_ERROR_SHEETNAME_LENGTH_EXCEEDED;
            const QList<TXlsxColumn> &columns = sheetColumns[n];
            TDataSet *source = sheets[n].source;
            for (int c = 0; c < columns.size(); ++c)
                check(x.worksheet_write_string(sheet, 0, lxw_col_t(c), XlsxText(columns[c].title).constData(),
                                               nullptr));
            // Row 0 has the titles and the counter goes up before each record, so data starts in
            // row 1. Rows must be written in ascending order, since in constant memory mode a
            // finished row can't be reached again.
            lxw_row_t row = 0;
            ExcelForEachRecord(source, [&] {
                ++row;
                for (int c = 0; c < columns.size(); ++c) {
                    const TXlsxColumn &column = columns[c];
                    TField *f = column.field;
                    const lxw_col_t col = lxw_col_t(c);
                    // An empty text cell still gets the text format, so that a value typed there
                    // later stays text. Other null cells are not written, which keeps them apart
                    // from 0 or false.
                    if (f->IsNull()) {
                        if (column.cell == TXlsxCell::Text)
                            check(x.worksheet_write_blank(sheet, row, col, textFormat));
                        continue;
                    }
                    switch (column.cell) {
                    case TXlsxCell::Number:
                        check(x.worksheet_write_number(sheet, row, col, f->AsFloat(), nullptr));
                        break;
                    case TXlsxCell::Integer:
                        // The value passes through a double, which holds whole numbers exactly up
                        // to 2 to the power of 53; longer ones may lose their last digits.
                        check(x.worksheet_write_number(sheet, row, col, double(f->AsLargeInt()), nullptr));
                        break;
                    case TXlsxCell::Boolean:
                        check(x.worksheet_write_boolean(sheet, row, col, f->AsBoolean() ? 1 : 0, nullptr));
                        break;
                    case TXlsxCell::Date:
                        check(x.worksheet_write_number(sheet, row, col, f->AsFloat(), dateFormat));
                        break;
                    case TXlsxCell::DateTime:
                        // ftDate and ftDateTime arrive here as the same cell kind, so the field's
                        // own type decides whether the time is shown. The number itself is written
                        // unchanged.
                        check(
                            x.worksheet_write_number(sheet, row, col, f->AsFloat(),
                                                     f->DataType() == ftDate ? dateFormat : dateTimeFormat));
                        break;
                    case TXlsxCell::Time:
                        check(x.worksheet_write_number(sheet, row, col, f->AsFloat(), timeFormat));
                        break;
                    case TXlsxCell::Text:
                        // The "@" format keeps a code such as "007" as text even after the user
                        // edits the cell.
                        check(x.worksheet_write_string(sheet, row, col, XlsxText(f->AsString()).constData(),
                                                       textFormat));
                        break;
                    case TXlsxCell::Plain:
                        check(x.worksheet_write_string(sheet, row, col, XlsxText(f->AsString()).constData(),
                                                       nullptr));
                        break;
                    }
                }
            });
        }
        return error;
    });
}

namespace {

// Generates XlsxWriterResolve from the function list; XlsxWriterApi below passes it to the loader.
ZRN_DELAYLOAD_RESOLVER(XlsxWriterResolve, TXlsxWriterApi, ZRN_XLSXWRITER_FUNCS)

} // namespace

const TXlsxWriterApi *XlsxWriterApi(QString *error)
{
    // Opened at the first export rather than at program start, and shared by all later ones. A
    // null result comes with the reason in error.
    static const TDelayLoadLibrary<TXlsxWriterApi> library("libxlsxwriter.so.4", 0, XlsxWriterResolve);
    return library.Get(error);
}

// Builds the book in a temporary file beside the target and renames it over the target only when
// fill and close have both succeeded. Until then an existing file keeps its content, whatever
// fails.
void WriteXlsxWorkbook(const QString &fileName,
                       const std::function<int(const TXlsxWriterApi &, lxw_workbook *)> &fill)
{
    // Must be asked explicitly: a rename needs rights on the directory only, so it would replace a
    // read-only file without complaint.
    ExcelCheckTarget(fileName);
    QString libraryError;
    const TXlsxWriterApi *x = XlsxWriterApi(&libraryError);
    if (!x)
        ExcelWriteFailed(fileName, libraryError);
    const QFileInfo target(fileName);
    // Lies in the target's own directory because rename can't cross file systems. For "/a/b.xlsx"
    // the template is "/a/.b.xlsx.XXXXXX", where the X's become unique characters.
    QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.") + target.fileName() +
                        QStringLiteral(".XXXXXX"));
    if (!temp.open())
        ExcelWriteFailed(fileName, temp.errorString());
    // The file and its name stay after close(), and the library opens it by name. The destructor
    // of temp removes it on every failure path.
    temp.close();
    // These two arrays must live until the book is closed, since the library is given bare
    // pointers to their bytes.
    const QByteArray tempName = QFile::encodeName(temp.fileName());
    const QByteArray tempDir = QFile::encodeName(target.absolutePath());

    lxw_workbook_options options{};
    // Holds one row in memory at a time and puts the rest in temporary files under tmpdir, so a
    // large dataset doesn't fill the memory.
    options.constant_memory = LXW_TRUE;
    options.tmpdir = const_cast<char *>(tempDir.constData());
    lxw_workbook *book = x->workbook_new_opt(tempName.constData(), &options);
    if (!book)
        ExcelWriteFailed(fileName, QStringLiteral("не удалось создать книгу"));
    lxw_error error = LXW_NO_ERROR;
    try {
        error = lxw_error(fill(*x, book));
    } catch (...) {
        // Closing is also what frees the book, so it is needed before the exception goes on.
        x->workbook_close(book); // the temporary file goes with `temp`
        throw;
    }
    // The file is really put together here, so a full disk may show up only now. The book is
    // closed even after a failed fill, and the earlier error is the one reported.
    const lxw_error closed = x->workbook_close(book);
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR)
        ExcelWriteFailed(fileName, QString::fromUtf8(x->lxw_strerror(error)));
    if (std::rename(tempName.constData(), QFile::encodeName(target.absoluteFilePath()).constData()) != 0)
        ExcelWriteFailed(fileName, QString::fromLocal8Bit(std::strerror(errno)));
    // The temporary name is gone after the rename, so temp has nothing left to delete.
    temp.setAutoRemove(false);
}

// ---- the binary records ----

namespace {

// Keeps the low 16 bits and puts the low byte first on any host: 300 becomes 2C 01.
void RawPut16(QByteArray &out, int value)
{
    const quint16 v = qToLittleEndian(quint16(value));
    out.append(reinterpret_cast<const char *>(&v), 2);
}

// Starts a cell record: four bytes of kind and length, then row, column and two zero bytes. The
// length counts what follows it, the 6 bytes added here plus the value: 14 for an 8-byte number,
// 10 for a 4-byte integer. The array type admits only literals of four bytes plus the terminator.
QByteArray RawCellHead(const char (&kind)[5], int row, int column)
{
    QByteArray out(kind, 4);
    RawPut16(out, row);
    RawPut16(out, column);
    out.append('\0').append('\0');
    return out;
}

// The format's row numbers are 16 bits wide: row 0 holds the titles.
constexpr int RawMaxDataRows = 65535;

} // namespace

QByteArray TRAWExcelExport::BeginRecord()
{
    // The length is given because the bytes contain zeros, at which a plain string constructor
    // would stop.
    return QByteArray("\x09\x08\x08\x00\x00\x00\x10\x00\x00\x00\x00\x00", 12);
}

QByteArray TRAWExcelExport::EndRecord()
{
    return QByteArray("\x0A\x00\x00\x00", 4);
}

QByteArray TRAWExcelExport::LabelRecord(int row, int column, const QString &text)
{
    // Only the first 255 characters are kept. The code page has one byte per character, so the
    // byte count below is also the character count.
    const QByteArray bytes = EncodeCodePage(QStringView(text).left(255), TCodePage::Cp1251);
    QByteArray out("\x04\x02", 2);
    // The 8 stands for row, column, the two zero bytes and the character count, two bytes each: a
    // text of 3 characters gives 11.
    RawPut16(out, int(bytes.size()) + 8);
    RawPut16(out, row);
    RawPut16(out, column);
    out.append('\0').append('\0');
    RawPut16(out, int(bytes.size()));
    out.append(bytes);
    return out;
}

QByteArray TRAWExcelExport::NumberRecord(int row, int column, double value)
{
    QByteArray out = RawCellHead("\x03\x02\x0E\x00", row, column);
    // The double's bits are stored low byte first whatever the host's byte order.
    const quint64 bits = qToLittleEndian(std::bit_cast<quint64>(value));
    out.append(reinterpret_cast<const char *>(&bits), 8);
    return out;
}

// Writes a small whole number in the compact 4-byte form and hands anything larger to
// NumberRecord.
QByteArray TRAWExcelExport::IntegerRecord(int row, int column, qint64 value)
{
    // The compact form has 30 bits for the signed value, so it holds -536870912 to 536870911. The
    // check also keeps the multiplication below within 32 bits.
    if (value < -(qint64(1) << 29) || value >= (qint64(1) << 29))
        return NumberRecord(row, column, double(value));
    QByteArray out = RawCellHead("\x7E\x02\x0A\x00", row, column);
    // The value moves up two bits, and the 2 marks it as an integer: 5 is stored as 22, and -1 as
    // -2.
    const quint32 rk = qToLittleEndian(quint32(qint32(value) * 4 + 2));
    out.append(reinterpret_cast<const char *>(&rk), 4);
    return out;
}

// Writes the records one after another into a single sheet. The sheet name is ignored, as no
// record here carries one.
void TRAWExcelExport::ExportToFile(const QString &fileName, const QString &, TFieldMap &map, TDataSet *source)
{
    // Refused before the file is touched. One row more would wrap in the 16-bit row number and
    // land on the titles.
    if (source->RecordCount() > RawMaxDataRows)
        throw EZRNError(QStringLiteral("Файл Excel (*.xls) вмещает не более %1 строк данных, выгружается %2: "
                                       "выберите другой механизм экспорта в Excel")
                            .arg(RawMaxDataRows)
                            .arg(source->RecordCount()));
    ExcelCheckTarget(fileName);
    // QSaveFile collects the output in a temporary file and replaces the target at commit(), so an
    // exception in the loop leaves the old file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        ExcelWriteFailed(fileName, file.errorString());
    QByteArray out = BeginRecord();
    for (int c = 0; c < map.Count(); ++c)
        out.append(LabelRecord(0, c, map.GetItem(c)->Name));
    int row = 0;
    ExcelForEachRecord(source, [&] {
        ++row;
        for (int c = 0; c < map.Count(); ++c) {
            TField *f = map.GetItem(c)->SourceField;
            // Only ftInteger and ftFloat become numeric cells; every other kind, including
            // ftSmallint, ftCurrency and dates, is written as its text.
            switch (f->DataType()) {
            case ftInteger:
                out.append(IntegerRecord(row, c, f->AsLargeInt()));
                break;
            case ftFloat:
                out.append(NumberRecord(row, c, f->AsFloat()));
                break;
            default:
                out.append(LabelRecord(row, c, f->AsString()));
                break;
            }
        }
        // Passes the buffer on at about 1 MiB, which bounds the memory used by a long dataset.
        if (out.size() >= (1 << 20)) {
            file.write(out);
            out.clear();
        }
    });
    out.append(EndRecord());
    file.write(out);
    // The results of write() need no check of their own: QSaveFile remembers a failed write, and
    // commit() then returns false.
    if (!file.commit())
        ExcelWriteFailed(fileName, file.errorString());
}

// ---- the entry points ----

int ExcelExportMechanism()
{
    // Stays "0" when there is no configuration service, so mechanism 0 is the default.
    QString text = QStringLiteral("0");
    if (ComPtr<IZRNConfig> config = HostService<IZRNConfig>())
        text = config->ReadString(QStringLiteral("Настройки\\Прочие"), QStringLiteral("МеханизмExcel"),
                                  QStringLiteral("0"));
    bool ok = false;
    // Spaces around the number are accepted, but text, an empty value or a number outside 0 to 3
    // throws. CreateExcelExport therefore gets only values it knows from here.
    const int mechanism = text.trimmed().toInt(&ok);
    if (!ok || mechanism < 0 || mechanism > 3)
        throw EZRNError(QStringLiteral("Не выбран механизм экспорта в Excel"));
    return mechanism;
}

// The caller owns the exporter. A mechanism outside 0 to 3 throws, so the result is never null.
std::unique_ptr<TExcelExport> CreateExcelExport(int mechanism)
{
    switch (mechanism) {
    case 0:
        return std::make_unique<TADOExcelExport>();
    case 1:
        return std::make_unique<TDAOExcelExport>();
    case 2:
        return std::make_unique<TOLEExcelExport>();
    case 3:
        return std::make_unique<TRAWExcelExport>();
    default:
        throw EZRNError(QStringLiteral("Не выбран механизм экспорта в Excel"));
    }
}

// Drops dots, turns slashes and spaces into underscores and cuts to 31 characters: "Дог. 12/5"
// becomes "Дог_12_5". Brackets, colons and the like are left for XlsxSheetName.
QString MakeSheetName(const QString &text)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'.')
            continue;
        result.append(c == u'\\' || c == u'/' || c == u' ' ? QChar(u'_') : c);
    }
    return result.left(31);
}

// Replaces character for character, without trimming or joining spaces, then cuts to 64: "Цена,
// руб." becomes "Цена  руб " with two spaces inside and one at the end.
QString CleanColumnTitle(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        if (c == u'.' || c == u',')
            c = u' ';
        else if (c == u'|')
            c = u'_';
    }
    return result.left(64);
}

// Adds fields in the dataset's order, not the grid's. A field's title is the caption of its grid
// column or, failing that, its display label. Items are added to whatever the map already holds,
// and the result is false only when the map ends up empty.
bool BuildFieldMapFromGrid(TDataSet *dataSet, TDBGridEh *grid, TFieldMap &map)
{
    for (int i = 0; i < dataSet->FieldCount(); ++i) {
        TField *field = dataSet->Fields(i);
        QString title;
        if (grid) {
            try {
                for (int c = 0; c < grid->ColumnCount(); ++c) {
                    TColumnEh *column = grid->Column(c);
                    // Field names are compared without case, and the first matching column wins.
                    if (column->FieldName().compare(field->FieldName(), Qt::CaseInsensitive) == 0) {
                        title = column->TitleCaption();
                        break;
                    }
                }
            } catch (const std::exception &) {
                // A grid that can't be read doesn't stop the export: this field falls back to its
                // display label.
                title.clear();
            }
        }
        if (title.isEmpty())
            title = field->DisplayLabel();
        title = CleanColumnTitle(title);
        // Tested after cleaning and for both sources of the title, so a caption or label of "!"
        // keeps the field out of the file.
        if (title.isEmpty() || title == QStringLiteral("!"))
            continue;
        map.AddItem(title, field);
    }
    return !map.IsEmpty();
}

bool BuildFieldMapFromLabels(TDataSet *table, TFieldMap &map)
{
    for (int i = 0; i < table->FieldCount(); ++i) {
        TField *field = table->Fields(i);
        const QString label = field->DisplayLabel();
        // A label equal to the field name counts as no label. Invisible fields are skipped here,
        // unlike in BuildFieldMapFromGrid.
        if (field->Visible() && !label.isEmpty() && label != field->FieldName())
            map.AddItem(label, field);
    }
    return !map.IsEmpty();
}

void ExportDataSetToExcel(TDataSet *dataSet, TDBGridEh *grid, const QString &sheetName)
{
    // ExportFieldMapToExcel checks this too, but the map is built from the dataset before that
    // call, so a null must be caught here.
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty())
        throw EZRNError(QStringLiteral("Отсутствуют данные для выгрузки"));
    TFieldMap map;
    if (!BuildFieldMapFromGrid(dataSet, grid, map))
        throw EZRNError(QStringLiteral("Не удалось построить список соответствия полей"));
    ExportFieldMapToExcel(dataSet, map, sheetName);
}

// Asks for a file name, writes the map's fields there and reports the end. Wrong input and
// failures throw, while a cancelled dialog or a refused overwrite returns silently with nothing
// written.
void ExportFieldMapToExcel(TDataSet *dataSet, TFieldMap &map, const QString &sheetName)
{
    if (!dataSet || !dataSet->Active() || dataSet->IsEmpty())
        throw EZRNError(QStringLiteral("Отсутствуют данные для выгрузки"));
    if (map.IsEmpty())
        throw EZRNError(QStringLiteral("Отсутствует список соответствия полей"));
    // The mechanism is known before the user picks a file: a bad setting touches nothing.
    std::unique_ptr<TExcelExport> exporter = CreateExcelExport(ExcelExportMechanism());
    const QString extension = exporter->FileExtension();

    TFileDialogRequest request;
    request.kind = TFileDialogKind::Save;
    request.filter = QStringLiteral("Файлы Excel (*.%1)|*.%1|Все файлы (*.*)|*.*").arg(extension);
    request.nameFilters = FileFilterToNameFilters(request.filter);
    request.defaultExtension = extension;
    if (!RunFileDialog(request) || request.selected.isEmpty())
        return;
    QString fileName = request.selected.first();
    // Only a name without any suffix gets the extension: "report" is completed, while "report.2"
    // stays as typed.
    if (QFileInfo(fileName).suffix().isEmpty())
        fileName += u'.' + extension;
    // Asked after the extension is added, because the completed name may belong to a file the
    // dialog knew nothing of.
    if (QFileInfo::exists(fileName) &&
        !AskYesNoFmt(QStringLiteral("Внимание! Файл %s уже существует. Перезаписать"), {fileName}))
        return;
    exporter->ExportToFile(fileName, MakeSheetName(sheetName), map, dataSet);
    // The exporter is released before the message appears, so it isn't kept while the user reads
    // it.
    exporter.reset();
    ShowInfoMsg(QStringLiteral("Операция завершена."));
}
