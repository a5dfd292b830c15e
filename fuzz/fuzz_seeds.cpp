// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the seed files of the fuzz targets whose inputs are binary (`make
// fuzz` runs it before the targets): valid tables, rate files and stored
// profiles made by the program's own writers, each in the layout its
// target reads. Usage: fuzz_seeds <folder>; the seeds land in
// <folder>/<target>/.
#include "fuzz/fuzz_profiles.h"
#include "platform/dbf/dbftable.h"
#include "platform/dbf/paradoxtable.h"
#include "platform/registry/registry.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDate>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <cstdio>

#include <xlsxwriter.h>

namespace {

QByteArray SeedRead(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty. SeedParadox relies on this to leave out the
    // memo part.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void SeedWrite(const QString &folder, const QString &name, const QByteArray &bytes)
{
    // The result of mkpath needs no test: without the folder the open below fails and throws. A
    // seed of the same name from an earlier run is overwritten.
    QDir().mkpath(folder);
    QFile f(QDir(folder).filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write a seed");
}

// A table of every common field kind, with its memo file when the format has one.
void SeedDbf(const QString &work, const QString &out, TDbfFormat format, char selector, bool withMemo)
{
    const QString path = QDir(work).filePath(QStringLiteral("seed.dbf"));
    QString memo;
    {
        QList<TDbfFieldDef> fields = {{QStringLiteral("KOD"), TDbfFieldType::Character, 3, 0},
                                      {QStringLiteral("OKURS"), TDbfFieldType::Numeric, 12, 4},
                                      {QStringLiteral("DATA"), TDbfFieldType::Date, 0, 0},
                                      {QStringLiteral("FLAG"), TDbfFieldType::Logical, 0, 0}};
        // The memo field comes last, so the indexes 0 to 3 used below mean the same fields with
        // and without it.
        if (withMemo)
            fields.append({QStringLiteral("NOTE"), TDbfFieldType::Memo, 0, 0});
        TDbfCreateOptions options;
        options.format = format;
        const std::unique_ptr<TDbfTable> t = TDbfTable::Create(path, fields, options);
        // The rows differ in every field: 840, 78.5, 2 June, true; then 841, 79.5, 3 June, false;
        // then 842, 80.5, 4 June, true.
        for (int i = 0; i < 3; ++i) {
            TDbfRecord r = t->NewRecord();
            r.SetValue(0, QStringLiteral("84%1").arg(i));
            r.SetValue(1, 78.5 + i);
            r.SetValue(2, QDate(2025, 6, 2 + i));
            r.SetValue(3, i % 2 == 0);
            // The text grows with the row, 12, 24 and 36 characters, so the memo file holds values
            // of different lengths.
            if (withMemo)
                r.SetValue(4, QStringLiteral("Примечание %1").arg(i).repeated(i + 1));
            t->AppendRecord(r);
        }
        // The name is taken while the table is still open. The files are read back below, after
        // Close and the end of the block, so that they are complete on disk.
        memo = t->MemoFileName();
        t->Close();
    }
    // The leading byte is what dbf_fuzz reads first. It must be even for a .DBF table, and its
    // second bit names the memo file: 0 gives t.dbt, 2 gives t.fpt.
    QByteArray seed = selector + SeedRead(path);
    // The marker must match the target's byte for byte, with both line feeds. The target cuts at
    // its first occurrence and skips its 10 bytes.
    if (withMemo)
        seed += "\n--memo--\n" + SeedRead(memo);
    // The format number and the suffix keep the seeds apart, since all of them land in one folder.
    SeedWrite(out, QStringLiteral("dbf-%1%2").arg(int(format)).arg(withMemo ? "-memo" : ""), seed);
}

void SeedParadox(const QString &work, const QString &out)
{
    const QString path = QDir(work).filePath(QStringLiteral("seed.db"));
    QString blobPath;
    {
        const std::unique_ptr<TParadoxTable> t =
            TParadoxTable::Create(path, {{QStringLiteral("ND"), TParadoxFieldType::Alpha, 23},
                                         {QStringLiteral("G32"), TParadoxFieldType::Short, 0},
                                         {QStringLiteral("G42"), TParadoxFieldType::Number, 0},
                                         {QStringLiteral("DATA"), TParadoxFieldType::Date, 0},
                                         {QStringLiteral("G31"), TParadoxFieldType::Memo, 20}});
        // The memo text has 18 characters before repeating, so the rows hold 72, 144 and 216, each
        // more than the 20 given for the field. The numbers are 100.25, 200.5 and 300.75.
        for (int i = 1; i <= 3; ++i)
            t->AppendRecord({QStringLiteral("10702030/020625/0100001"), i, 100.25 * i, QDate(2025, 6, i),
                             QStringLiteral("Описание товара %1 ").arg(i).repeated(4 * i)});
        blobPath = t->BlobFileName();
        t->Close();
    }
    // An odd first byte sends the input to the Paradox reader.
    QByteArray seed = '\1' + SeedRead(path);
    const QByteArray blob = SeedRead(blobPath);
    // Without blob data the marker is left out too, and the target then writes no t.mb beside the
    // table.
    if (!blob.isEmpty())
        seed += "\n--memo--\n" + blob;
    SeedWrite(out, QStringLiteral("paradox"), seed);
}

// A rate archive table of the central bank's layout.
void SeedRates(const QString &work, const QString &out)
{
    const QString path = QDir(work).filePath(QStringLiteral("vl20250602.dbf"));
    {
        const std::unique_ptr<TDbfTable> t =
            TDbfTable::Create(path, {{QStringLiteral("KOD"), TDbfFieldType::Character, 3, 0},
                                     {QStringLiteral("DATA"), TDbfFieldType::Date, 0, 0},
                                     {QStringLiteral("OKURS"), TDbfFieldType::Numeric, 12, 4},
                                     {QStringLiteral("KOL"), TDbfFieldType::Numeric, 6, 0}});
        // The tuples hold code, rate and units, while the table has the date as its second field,
        // hence the indexes 0, 2 and 3 below. The last row has a unit count other than 1: 15.2 for
        // 100.
        const QList<std::tuple<const char *, double, int>> rates = {
            {"840", 78.4839, 1}, {"978", 89.1234, 1}, {"398", 15.2, 100}};
        for (const auto &[code, rate, units] : rates) {
            TDbfRecord r = t->NewRecord();
            r.SetValue(0, QString::fromLatin1(code));
            r.SetValue(1, QDate(2025, 6, 2));
            r.SetValue(2, rate);
            r.SetValue(3, units);
            t->AppendRecord(r);
        }
        t->Close();
    }
    // The table is stored as it is, with no selector byte in front. The date in the file name is
    // the one in the DATA field.
    SeedWrite(out, QStringLiteral("vl20250602.dbf"), SeedRead(path));
}

// A .reg file of the registry's own export: texts, numbers, bytes, nested keys.
void SeedRegistry(const QString &work, const QString &out)
{
    // This is set before the registry object is made, so that code looking up the configuration
    // folder from here on finds the temporary one and not the user's own. It stays set for the
    // rest of the run.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(QDir(work).filePath(QStringLiteral("config"))));
    TRegistry reg;
    reg.OpenKey(QStringLiteral("Software\\decldesk\\Настройки\\Прочие"), true);
    // The stored text is C:\Работа\"ДТ", with backslashes and quotes, both of which a .reg file
    // has to escape.
    reg.WriteString(QStringLiteral("РабочийКаталог"), QStringLiteral("C:\\Работа\\\"ДТ\""));
    reg.WriteInteger(QStringLiteral("Число"), -7);
    reg.CloseKey();
    reg.OpenKey(QStringLiteral("Software\\decldesk\\Databases\\Обновление"), true);
    reg.WriteString(QStringLiteral("Валюта"), QStringLiteral("/home/broker/rates"));
    reg.CloseKey();
    const QString file = QDir(work).filePath(QStringLiteral("seed.reg"));
    // Both keys written above lie under this one, so a single export holds the two branches.
    if (!RegExportKey(QStringLiteral("HKCU\\Software\\decldesk"), file))
        throw std::runtime_error("no registry export");
    SeedWrite(out, QStringLiteral("export.reg"), SeedRead(file));
}

// A stored profile of a few mapping entries and a second table of settings.
void SeedProfile(const QString &out)
{
    // The manager is declared outside the block because its bytes are read after it. By then the
    // profile, its record and the descriptor have been released, so anything they save on release
    // is included.
    const ComPtr<TFuzzProfileManager> manager = MakeCom<TFuzzProfileManager>();
    {
        const ComPtr<IZRNXLSBaseProfile> descriptor = TZRNXLSBaseProfile::Create(
            manager.get(), QStringLiteral("GOODS"), QStringLiteral("Профиль"), QString());
        ComPtr<IZRNXLSProfile> profile;
        if (descriptor->OpenProfile(profile.put()) != S_OK)
            throw std::runtime_error("no profile");
        // The first element spells out std::pair to fix the list's type for the bare braces after
        // it. The last entry has the FLD: prefix in its value, the other two in their name.
        for (const auto &[name, value] : {std::pair{"FLD:G33", "B"}, {"FLD:G312", "C"}, {"G42", "FLD:E"}})
            profile->AddItem(
                MakeCom<TZRNXLSConfigItem>(QString::fromLatin1(name), QString::fromLatin1(value)).get());
        ComPtr<IZRNDataRecord> record;
        profile->GetTable(QStringLiteral("Настройки"), record.put());
    }
    SeedWrite(out, QStringLiteral("profile"), manager->stored);
}

// A two-sheet .xlsx package as the program's Excel export writes them:
// shared strings, numbers, a date and an empty cell between.
void SeedWorkbook(const QString &work, const QString &out)
{
    // The encoded name is kept in a variable because workbook_new gets a pointer into it. It is
    // decoded again for the read at the end.
    const QByteArray path = QFile::encodeName(QDir(work).filePath(QStringLiteral("seed.xlsx")));
    lxw_workbook *book = workbook_new(path.constData());
    if (!book)
        throw std::runtime_error("cannot make a workbook seed");
    lxw_worksheet *goods = workbook_add_worksheet(book, "Товары");
    // Rows and columns count from 0. Column 1 is skipped in these two rows, which makes the gap
    // between the filled cells.
    worksheet_write_string(goods, 0, 0, "Код ТН ВЭД", nullptr);
    worksheet_write_string(goods, 0, 2, "Вес нетто", nullptr);
    worksheet_write_string(goods, 1, 0, "8471300000", nullptr);
    worksheet_write_number(goods, 1, 2, 12.75, nullptr);
    lxw_datetime date = {2026, 12, 19, 0, 0, 0};
    // With no cell format the date is stored as a bare serial number, which a reader cannot tell
    // from any other number.
    worksheet_write_datetime(goods, 2, 1, &date, nullptr);
    lxw_worksheet *other = workbook_add_worksheet(book, "Лист2");
    // The first cell of this sheet is D4, with nothing before it. The value is small enough to be
    // written with an exponent.
    worksheet_write_number(other, 3, 3, -1e-7, nullptr);
    // Closing is what writes the package to disk, and it also frees the workbook with its sheets.
    // The file can be read only after it, and the sheet pointers must not be used again.
    if (workbook_close(book) != LXW_NO_ERROR)
        throw std::runtime_error("cannot write a workbook seed");
    SeedWrite(out, QStringLiteral("goods.xlsx"), SeedRead(QFile::decodeName(path)));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    // The working files go here and vanish with the object when main returns; the seeds themselves
    // go under the folder from the command line.
    QTemporaryDir work;
    try {
        const QString dbf = out.filePath(QStringLiteral("dbf_fuzz"));
        // The selector must suit the format's memo file: 0 for the dBase formats with .dbt, 2 for
        // the FoxPro ones with .fpt.
        SeedDbf(work.path(), dbf, TDbfFormat::DBase3, '\0', false);
        SeedDbf(work.path(), dbf, TDbfFormat::DBase3, '\0', true);
        SeedDbf(work.path(), dbf, TDbfFormat::DBase4, '\0', true);
        SeedDbf(work.path(), dbf, TDbfFormat::FoxPro2, '\2', true);
        SeedDbf(work.path(), dbf, TDbfFormat::VisualFoxPro, '\2', true);
        SeedParadox(work.path(), dbf);
        SeedRates(work.path(), out.filePath(QStringLiteral("ratefile_fuzz")));
        SeedRegistry(work.path(), out.filePath(QStringLiteral("regfile_fuzz")));
        SeedProfile(out.filePath(QStringLiteral("xlsprofile_fuzz")));
        SeedWorkbook(work.path(), out.filePath(QStringLiteral("workbook_fuzz")));
    } catch (const std::exception &e) {
        // The first failure ends the run with code 1, and the seeds written before it stay. Code 2
        // is kept for a wrong call.
        std::fprintf(stderr, "fuzz_seeds: %s\n", e.what());
        return 1;
    }
    return 0;
}
