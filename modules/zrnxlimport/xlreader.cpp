// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnxlimport/xlreader.h"

#include "data/client/cdstable.h"
#include "exchange/excel/workbookreader.h"
#include "framework/core/hostserver.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>

namespace {

// "A", "B", ..., "AA" for a 0-based column.
QString XlReaderColumnLetters(int column)
{
    // The letters have no zero digit, so n is 1-based and 1 is taken off before both the remainder
    // and the division. Column 26 starts with n = 27: 26 % 26 gives 'A', 26 / 26 leaves n = 1,
    // which gives the second 'A', hence "AA".
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

} // namespace

TExcelImport::TExcelImport(const QString &fileName) : m_fileName(fileName) {}

// Defined here because the header only declares TWorkbookReader, and the unique_ptr needs the full
// type to delete it.
TExcelImport::~TExcelImport() = default;

QString TExcelImport::FieldNameOf(const QString &header) const
{
    return header.trimmed();
}

TWorkbookReader &TExcelImport::Reader()
{
    // The workbook is opened at the first call and the same reader serves the later ones.
    if (!m_reader)
        m_reader = TWorkbookReader::Open(m_fileName);
    return *m_reader;
}

// Row 0 becomes the fields and the other rows the records. `columns` keeps the sheet column of
// each field, so a skipped column shifts nothing. With no usable column the table comes back
// without fields and not yet created, which callers detect by FieldCount() == 0.
std::unique_ptr<TcdsTable>
TExcelImport::BuildDataSet(const QString &sheet, bool skipEmptyRows,
                           const std::function<QString(const QString &, int)> &nameOf)
{
    m_skipped.clear();
    const TWorkbookRows rows = Reader().ReadSheet(sheet);
    auto table = std::make_unique<TcdsTable>();
    QList<int> columns;
    QSet<QString> names;
    const QStringList header = rows.isEmpty() ? QStringList() : rows.first();
    for (int c = 0; c < header.size(); ++c) {
        const QString name = nameOf(header[c], c);
        // Titles are compared in upper case and the first one wins: "Code", "", "CODE" through a
        // trimming `nameOf` gives one field and the skipped entries B and C ("CODE").
        if (name.isEmpty() || names.contains(name.toUpper())) {
            m_skipped.append(name.isEmpty()
                                 ? XlReaderColumnLetters(c)
                                 : QStringLiteral("%1 (\"%2\")").arg(XlReaderColumnLetters(c), name));
            continue;
        }
        names.insert(name.toUpper());
        table->AddField<TMemoField>(name);
        columns.append(c);
    }
    if (columns.isEmpty())
        return table;
    table->CreateDataSet();
    table->SetLogChanges(false);
    // Fetched once, in the order the fields were added, so fields[i] takes the text of columns[i].
    QList<TField *> fields;
    for (int i = 0; i < table->FieldCount(); ++i)
        fields.append(table->Fields(i));
    for (qsizetype r = 1; r < rows.size(); ++r) {
        const QStringList &cells = rows[r];
        bool any = false;
        // Only the kept columns count: a row with text just under a skipped column is empty here.
        // value() gives an empty string where a row is shorter than the header.
        for (const int c : std::as_const(columns))
            any = any || !cells.value(c).isEmpty();
        if (!any && skipEmptyRows)
            continue;
        table->Append();
        for (qsizetype i = 0; i < columns.size(); ++i) {
            const QString text = cells.value(columns[i]);
            // An empty cell is not assigned, so its field stays as Append left it.
            if (!text.isEmpty())
                fields[i]->SetAsString(text);
        }
        table->Post();
    }
    // Appending leaves the cursor on the last row; readers start from the first.
    table->First();
    return table;
}

// --- OLE DB -----------------------------------------------------------------------------------

TADOExcelImport::TADOExcelImport(const QString &fileName) : TExcelImport(fileName)
{
    // The extension is checked before the file is opened, in any letter case: "a.XLSX" passes,
    // "a.csv" is refused.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix != u"xls" && suffix != u"xlsx" && suffix != u"xlsb" && suffix != u"xlsm")
        throw EZRNError(QStringLiteral("Недопустимое расширение файла (%1)").arg(fileName));
    Reader();
}

bool TADOExcelImport::GetSheets(QStringList &sheets)
{
    sheets = Reader().SheetNames();
    return !sheets.isEmpty();
}

bool TADOExcelImport::OpenSheet(const QString &sheet, std::unique_ptr<TcdsTable> &dataSet)
{
    dataSet = BuildDataSet(sheet, true, [this](const QString &header, int) { return FieldNameOf(header); });
    if (dataSet->FieldCount() == 0) {
        // The caller's pointer is emptied before the throw, so it never holds a table without
        // fields.
        dataSet.reset();
        throw EZRNError(QStringLiteral("Лист %1 не содержит данных").arg(sheet));
    }
    return true;
}

// --- DAO ------------------------------------------------------------------------------------

TDAOExcelImport::TDAOExcelImport(const QString &fileName) : TExcelImport(fileName)
{
    QFile file(fileName);
    QByteArray head;
    if (file.open(QIODevice::ReadOnly))
        head = file.read(8);
    else
        Reader(); // names what is wrong with the file
    // the ISAM opens only the 97-2003 binary workbooks
    const bool binary = head.startsWith("\xD0\xCF\x11\xE0") || (head.size() >= 2 && head[0] == '\x09');
    // The first bytes decide, not the extension, so an .xlsx renamed to .xls is refused too.
    if (!binary)
        throw EZRNError(
            QStringLiteral("Недопустимый формат файла. Технология доступа DAO предусматривает работу с "
                           "файлами в формате Excel 97-2003 (.xls)"));
    Reader();
}

bool TDAOExcelImport::GetSheets(QStringList &sheets)
{
    sheets = Reader().SheetNames();
    return !sheets.isEmpty();
}

bool TDAOExcelImport::OpenSheet(const QString &sheet, std::unique_ptr<TcdsTable> &dataSet)
{
    // An untitled third column (index 2) becomes F3. No name is empty, so only repeated titles are
    // skipped, and a table without fields means the sheet has no header cells.
    dataSet = BuildDataSet(sheet, false, [](const QString &header, int column) {
        const QString name = header.trimmed();
        return name.isEmpty() ? QStringLiteral("F%1").arg(column + 1) : name;
    });
    if (dataSet->FieldCount() == 0) {
        dataSet.reset();
        return false;
    }
    return true;
}

// --- automation -----------------------------------------------------------------------------

TOLEExcelImport::TOLEExcelImport(const QString &fileName) : TExcelImport(fileName)
{
    Reader();
}

bool TOLEExcelImport::GetSheets(QStringList &sheets)
{
    sheets = Reader().SheetNames();
    return !sheets.isEmpty();
}

bool TOLEExcelImport::OpenSheet(const QString &sheet, std::unique_ptr<TcdsTable> &dataSet)
{
    // FieldNameOf returns the title untouched in this engine, so "Code" and "Code " make two
    // fields.
    dataSet = BuildDataSet(sheet, true, [this](const QString &header, int) { return FieldNameOf(header); });
    if (dataSet->FieldCount() == 0) {
        dataSet.reset();
        return false;
    }
    return true;
}

int ExcelImportEngine()
{
    QString value = QStringLiteral("0");
    if (const ComPtr<IZRNConfig> config = HostService<IZRNConfig>())
        value = config->ReadString(QStringLiteral("Настройки\\Прочие"), QStringLiteral("МеханизмExcel"),
                                   QStringLiteral("0"));
    // Text that is not a number falls back to 0, while a number outside the known engines, such as
    // 7, is passed on and refused by CreateExcelImport.
    bool ok = false;
    const int engine = value.trimmed().toInt(&ok);
    return ok ? engine : 0;
}

// The constructors open the workbook, so this call can also raise for the file itself.
std::unique_ptr<TExcelImport> CreateExcelImport(int engine, const QString &fileName)
{
    switch (engine) {
    case 0:
        return std::make_unique<TADOExcelImport>(fileName);
    case 1:
        return std::make_unique<TDAOExcelImport>(fileName);
    case 2:
        return std::make_unique<TOLEExcelImport>(fileName);
    default:
        throw EZRNError(QStringLiteral("Не выбран механизм импорта из Excel"));
    }
}
