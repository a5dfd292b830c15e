// SPDX-License-Identifier: GPL-3.0-or-later
// The free-form window's imports of Office files: the parameters exchanged
// with "Параметры импорта данных", an Excel workbook sheet by sheet, groups
// of files through the controller's converter, and the file labels that mark
// where each file's data begins.
#include "pymodules/zrnxmldocs/freedoc/fddocx.h"
#include "pymodules/zrnxmldocs/freedoc/fdexcel.h"
#include "pymodules/zrnxmldocs/freedoc/fdforeign.h"
#include "pymodules/zrnxmldocs/freedoc/fdimpparams.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"

#include "exchange/excel/importworkbook.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"
#include "services/tools/officeconverter.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QTemporaryDir>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocumentFragment>
#include <QtGui/QTextTable>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextDocument>
#include <QtWidgets/QInputDialog>
#include <QtWidgets/QLineEdit>

#include <memory>

// The prompt is a function-local static returned by reference, so an assignment through the result
// replaces it for later calls. The default returns whether the dialog was accepted and writes the
// typed text to the pointer. ImportExcelFile calls it only outside batch mode.
TFdPasswordPrompt &FreeDocPasswordPrompt()
{
    static TFdPasswordPrompt s_prompt = [](QWidget *parent, const QString &, QString *password) {
        bool ok = false;
        *password = QInputDialog::getText(parent, QStringLiteral("Защита книги"), QStringLiteral("Пароль"),
                                          QLineEdit::Password, QString(), &ok);
        return ok;
    };
    return s_prompt;
}

namespace {

// Qt keeps override cursors on a stack, so each construction must be matched by exactly one
// destruction. Copying is disabled because a copy would restore twice.
class TFdImportCursor
{
public:
    TFdImportCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TFdImportCursor() { QGuiApplication::restoreOverrideCursor(); }
    TFdImportCursor(const TFdImportCursor &) = delete;
    TFdImportCursor &operator=(const TFdImportCursor &) = delete;
};

} // namespace

void TfmFreeDoc::NoteImported()
{
    // what came in is saved when the window is left: the controller learns that its document changed
    DocumentChanged();
    // The controller is told only when there is both a controller and a real base tree; without
    // them the import still counts as a change of the document.
    const TPyObject root = baseTree();
    if (hasController() && !root.isNull() && !root.isNone())
        DocumentObject().callMethod(QStringLiteral("datachange"), {QVariant::fromValue(root)});
}

// ---- the parameters ----

bool TfmFreeDoc::EditImportParams(int mode, bool notFirst)
{
    // Mode 0 edits both sections, with the stored settings loaded first and saved at the end.
    // Modes 1 (Excel) and 2 (Word) work on m_settings in memory alone, which is how the drop
    // handler asks about a single file.
    if (mode == 0)
        LoadImportSettings();
    TfrmImportParams dialog(this, mode);
    if (notFirst)
        dialog.SetRestrictions(mode == 1 ? TfrmImportParams::rsExcel : TfrmImportParams::rsWord);
    TFreeDocSettings &s = m_settings;
    // The dialog's choices run in another order than the stored modes: stored 1 shows as choice 1,
    // 2 as 0, and both 0 and 3 as 2. The table excelMode below turns them back, so a stored 3 left
    // as it is returns as 0. Change the two mappings together.
    switch (s.ExcelImportMode) {
    case 1:
        dialog.SetExcelImport(1);
        break;
    case 2:
        dialog.SetExcelImport(0);
        break;
    case 0:
    case 3:
        dialog.SetExcelImport(2);
        break;
    default:
        break;
    }
    dialog.SetExcelSheets(s.ExcelSheets);
    dialog.SetExcelRows(s.ExcelRow);
    dialog.SetExcelCells(s.ExcelCells);
    dialog.SetExcelAsk(s.ExcelAsk);
    dialog.SetExcelPasCnv(s.ExcelPasCnv, mode == 0);
    // This table is its own inverse: stored 0 becomes choice 2 and choice 2 becomes stored 0,
    // while 1 and 3 stay. wordMode below must hold the same numbers. An index outside 0..3 is not
    // looked up.
    static const int wordChoice[] = {2, 1, 0, 3};
    if (s.WordImportMode >= 0 && s.WordImportMode <= 3)
        dialog.SetWordImport(wordChoice[s.WordImportMode]);
    dialog.SetWordTables(s.WordTables);
    dialog.SetWordLineBreaks(s.WordLineBreaks);
    dialog.SetWordBullet(QChar(s.WordBullet));
    dialog.SetBulletIndent(s.WordBulletIndent);
    dialog.SetLevelIndent(s.WordLevelIndent);
    dialog.SetTextIndent(s.WordTextIndent);
    dialog.SetWordTitles(s.WordTitles);
    dialog.SetWordAsk(s.WordAsk);
    const QFont font = Style()->CharFormat(0).font();
    dialog.setFont(font);
    dialog.SetListFont(font);
    dialog.SetFileLabels(s.FileLabels);
    dialog.SetNewConverterShown(hasController());
    if (hasController())
        dialog.SetNewConverter(s.NewConverter, mode == 0);
    // On cancel the dialog's values are dropped and the caller gets false; the drop handler then
    // skips that file.
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // Only the section that belongs to the mode is read back, so asking about an Excel file cannot
    // change the Word settings. The file label switch is taken over in each of the three modes.
    if (mode == 0 || mode == 1) {
        s.ExcelAsk = dialog.ExcelAsk();
        static const int excelMode[] = {2, 1, 0, 0};
        if (dialog.ExcelImport() >= 0 && dialog.ExcelImport() <= 3)
            s.ExcelImportMode = excelMode[dialog.ExcelImport()];
        s.ExcelSheets = dialog.ExcelSheets();
        s.ExcelCells = dialog.ExcelCells();
        s.ExcelRow = dialog.ExcelRows();
        if (mode == 0)
            s.ExcelPasCnv = dialog.ExcelPasCnv();
        if (mode == 1)
            s.FileLabels = dialog.FileLabels();
    }
    if (mode == 0 || mode == 2) {
        s.WordAsk = dialog.WordAsk();
        static const int wordMode[] = {2, 1, 0, 3};
        if (dialog.WordImport() >= 0 && dialog.WordImport() <= 3)
            s.WordImportMode = wordMode[dialog.WordImport()];
        s.WordTables = dialog.WordTables();
        s.WordBullet = dialog.WordBullet().unicode();
        s.WordBulletIndent = dialog.BulletIndent();
        s.WordLevelIndent = dialog.LevelIndent();
        s.WordTextIndent = dialog.TextIndent();
        s.WordLineBreaks = dialog.WordLineBreaks();
        s.WordTitles = dialog.WordTitles();
        if (mode == 2)
            s.FileLabels = dialog.FileLabels();
    }
    if (mode == 0) {
        s.FileLabels = dialog.FileLabels();
        // The converter switch is shown only with a controller, so without one the stored value is
        // kept.
        if (hasController())
            s.NewConverter = dialog.NewConverter();
        SaveImportSettings();
    }
    return true;
}

// ---- file labels ----

QString TfmFreeDoc::FormatFileLabel(const QString &name, int number, int batch)
{
    // An empty name gives a fixed marker. Otherwise "/tmp/a.docx" with number 2 gives "< Файл[2]
    // a.docx >", and with batch 3 "< Файл[3:2] a.docx >". The file name is filled in last, so a
    // "%1" inside it is not taken for a placeholder.
    if (name.isEmpty())
        return QStringLiteral("<---->");
    const QString shown = QFileInfo(name).fileName();
    if (batch <= 0)
        return QStringLiteral("< Файл[%1] %2 >").arg(number).arg(shown);
    return QStringLiteral("< Файл[%1:%2] %3 >").arg(batch).arg(number).arg(shown);
}

// Writes a label through an inserter that is already at work, so the label lands where the
// imported data goes on. The counter is shared with InsertFileLabelAtTop, which keeps tags from
// both ways apart. The "#comment" start matters: ImportTextFile passes it as the prefix by which
// labels survive the conversion.
void TfmFreeDoc::AddFileLabel(const QString &text, TRVInserter &at)
{
    // each label its own checkpoint name, as the labels read from XML
    const QString tag = QStringLiteral("#comment%1").arg(++m_labelCounter);
    at.Label(text, 6, 7, tag);
}

// Puts the label into a buffer that is already filled, where AddFileLabel would need an inserter
// of the caller. It therefore opens its own at position 0 and must finish it before returning.
bool TfmFreeDoc::InsertFileLabelAtTop(TRichViewEdit *buffer, const QString &text)
{
    QTextDocument *doc = buffer->document();
    QTextCursor first(doc);
    // A first block already in paragraph style 7, the number the label is inserted with, goes back
    // to style 0, so the content pushed behind the label does not keep that style.
    if (first.blockFormat().intProperty(rvpParaStyle) == 7)
        first.setBlockFormat(buffer->Style()->BlockFormat(0));
    // before the first item: what stood first starts a paragraph of its own behind the label
    TRVInserter at(doc, buffer->Style(), 0);
    at.Label(text, 6, 7, QStringLiteral("#comment%1").arg(++m_labelCounter));
    at.Finish();
    return true;
}

// ---- Excel ----

bool TfmFreeDoc::ConfirmSheetImport(const TWorkbookSheetInfo &sheet, const TWorkbookGrid *grid)
{
    // A null grid means the sheet could not be read; the test for it must stay first in the
    // expression below, since the rest dereferences the pointer.
    const bool visible = sheet.State == TWorkbookSheetState::Visible;
    // one stored cell without a value in a range of at most 2 x 2; a sheet
    // that could not be read counts as empty, one without any cell does not
    const bool empty =
        !grid || (grid->StoredCells() == 1 && grid->RowCount() <= 2 && grid->ColumnCount() <= 2 &&
                  !grid->Cell(grid->FirstRow(), grid->FirstColumn()).HasValue);
    // Mode 0 takes each sheet, hidden ones too. Mode 1 takes visible sheets that are not empty,
    // without asking. Mode 2 asks for each sheet and words the question differently for a visible
    // empty one. Another value imports nothing.
    switch (m_settings.ExcelSheets) {
    case 0:
        return true;
    case 1:
        return visible && !empty;
    case 2:
        if (visible && empty)
            return AskYesNo(QStringLiteral("Лист \"%1\" пуст.\nИмпортировать пустой лист ?").arg(sheet.Name));
        return AskYesNo(QStringLiteral("Импортировать данные листа \"%1\" ?").arg(sheet.Name));
    default:
        return false;
    }
}

// Works in three stages: the file is probed, then opened, and only then is the document cleared or
// written to. In batch mode a refusal is handed back in `message` for the caller to report;
// otherwise it is shown here. A cancelled password prompt returns false with no message. The
// result is whether the editor holds any item at the end.
bool TfmFreeDoc::ImportExcelFile(const QString &fileName, QString *message, bool batch, int fileNumber,
                                 bool withLabel, int fileType, int mode)
{
    message->clear();
    const QString shown = QDir::toNativeSeparators(fileName);
    // Returns false so that a branch can refuse and leave in a single statement.
    const auto refuse = [&](const QString &text) {
        if (batch)
            *message = text;
        else
            ShowErrorMsg(text);
        return false;
    };
    QString password;
    switch (ProbeWorkbook(fileName, fileType == 6)) {
    case TWorkbookKind::Xlsx:
    case TWorkbookKind::Xls:
        break;
    case TWorkbookKind::Password:
        // In batch mode nobody is asked for a password, so a protected book is refused by name.
        if (batch)
            return refuse(QStringLiteral("Файл: %1 защищен паролем.").arg(shown));
        // A password of spaces alone counts as a cancel. The trimming is only for this test; the
        // workbook gets the text as typed.
        if (!FreeDocPasswordPrompt()(this, fileName, &password) || password.trimmed().isEmpty())
            return false;
        break;
    case TWorkbookKind::Excel95:
        if (batch)
            return refuse(
                QStringLiteral("Файлы в устаревшем формате Excel 5.0/95 не поддерживаются! Необходимо "
                               "файл: %1 сохранить в формате Excel 97 или выше.")
                    .arg(shown));
        return refuse(QStringLiteral("Файлы в устаревшем формате Excel 5.0/95 не поддерживаются!\nНеобходимо "
                                     "файл:\n%1\nсохранить в формате Excel 97 или выше.")
                          .arg(shown));
    case TWorkbookKind::NotXlsxPackage:
    case TWorkbookKind::NotWorkbook:
        return refuse(QStringLiteral("Некорректный или неподдерживаемый тип файла ") + shown);
    }
    TFdImportCursor cursor;
    ++m_loadingDepth;
    if (!batch)
        ShowBusyCover();
    QTextDocument *doc = m_editor->document();
    bool baseSent = false;
    // The guard also covers the returns from the catch block below, so a book that fails to open
    // still gets undo switched back on, the cover hidden and the loading depth lowered. It is
    // declared after the cursor object and so runs before the cursor is restored.
    const auto restore = qScopeGuard([&] {
        endEdit();
        doc->setUndoRedoEnabled(true);
        if (!batch)
            HideBusyCover();
        --m_loadingDepth;
    });
    std::unique_ptr<TImportWorkbook> book;
    QList<TWorkbookSheetInfo> sheets;
    // Sheets are listed inside the same try, so a failure while reading the list is reported like
    // a failure to open.
    try {
        book = std::make_unique<TImportWorkbook>(fileName, password);
        sheets = book->Reader().Sheets();
    } catch (const EZRNError &e) {
        // The case is told apart by a piece of the exception's text. Rewording that message where
        // it is thrown would send the case to the general error below.
        if (e.message().contains(QStringLiteral("неподдерживаемый метод защиты")))
            return refuse(batch ? QStringLiteral("Файл: %1 имеет неподдерживаемый метод защиты.").arg(shown)
                                : QStringLiteral("Файла имеет неподдерживаемый метод защиты."));
        // the reason (a wrong password, a damaged book) on a line of its own
        return refuse(
            QStringLiteral("Возникла ошибка при попытке открыть файл %1\n%2").arg(shown, e.message()));
    }
    // Reached only once the book is open, so a wrong password or a damaged book does not clear the
    // document. In Qt, switching undo off also empties the undo stack: the import cannot be
    // undone, nor can the edits before it.
    doc->setUndoRedoEnabled(false);
    // Mode 0 keeps the content and adds to it; the other modes clear first. Mode 2 is the one that
    // also builds the head block again.
    if (mode != 0)
        ClearDocument(mode == 2);
    // Qt counts the closing paragraph separator, so the last valid position is one less than the
    // count: an empty document has a count of 1 and gives 0. The value must be taken again after
    // the head block is built, because the document has grown.
    int position = doc->characterCount() - 1;
    if (mode == 2) {
        BuildHeadBlock();
        baseSent = SendBaseXML();
        position = doc->characterCount() - 1;
    } else {
        // When a sign block is found, the sheets go in front of it; with none (-1) they go to the
        // end of the document.
        int head = -1;
        int sign = -1;
        FindHeadAndSign(1, &head, &sign);
        if (sign >= 0)
            position = m_editor->Items().at(sign).Start;
    }
    beginEdit();
    TRVInserter at(doc, Style(), position);
    bool labelled = false;
    for (const TWorkbookSheetInfo &sheet : std::as_const(sheets)) {
        // These sheets are passed over before any question is asked, in each sheet mode, including
        // the one that takes all.
        if (sheet.State == TWorkbookSheetState::VeryHidden || FdIsNoRangeSheet(sheet.Name))
            continue;
        // A sheet that cannot be read costs only itself: the exception is caught per sheet and the
        // loop goes on. Such a sheet is skipped whatever the confirmation returns.
        TWorkbookGrid grid;
        bool read = true;
        try {
            grid = book->Reader().ReadGrid(sheet.Name);
        } catch (const EZRNError &) {
            read = false;
        }
        if (!ConfirmSheetImport(sheet, read ? &grid : nullptr) || !read)
            continue;
        // The label is written just before the first accepted sheet and once per file, so a book
        // whose sheets are all declined leaves no label behind.
        if (withLabel && !labelled) {
            AddFileLabel(FormatFileLabel(fileName, fileNumber, m_importBatch), at);
            labelled = true;
        }
        TFdSheetImport call{
            *this, at, m_settings.ExcelRow, m_settings.ExcelCells, m_settings.ExcelSheets == 2, true};
        // In a batch an empty paragraph follows each sheet that was put in, which keeps it apart
        // from what the next sheet or file adds.
        if (ImportSheetToEditor(grid, sheet.Name, call) && batch)
            AddEmptyParagraph(at);
    }
    // The inserter has to be finished before the edit is closed and the editor laid out again.
    at.Finish();
    endEdit();
    book.reset();
    m_editor->Format();
    doc->clearUndoRedoStacks();
    // The error list is refreshed only if the base data was sent while the head block was rebuilt.
    if (baseSent)
        UpdateErrorList(TPyObject(), true, false);
    const bool hasItems = m_editor->ItemCount() > 0;
    NoteImported();
    // Caret and focus move only for a single import; in a batch they stay where they are.
    if (hasItems && !batch) {
        enterEditorAt(0, false);
        focusHead();
    }
    return hasItems;
}

// ---- groups through the controller's converter ----

bool TfmFreeDoc::ImportFilesByScript(const QString &fileList, bool group, int fileKind, int mode)
{
    // The names come one per line and empty lines are dropped, so a list of nothing but line
    // breaks is refused like an empty one.
    const QStringList files = fileList.split(u'\n', Qt::SkipEmptyParts);
    if (files.isEmpty() || !hasController())
        return false;
    const int count = static_cast<int>(files.size());
    QString xml;
    int imported = 0;
    QStringList report;
    bool errors = false;
    {
        // The braces end the wait cursor and the raised loading depth before the result is loaded
        // and the message boxes appear.
        TFdImportCursor cursor;
        ++m_loadingDepth;
        // Runs before the cursor is restored, so pending events are handled with the depth already
        // lowered but the wait cursor still shown.
        const auto done = qScopeGuard([this] {
            --m_loadingDepth;
            QCoreApplication::processEvents();
        });
        // Only a group gets a kind: three files of kind 1 or 6 give 2, three of kind 3 or 4 give
        // 1, and other kinds 0. A single file gives 0 whatever its kind.
        const int kindCode = count > 1 ? (fileKind == 1 || fileKind == 6   ? 2
                                          : fileKind == 3 || fileKind == 4 ? 1
                                                                           : 0)
                                       : 0;
        const TFreeDocSettings &s = m_settings;
        const auto flag = [](bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); };
        // Values travel as text, with switches as "1" or "0". The keys are looked up by the
        // receiving side, so their spelling must stay exactly as it is. A group is sent sheet mode
        // 1, so the mode that asks about each sheet is not passed on for it.
        const QVariantMap params = {
            {QStringLiteral("ФД.Опции_МеткаФайла"), flag(s.FileLabels)},
            {QStringLiteral("ФД.Excel_PasCnv"), QStringLiteral("0")},
            {QStringLiteral("ФД.Excel_Ячейки"), flag(s.ExcelCells)},
            {QStringLiteral("ФД.Excel_Строка"), QString::number(s.ExcelRow)},
            {QStringLiteral("ФД.Excel_ФорматЯчеек"), flag(s.ExcelCellFormats)},
            {QStringLiteral("ФД.WinWord_Таблицы"), QString::number(s.WordTables)},
            {QStringLiteral("ФД.WinWord_Маркер"), QString::number(s.WordBullet)},
            {QStringLiteral("ФД.WinWord_ОтступМаркера"), QString::number(s.WordBulletIndent)},
            {QStringLiteral("ФД.WinWord_ОтступУровня"), QString::number(s.WordLevelIndent)},
            {QStringLiteral("ФД.WinWord_ОтступТекста"), QString::number(s.WordTextIndent)},
            {QStringLiteral("ФД.WinWord_ПереносСтрок"), QString::number(s.WordLineBreaks)},
            {QStringLiteral("ФД.WinWord_ОпознованиеЗаголовка"), flag(s.WordTitles)},
            {QStringLiteral("ФД.Excel_ЛистыКниги"),
             group ? QStringLiteral("1") : QString::number(s.ExcelSheets)}};
        // Labels are for groups only. Without them the block number is sent as 0.
        const bool useLabel = group && s.FileLabels;
        const TPyObject answer = DocumentObject()
                                     .attr(QStringLiteral("cnv_msofiles_to_xml"))
                                     .callKeywords({{QStringLiteral("filenames"), files.join(u'\n')},
                                                    {QStringLiteral("err_ret"), true},
                                                    {QStringLiteral("use_label"), useLabel},
                                                    {QStringLiteral("imp_param"), params},
                                                    {QStringLiteral("show_progress"), true},
                                                    {QStringLiteral("cnv_type"), kindCode},
                                                    {QStringLiteral("trailing_line"), count > 1},
                                                    {QStringLiteral("block_num"),
                                                     useLabel && m_importBatch > 0 ? m_importBatch : 0}});
        QVariantList messages;
        if (!answer.isNull() && !answer.isNone()) {
            // The converter may answer with plain XML text or with a sequence of XML, number of
            // imported files and messages, where the last two may be absent. A null or None answer
            // leaves the XML empty and ends in the error message at the bottom.
            if (answer.typeName() == QLatin1String("str")) {
                xml = answer.str();
            } else if (answer.size() > 0) {
                xml = answer.item(0).isNone() ? QString() : answer.item(0).str();
                if (answer.size() > 1)
                    imported = answer.item(1).toVariant().toInt();
                if (answer.size() > 2)
                    messages = answer.item(2).toVariant().toList();
            }
        }
        for (const QVariant &m : std::as_const(messages)) {
            const QVariantMap entry = m.toMap();
            const QString file = entry.value(QStringLiteral("file")).toString();
            const int index = entry.value(QStringLiteral("index")).toString().toInt();
            const int code = entry.value(QStringLiteral("err_code")).toString().toInt();
            // Entries without a file name or with code 0 are not reported. A code that is not a
            // number converts to 0 and is dropped as well.
            if (file.isEmpty() || code == 0)
                continue;
            const QString text = entry.value(QStringLiteral("err_msg")).toString();
            // Codes below 100 are errors and change the heading of the report; from 100 on they
            // are plain messages. So 5 is listed as an error and 120 as a message.
            if (code < 100) {
                errors = true;
                // The values are passed in one call, which replaces the placeholders in a single
                // pass; a "%2" in a file name or message text stays as it is.
                report.append(QStringLiteral("Файл[%1]: %2\r\tОшибка (%3): \"%4\"")
                                  .arg(QString::number(index), file, QString::number(code), text));
            } else {
                report.append(QStringLiteral("Файл[%1]: %2\r\tСообщение (код: %3): \"%4\"")
                                  .arg(QString::number(index), file, QString::number(code), text));
            }
        }
    }
    const QString joined = report.join(u'\r');
    // Any XML is loaded, even with errors reported for some of the files; the report then follows
    // in the message. A load mode other than 0 or 1 is turned into 0.
    if (!xml.isEmpty()) {
        LoadXML(xml, mode == 0 || mode == 1 ? mode : 0, group && m_settings.FileLabels);
        NoteImported();
        const QString framed = joined.isEmpty() ? QString()
                                                : QStringLiteral("\r%1\r%2")
                                                      .arg(errors ? QStringLiteral("Ошибки конвертации:")
                                                                  : QStringLiteral("Отчет о конвертации:"),
                                                           joined);
        // An empty body together with a report gets the neutral wording about a result, since
        // saying that data was imported would mislead.
        if (!joined.isEmpty() && xml.contains(QLatin1String("<DocumentBody/>")))
            ShowInfoMsg(QStringLiteral("Результат импорта данных %1 из %2 файлов.%3")
                            .arg(imported)
                            .arg(count)
                            .arg(framed));
        else
            ShowInfoMsg(QStringLiteral("Импортированы данные %1 из %2 файлов.%3")
                            .arg(imported)
                            .arg(count)
                            .arg(framed));
        return true;
    }
    const QString framed =
        joined.isEmpty() ? QString() : QStringLiteral("\rОшибки при конвертации\r%1").arg(joined);
    ShowErrorMsg(QStringLiteral("Не удалось импортировать данные из %1 файлов.%2").arg(count).arg(framed));
    return false;
}

// ---- Word, Write and RTF ----

QList<TFdOfficeConverter> TfmFreeDoc::OfficeConverters()
{
    // The position in this list is the converter's number: FindOfficeConverter returns 0 or 1 from
    // it and ImportTextFile compares with 1. New entries belong at the end. The leading :: picks
    // the global function, as the class has a method of the same name.
    QList<TFdOfficeConverter> list;
    // LibreOffice turns Word 97-2003 and RTF files into .docx for the program's reader
    list.append({QStringLiteral("Документы Word 97-2003 (LibreOffice)"), QStringLiteral("*.doc;*.rtf"),
                 !::FindOfficeConverter().isEmpty()});
    list.append({QStringLiteral("Документы Word 2007-2013"), QStringLiteral("*.docx"), true});
    return list;
}

int TfmFreeDoc::FindOfficeConverter(int kind)
{
    const QList<TFdOfficeConverter> list = OfficeConverters();
    switch (kind) {
    // The old formats depend on LibreOffice being found, so their number can be -1; .docx is read
    // by the program itself and does not.
    case 0:
        return list.at(0).Available ? 0 : -1;
    case 1:
        return 1;
    default:
        return -1; // no converter of Windows Write
    }
}

// Reads the file into a hidden buffer editor first, going through .docx when needed, adds the
// label and the closing paragraph there, and only then touches the main document. A file that
// cannot be converted or read therefore leaves it as it was. The insertion converts the buffer's
// content into the document's styles.
bool TfmFreeDoc::ImportTextFile(const QString &fileName, int converter, const QString &displayName,
                                int fileNumber, bool withLabel, bool batch, int mode, QString *error)
{
    QString failure;
    // Failures are handed back as text, not shown; a caller may pass null when it does not need
    // the reason.
    const auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    TFdImportCursor cursor;
    ++m_loadingDepth;
    const auto depth = qScopeGuard([this] { --m_loadingDepth; });
    const std::unique_ptr<TRichViewEdit> buffer(NewBufferEditor(m_editor, Style(), batch || withLabel));
    QString docx = fileName;
    // The folder and the files in it are removed when this object goes out of scope, so it must
    // live until the converted .docx has been read.
    QTemporaryDir folder;
    // Each number other than 1 takes this way, including the -1 that the drop handler passes for
    // .rtf. The check for LibreOffice is therefore repeated here.
    if (converter != 1) {
        // Word 97-2003 and RTF through LibreOffice's .docx
        if (::FindOfficeConverter().isEmpty())
            return fail(QStringLiteral("Для файла %1 нужен LibreOffice, а он не установлен (пакет "
                                       "libreoffice-writer-nogui)")
                            .arg(QDir::toNativeSeparators(fileName)));
        // The copy gets a plain fixed name with the suffix in lower case, so "Отчет.DOC" becomes
        // "source.doc", and the converter writes beside the copy, not beside the user's file.
        const QString copy =
            folder.filePath(QStringLiteral("source.") + QFileInfo(fileName).suffix().toLower());
        try {
            if (!QFile::copy(fileName, copy))
                throw EZRNError(
                    QStringLiteral("Не удалось прочитать файл %1").arg(QDir::toNativeSeparators(fileName)));
            docx = ConvertOfficeDocument(copy, QStringLiteral("docx"), folder.path());
        } catch (const EZRNError &e) {
            return fail(e.message());
        }
    }
    TFdDocxOptions options;
    options.Titles = m_settings.WordTitles;
    options.Bullet = m_settings.WordBullet;
    options.BulletIndent = m_settings.WordBulletIndent;
    options.LevelIndent = m_settings.WordLevelIndent;
    options.TextIndent = m_settings.WordTextIndent;
    if (!ReadDocxIntoEditor(docx, buffer.get(), options, &failure))
        return fail(failure);
    // The display name wins over the path when one is given, so the label can show another name
    // than that of the file being read.
    if (withLabel)
        InsertFileLabelAtTop(buffer.get(), FormatFileLabel(displayName.isEmpty() ? fileName : displayName,
                                                           fileNumber, m_importBatch));
    if (batch) {
        TRVInserter end(buffer->document(), buffer->Style(), buffer->document()->characterCount() - 1, true);
        AddEmptyParagraph(end);
    }
    if (!batch)
        ShowBusyCover();
    const auto cover = qScopeGuard([this, batch] {
        if (!batch)
            HideBusyCover();
    });
    bool baseSent = false;
    QTextDocument *doc = m_editor->document();
    int head = -1;
    int sign = -1;
    // The caret goes behind the last item before the sign block. With head 0 and sign 3, item 2 is
    // last and its end is used. With head 0 and sign 1 the body is empty, last equals head, and
    // the end of the head is used. With neither head nor body the position is 0. For a table, one
    // past its last position is the first place outside it.
    const auto placeAtBodyEnd = [&] {
        FindHeadAndSign(2, &head, &sign);
        const QList<TRVItem> items = m_editor->Items();
        const int last = sign >= 0 ? sign - 1 : static_cast<int>(items.size()) - 1;
        QTextCursor c(doc);
        c.setPosition(last >= 0 && last > head ? (items.at(last).Kind == TRVItemKind::Table
                                                      ? items.at(last).Table->lastPosition() + 1
                                                      : items.at(last).End)
                                               : (head >= 0 ? items.at(head).End : 0));
        m_editor->setTextCursor(c);
    };
    // Mode 2 rebuilds the document from the head on, mode 1 selects the body between head and
    // sign, mode 0 goes to the end of the body. Mode 3 falls to the default and uses the caret or
    // selection as it stands.
    switch (mode) {
    case 2:
        ClearDocument(true);
        BuildHeadBlock();
        baseSent = SendBaseXML();
        placeAtBodyEnd();
        break;
    case 1: {
        FindHeadAndSign(2, &head, &sign);
        if (head < 0) {
            BuildHeadBlock();
            baseSent = SendBaseXML();
        }
        // Building the head block shifts the item numbers, so both indexes must be looked up again
        // before they are used.
        FindHeadAndSign(2, &head, &sign);
        const QList<TRVItem> items = m_editor->Items();
        QTextCursor c(doc);
        c.setPosition(head >= 0 ? doc->findBlock(items.at(head).Start).next().position() : 0);
        // The selection stops one position before the sign, leaving the paragraph break in front
        // of it outside. With an empty body that would run backwards: body start 20 and sign start
        // 20 would give 19, and qMax keeps it at 20, an empty selection.
        c.setPosition(sign >= 0 ? qMax(c.position(), items.at(sign).Start - 1) : doc->characterCount() - 1,
                      QTextCursor::KeepAnchor);
        m_editor->setTextCursor(c);
        break;
    }
    case 0:
        placeAtBodyEnd();
        break;
    default:
        break;
    }
    if (mode != 3)
        m_editor->setFocus(Qt::OtherFocusReason);
    // converted into the document's styles; in a group with the labels kept
    const bool inserted =
        batch ? InsertConvertedContent(this, buffer.get(), QStringLiteral("#comment"), withLabel, true)
              : InsertForeignContent(this, buffer.get(), QString(), false,
                                     m_settings.WordTables > 0 ? fdimTablesAsText : fdimNormal, true);
    m_editor->Format();
    if (baseSent)
        UpdateErrorList(TPyObject(), true, false);
    // The controller hears of the import only if content really went in.
    if (inserted)
        NoteImported();
    return inserted;
}

// ---- dropped files ----

int TfmFreeDoc::rveRichViewEditDropFiles(const QStringList &files)
{
    if (m_readOnlyDoc)
        return 0;
    TFreeDocSettings &s = m_settings;
    const int excelMode = s.ExcelImportMode;
    const int wordMode = s.WordImportMode;
    // The loop below overwrites both import modes, so they are put back on every way out. Other
    // settings changed in the dialog stay for the session.
    const auto restore = qScopeGuard([&s, excelMode, wordMode] {
        s.ExcelImportMode = excelMode;
        s.WordImportMode = wordMode;
    });
    const int docConverter = FindOfficeConverter(0);
    const int docxConverter = FindOfficeConverter(1);
    bool notFirst = false;
    bool any = false;
    for (const QString &file : files) {
        QCoreApplication::processEvents();
        const QString ext = QFileInfo(file).suffix().toLower();
        bool done = false;
        if (ext == u"xls" || ext == u"xlsx") {
            // Cancelling skips just this file. The lines at the end of the loop are not reached,
            // so the next file still counts as the first and keeps the chosen mode.
            if (s.ExcelAsk && !EditImportParams(1, notFirst))
                continue;
            QString message;
            done =
                ImportExcelFile(file, &message, false, 1, false, ext == u"xlsx" ? 6 : 1, s.ExcelImportMode);
        } else if ((ext == u"doc" && docConverter >= 0) || (ext == u"docx" && docxConverter >= 0) ||
                   ext == u"rtf") {
            if (s.WordAsk && !EditImportParams(2, notFirst))
                continue;
            QString error;
            // The number is -1 for .rtf, which ImportTextFile sends through LibreOffice or refuses
            // with a message if it is not installed.
            done = ImportTextFile(file,
                                  ext == u"docx"  ? docxConverter
                                  : ext == u"doc" ? docConverter
                                                  : -1,
                                  QString(), 1, false, false, s.WordImportMode, &error);
            // ImportTextFile only returns its error, so it is shown here; ImportExcelFile has
            // shown its own, being called outside batch mode.
            if (!done && !error.isEmpty())
                ShowErrorMsg(error);
        } else {
            // Unknown file types are passed over without a message, and so is a .doc when
            // LibreOffice is not found.
            continue;
        }
        any = any || done;
        // the files after the first are appended
        s.ExcelImportMode = 0;
        s.WordImportMode = 0;
        // Set after a failed import too, so from then on the dialog opens with its restrictions.
        notFirst = true;
    }
    return any ? 1 : 0;
}
