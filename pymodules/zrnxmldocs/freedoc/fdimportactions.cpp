// SPDX-License-Identifier: GPL-3.0-or-later
// The free-form window's import actions ("&Импорт из MS Офис": one Excel
// workbook, one Word or RTF document, a group of Office files, the
// parameters) and its file label actions ("&Метки": previous, next, delete,
// delete all, select the data, the current label, the label order).
#include "pymodules/zrnxmldocs/freedoc/fdactions.h"
#include "pymodules/zrnxmldocs/freedoc/fdediting.h"
#include "pymodules/zrnxmldocs/freedoc/fdforeign.h"
#include "pymodules/zrnxmldocs/freedoc/fdlabellist.h"
#include "pymodules/zrnxmldocs/freedoc/fdundo.h"
#include "pymodules/zrnxmldocs/freedoc/freedoc.h"

#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QMimeData>
#include <QtCore/QUrl>
#include <QtGui/QDropEvent>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextBlock>
#include <QtGui/QTextDocument>
#include <QtGui/QTextTable>

namespace {

// DocumentObject() must be neither null nor the script's none value. Both the choice of converter
// and the enabled state of the import actions depend on this test.
bool fiaHasController(TfmFreeDoc *w)
{
    return !w->DocumentObject().isNull() && !w->DocumentObject().isNone();
}

// The setting alone is not enough: without a document object the script route is not taken and the
// callers fall back to the built-in imports.
bool fiaNewConverters(TfmFreeDoc *w)
{
    return w->Settings().NewConverter && fiaHasController(w);
}

// Lower-cases the last suffix so callers can compare with lower-case literals: "Report.v2.XLSX"
// gives "xlsx", and a name without a dot gives an empty string.
QString fiaSuffix(const QString &file)
{
    return QFileInfo(file).suffix().toLower();
}

// Builds the dialog filter as caption|mask pairs and stores the matching default extension. Each
// returned string ends with "|", because the caller appends the "all files" pair directly; a new
// branch must keep that trailing bar.
QString fiaFilter(int tag, bool newConverters, QString *defaultExtension)
{
    const QString excel = QStringLiteral("Файл Microsoft Excel (*.xls, *.xlsx)|*.xls;*.xlsx|");
    switch (tag) {
    case 1:
        *defaultExtension = QStringLiteral("xlsx");
        return excel +
               QStringLiteral("Файл Excel 97-2003 (*.xls)|*.xls|Книга Excel 2007-2013 (*.xlsx)|*.xlsx|");
    case 2: {
        const QString rtf = QStringLiteral("Текстовые документы в RTF (*.rtf)|*.rtf|");
        if (newConverters) {
            *defaultExtension = QStringLiteral("docx");
            return QStringLiteral("Файлы Microsoft Word (*.doc, *.docx)|*.doc;*.docx|Документы Word 97-2003 "
                                  "(*.doc)|*.doc|Документы Word 2007-2013 (*.docx)|*.docx|") +
                   rtf;
        }
        *defaultExtension = QStringLiteral("rtf");
        QString filter;
        // On the old route .doc is offered only when converter 0 is found, while .docx and .rtf
        // are listed regardless. The new converters list all three without asking.
        const bool doc = TfmFreeDoc::FindOfficeConverter(0) >= 0;
        if (doc)
            filter +=
                QStringLiteral("Файлы Microsoft Word (*.doc, *.docx)|*.doc;*.docx|Документы Word 97-2003 "
                               "(*.doc)|*.doc|");
        filter += QStringLiteral("Документы Word 2007-2013 (*.docx)|*.docx|");
        return filter + rtf;
    }
    default:
        *defaultExtension = QStringLiteral("docx");
        // Masks for a group: .doc appears only if the new converters are on or converter 0 is
        // found. RTF is not among them, and fiaGroup has no branch for it either.
        if (newConverters || TfmFreeDoc::FindOfficeConverter(0) >= 0)
            return QStringLiteral("Файлы MS Офис (*.doc, *.docx, *.xls, *.xlsx)|*.doc;*.docx;*.xls;*.xlsx|");
        return QStringLiteral("Файлы MS Офис (*.docx, *.xls, *.xlsx)|*.docx;*.xls;*.xlsx|");
    }
}

// The kind of a Word file picked for tag 2: 2 RTF, 3 Word 97-2003, 4 Word 2007; 0 ignored.
int fiaWordKind(const QString &file, bool newConverters)
{
    // With the new converters any unknown suffix counts as kind 3, so 0 is never returned; "a.txt"
    // gives 3. On the old route the same file gives 0 and the caller drops it without a message.
    const QString ext = fiaSuffix(file);
    if (newConverters)
        return ext == u"rtf" ? 2 : ext == u"docx" ? 4 : 3;
    if (ext == u"doc")
        return 3;
    if (ext == u"docx")
        return 4;
    if (ext == u"rtf")
        return 2;
    return 0;
}

// A Word file through the editor's own route; false with the text to show.
bool fiaImportWord(TfmFreeDoc *w, const QString &file, int kind, const QString &display, int number,
                   bool withLabel, bool batch, int mode, QString *error)
{
    const QString shown = QDir::toNativeSeparators(file);
    // Only kind 2 is checked by content, since the suffix alone does not prove the file is RTF.
    // The batch texts avoid line breaks because fiaGroup joins them into one list with a break
    // between entries.
    if (kind == 2 && IsRtfFile(file) != 1) {
        *error = batch ? QStringLiteral("Файл: %1 не является документом RTF формата.").arg(shown)
                       : QStringLiteral("Файл: %1\rне является документом RTF формата.").arg(shown);
        return false;
    }
    // a .doc that is really RTF goes the same way: LibreOffice reads both
    const int converter = kind == 4 ? TfmFreeDoc::FindOfficeConverter(1) : kind == 3 ? 0 : -1;
    QString reason;
    // On failure the error text is always filled: with the reason if the import gave one,
    // otherwise with a general converter message, so the caller has something to show.
    if (w->ImportTextFile(file, converter, display, number, withLabel, batch, mode, &reason))
        return true;
    *error =
        reason.isEmpty()
            ? QStringLiteral("Ошибка выполнения MS Word конвертора: %1").arg(-5)
            : (batch ? QStringLiteral("Файл: %1 не может быть обработан, причина: %2").arg(shown, reason)
                     : QStringLiteral("Файл: %1\rне может быть обработан, причина:\r%2.").arg(shown, reason));
    return false;
}

// Imports several files as one batch and then places the caret. The new converters take the whole
// list in a single script call; the old route goes file by file, gathers the errors and reports
// once at the end. An EZRNError thrown here is caught by the action's execute wrapper.
void fiaGroup(TfmFreeDoc *w, QStringList files)
{
    TFreeDocSettings &s = w->Settings();
    int words = 0;
    int excels = 0;
    for (const QString &f : std::as_const(files)) {
        const QString ext = fiaSuffix(f);
        // A bool adds 0 or 1, so these are counts by suffix; files of other types count in
        // neither.
        words += ext == u"doc" || ext == u"docx";
        excels += ext == u"xls" || ext == u"xlsx";
    }
    // Replacement is decided for the whole group, and one kind is enough: with Word mode 0, Excel
    // mode 2, and two .docx plus one .xls, the result is true, even if a .docx comes first.
    const bool replaceFirst = (words > 0 && (s.WordImportMode == 1 || s.WordImportMode == 2)) ||
                              (excels > 0 && (s.ExcelImportMode == 1 || s.ExcelImportMode == 2));
    int mode = replaceFirst ? 1 : 0;
    // Taken before anything is imported; the caret code below uses it to tell old items from new
    // ones.
    const int itemsBefore = w->Editor()->ItemCount();
    int imported = 0;
    if (fiaNewConverters(w)) {
        // The names travel as one newline-separated string. The outcome is known only for the
        // group as a whole, so imported serves here as a yes/no flag for the caret code, not as a
        // count.
        if (w->ImportFilesByScript(files.join(u'\n'), true, 0, mode)) {
            imported = 1;
            if (s.FileLabels) {
                w->SetImportBatch(w->ImportBatch() + 1);
                w->SetHasLabels(1);
            }
        }
    } else {
        QStringList errors;
        const int count = static_cast<int>(files.size());
        {
            // Override cursors form a stack, so each set needs its restore. The enclosing block
            // ends before the messages below, so they appear without the wait cursor and the busy
            // cover.
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            w->ShowBusyCover();
            w->BeginLoading();
            // Undoes the three steps in reverse order on every way out of the block, including an
            // exception from an import; otherwise the window would stay covered and in its loading
            // state.
            const auto restore = qScopeGuard([w] {
                w->EndLoading();
                w->HideBusyCover();
                QGuiApplication::restoreOverrideCursor();
            });
            for (int i = 0; i < count; ++i) {
                const QString &file = files.at(i);
                const QString shown = QDir::toNativeSeparators(file);
                const QString ext = fiaSuffix(file);
                // A missing file is noted and skipped without stopping the group. Numbering
                // follows the position in the list, so the third file is still number 3 when the
                // second is missing.
                if (!QFileInfo::exists(file)) {
                    errors.append(QStringLiteral("Не могу найти файл: %1.").arg(shown));
                    continue;
                }
                QString message;
                bool ok = false;
                if (ext == u"xls" || ext == u"xlsx") {
                    // Kind 6 stands for .xlsx and 1 for .xls, the same pair the single-file import
                    // uses.
                    ok = w->ImportExcelFile(file, &message, true, i + 1, s.FileLabels, ext == u"xlsx" ? 6 : 1,
                                            mode);
                } else if (ext == u"doc" || ext == u"docx") {
                    ok = fiaImportWord(w, file, ext == u"docx" ? 4 : 3, file, i + 1, s.FileLabels, true, mode,
                                       &message);
                } else {
                    // Reached when the user picks something else through the "all files" filter,
                    // for instance a .txt.
                    message = QStringLiteral("Файл: %1 не может быть загружен.").arg(shown);
                }
                // The first success uses up the replacing mode. Files after it get mode 0, so they
                // do not replace what this group has just brought in; a failed file leaves the
                // mode for the next one.
                if (ok) {
                    ++imported;
                    mode = 0;
                } else if (!message.isEmpty()) {
                    errors.append(message);
                }
            }
        }
        const QString list = errors.join(u'\r');
        if (imported == 0) {
            ShowErrorMsg(
                QStringLiteral("Не удалось импортировать данные из %1 файлов.%2")
                    .arg(count)
                    .arg(list.isEmpty() ? QString() : QStringLiteral("\rОшибки при конвертации\r") + list));
        } else {
            // The batch number moves once per group, after the loop, so ImportBatch() is not
            // advanced between files of one group. It stays unchanged if labels are off or nothing
            // was imported.
            if (s.FileLabels) {
                w->SetImportBatch(w->ImportBatch() + 1);
                w->SetHasLabels(1);
            }
            ShowInfoMsg(
                QStringLiteral("Импортированы данные %1 из %2 файлов.%3")
                    .arg(imported)
                    .arg(count)
                    .arg(list.isEmpty() ? QString() : QStringLiteral("\rОшибки конвертации:\r") + list));
        }
    }
    // the caret: the body's start after a replacement, else the end of what was there before
    const QList<TRVItem> items = w->Editor()->Items();
    QTextCursor caret(w->Editor()->document());
    // itemsBefore must be a valid index with at least one item after it. With 10 items before and
    // 14 now, 10 < 13 and the caret goes to the end of item 10; with 10 before and 10 now, 10 >= 9
    // and it goes to the body's start.
    if (imported == 0 || replaceFirst || itemsBefore >= items.size() - 1 || itemsBefore < 1) {
        int head = -1;
        int sign = -1;
        w->FindHeadAndSign(0, &head, &sign);
        // The body starts at the item after the head. If no head is found, or the head is the last
        // item, the caret goes to position 0.
        caret.setPosition(head >= 0 && head + 1 < items.size() ? items.at(head + 1).Start : 0);
    } else {
        caret.setPosition(items.at(itemsBefore).End);
    }
    w->Editor()->setTextCursor(caret);
    w->Editor()->setFocus(Qt::OtherFocusReason);
}

// Runs the three import actions, told apart by tag: 1 Excel, 2 Word or RTF, 3 a group. Asks for
// the files, then for the parameters where the settings want it, and picks the script or the
// built-in route. Cancelling either dialog leaves the document untouched.
void fiaImportExecute(TfmFreeDoc *w, TFreeDocAction *action)
{
    const int tag = action->Tag();
    if (tag < 1 || tag > 3)
        return;
    const bool newConverters = fiaNewConverters(w);
    TFileDialogRequest request;
    request.title = QStringLiteral("Выбор источника импорта...");
    request.filter =
        fiaFilter(tag, newConverters, &request.defaultExtension) + QStringLiteral("Все файлы|*.*");
    request.nameFilters = FileFilterToNameFilters(request.filter);
    request.multiSelect = tag == 3;
    request.parent = w;
    if (!RunFileDialog(request) || request.selected.isEmpty())
        return;
    const QStringList files = request.selected;
    // Several files skip the existence check below, because fiaGroup's old route lists missing
    // ones itself. A single file picked for a group is checked first and then goes through
    // fiaGroup too, so it gets the group's label and caret handling.
    if (tag == 3 && files.size() > 1) {
        fiaGroup(w, files);
        return;
    }
    const QString file = files.first();
    if (!QFileInfo::exists(file)) {
        ShowErrorMsg(QStringLiteral("Не могу найти файл:\r%1.\r\rВозможно ошибка в имени файла.")
                         .arg(QDir::toNativeSeparators(file)));
        return;
    }
    if (tag == 3) {
        fiaGroup(w, files);
        return;
    }
    // A reference, not a copy: the import modes are read after the parameter dialog has closed, so
    // changes made to the settings there take effect in this import.
    TFreeDocSettings &s = w->Settings();
    if (tag == 1) {
        const int kind = fiaSuffix(file) == u"xlsx" ? 6 : 1;
        if (s.ExcelAsk && !w->EditImportParams(1, false))
            return;
        if (newConverters) {
            w->ImportFilesByScript(file, false, kind, s.ExcelImportMode);
        } else {
            QString message;
            w->ImportExcelFile(file, &message, false, 1, false, kind, s.ExcelImportMode);
        }
        return;
    }
    const int kind = fiaWordKind(file, newConverters);
    if (kind == 0)
        return; // a file no converter takes: ignored
    if (s.WordAsk && !w->EditImportParams(2, false))
        return;
    // RTF (kind 2) does not go to the script; even with the new converters on it falls through to
    // fiaImportWord.
    if (newConverters && (kind == 3 || kind == 4)) {
        w->ImportFilesByScript(file, false, kind, s.WordImportMode);
        return;
    }
    QString error;
    if (!fiaImportWord(w, file, kind, QString(), 1, false, false, s.WordImportMode, &error))
        ShowErrorMsg(error);
}

// ---- labels ----

// The labels (items with a checkpoint) of the editor in document order.
QList<int> fiaLabels(const QList<TRVItem> &items)
{
    // The indexes come out in ascending order. The previous/next search, the first() and last()
    // tests and the backward deletion all rely on that.
    QList<int> labels;
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).Kind == TRVItemKind::Label)
            labels.append(i);
    return labels;
}

// The item at the caret; -1 when none.
int fiaCurrentItem(TfmFreeDoc *w, const QList<TRVItem> &items)
{
    const int position = w->Editor()->textCursor().position();
    // Both ends are inclusive, so where two items share a position the earlier one wins: with
    // items 0-5 and 5-9, position 5 belongs to the first.
    for (int i = 0; i < items.size(); ++i)
        if (position >= items.at(i).Start && position <= items.at(i).End)
            return i;
    return -1;
}

bool fiaOnLabel(TfmFreeDoc *w)
{
    return w->HasLabels() > 0 && !w->Editing()->CurrentItemIsControl() && w->Editing()->CurrentItemIsLabel();
}

// Must follow a deletion, since the label actions are enabled by this flag; it is derived from the
// editor's present items, not from a list taken earlier.
void fiaRecountLabels(TfmFreeDoc *w)
{
    w->SetHasLabels(fiaLabels(w->Editor()->Items()).isEmpty() ? 0 : 1);
}

// Removes the whole paragraph that holds the label. Positions after it shift, so items collected
// before the call are valid only for places ahead of this label.
void fiaDeleteLabel(TfmFreeDoc *w, const TRVItem &label)
{
    QTextDocument *doc = w->Editor()->document();
    const QTextBlock block = doc->findBlock(label.Start);
    QTextCursor c(doc);
    c.setPosition(block.position());
    // Matters when the label is in the last paragraph: that paragraph survives, emptied, and then
    // carries block format 0 instead of the label's own.
    c.setBlockFormat(w->Style()->BlockFormat(0));
    // the label's paragraph: the one after takes its place
    const bool last = !block.next().isValid();
    // Normally the selection runs to the start of the next block and so takes the paragraph break
    // along. The last block has no next one, so it stops just before the block's end mark and
    // removes only the text.
    c.setPosition(last ? block.position() + block.length() - 1 : block.next().position(),
                  QTextCursor::KeepAnchor);
    c.removeSelectedText();
}

// Runs a label action by its name; the tag only separates previous from next and one from all. The
// items, label indexes and current item are read once at the start and describe the document
// before any change made here.
void fiaLabelExecute(TfmFreeDoc *w, const QString &name, int tag)
{
    const QList<TRVItem> items = w->Editor()->Items();
    const QList<int> labels = fiaLabels(items);
    const int current = fiaCurrentItem(w, items);
    QTextCursor caret = w->Editor()->textCursor();
    if (name == u"actLabelGotoPrev" || name == u"actLabelGotoNext") {
        int target = -1;
        // Going back, each smaller index overwrites the target, so the nearest one is left; going
        // forward, only the first larger index is taken. With labels 2, 5, 9 and the caret on 9,
        // previous ends at 5; from 2, next stops at 5.
        for (const int l : labels)
            if ((tag == 0 && l < current) || (tag == 1 && l > current && target < 0))
                target = l;
        if (target >= 0) {
            caret.setPosition(items.at(target).End);
            w->Editor()->setTextCursor(caret);
        }
    } else if (name == u"actLabelDelete" || name == u"actLabelDeleteAll") {
        // Groups the deletions into one undo step. It is declared before the guard, so loading
        // ends first and the group closes after it.
        TFreeDocUndoGroup group(w->Undo(), fdutDelete);
        w->BeginLoading();
        const auto done = qScopeGuard([w] { w->EndLoading(); });
        if (tag == 0) {
            if (labels.contains(current))
                fiaDeleteLabel(w, items.at(current));
        } else {
            // Goes from the last label to the first, because the stored positions date from before
            // the deletions. Removing a label at 50 leaves one at 10 where it was; the other way
            // round the second position would be stale.
            for (auto it = labels.crbegin(); it != labels.crend(); ++it)
                fiaDeleteLabel(w, items.at(*it));
        }
        fiaRecountLabels(w);
        w->NoteImported();
    } else if (name == u"actLabelSelect") {
        QCoreApplication::processEvents();
        if (labels.contains(current))
            w->Editing()->SelectLabelRange(current);
    } else if (name == u"actLabeGotoCurrent") {
        // Walks back from the caret to the nearest label and stops there. Item 0 is not examined,
        // and a current item of -1 skips the loop.
        for (int i = current; i >= 1; --i)
            if (items.at(i).Kind == TRVItemKind::Label) {
                caret.setPosition(items.at(i).End);
                w->Editor()->setTextCursor(caret);
                w->Editor()->viewport()->update();
                break;
            }
    } else if (name == u"actLabeListSort") {
        QStringList entries;
        for (const int l : labels) {
            const QString checkpoint = items.at(l).Tag;
            // Drops the first and last character of the label text and trims the rest, so "[ a.xls
            // ]" becomes "a.xls". The entry is then the checkpoint, "=", and this text.
            const QString text = items.at(l).Text.mid(1, items.at(l).Text.size() - 2).trimmed();
            entries.append(checkpoint + u'=' + text);
        }
        TfrmLabelOrderList dialog(nullptr);
        // Leaves before the question if the dialog was cancelled or no entry was moved, so the
        // document is not rebuilt for nothing.
        if (!dialog.Run(entries) || dialog.MovedEntries().isEmpty())
            return;
        if (!AskYesNo(QStringLiteral("Перестроить документ согласно нового порядка\rследования блоков "
                                     "импортированных данных ?")))
            return;
        // fewer than a third moved or not, the blocks end in the same order; the rebuild keeps
        // the unmoved blocks where they are
        if (RebuildInLabelOrder(w, dialog.Entries(), entries))
            w->NoteImported();
        else
            ShowErrorMsg(
                QStringLiteral("Не удалось перестроить документ по измененному порядку.\rВосстановлен "
                               "исходный вариант.\rПроизведите последовательно операцию импорта данных."));
    }
}

// Sets the enabled state for the submenu and its entries, looking everything up afresh on each
// call. A name not listed here stays disabled.
void fiaLabelUpdate(TfmFreeDoc *w, TFreeDocAction *a)
{
    const QString name = a->Name();
    const QList<TRVItem> items = w->Editor()->Items();
    const QList<int> labels = fiaLabels(items);
    const int current = fiaCurrentItem(w, items);
    const bool notControl = !w->Editing()->CurrentItemIsControl();
    bool enabled = false;
    if (name == u"actLabe" || name == u"actLabelDeleteAll") {
        enabled = w->HasLabels() > 0 && notControl;
    } else if (name == u"actLabelGotoPrev") {
        // Previous and next work only with the caret on a label, and only if another label lies on
        // that side: with labels 2, 5, 9 and the caret on 2, previous is off and next is on.
        enabled = fiaOnLabel(w) && !labels.isEmpty() && labels.first() < current;
    } else if (name == u"actLabelGotoNext") {
        enabled = fiaOnLabel(w) && !labels.isEmpty() && labels.last() > current;
    } else if (name == u"actLabelDelete" || name == u"actLabelSelect") {
        enabled = fiaOnLabel(w);
    } else if (name == u"actLabeGotoCurrent") {
        // The opposite case to the entries above: the caret must be off a label, with at least one
        // label before it. A current item of -1 fails the last test.
        enabled = w->HasLabels() > 0 && notControl && !w->Editing()->CurrentItemIsLabel() &&
                  !labels.isEmpty() && labels.first() < current;
    } else if (name == u"actLabeListSort") {
        enabled = w->HasLabels() > 0 && notControl && !labels.isEmpty();
    }
    a->setEnabled(enabled);
}

// Adds the import and label actions to the main list. The lambdas keep the window as a plain
// pointer, so the actions must not be run after it is gone.
void fiaInstall(TfmFreeDoc *w, TFreeDocActions *actions)
{
    TFreeDocActionList *main = actions->MainActions();
    // Imports are off in a read-only document, and also when the new converters are chosen but
    // there is no document object; the actions do not switch to the old route in that case.
    const auto update = [w](TFreeDocAction *a) {
        a->setEnabled(!w->IsReadOnly() && a->Tag() >= 1 && a->Tag() <= 3 &&
                      !(w->Settings().NewConverter && !fiaHasController(w)));
    };
    // a failure of a script or a file is shown; the document stays as the import left it
    const auto execute = [w](TFreeDocAction *a) {
        try {
            fiaImportExecute(w, a);
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
    };
    struct TImport
    {
        const char *name;
        const char *caption;
        int tag;
    };
    for (const TImport &i : {TImport{"actServiceImportFromMSExcel", "Импорт из &Excel...", 1},
                             TImport{"actServiceImportFromMSWord", "Импорт из MS &Word...", 2},
                             TImport{"actServiceImportFromMSFiles", "Импорт группы &файлов...", 3}}) {
        TFreeDocAction *a = main->Add(QLatin1String(i.name), QStringLiteral("Сервис"),
                                      QString::fromUtf8(i.caption), QKeySequence(), update, execute, i.tag);
        a->SetParentName(QStringLiteral("actServiceImportFromMSOffice"));
    }
    TFreeDocAction *params = main->Add(
        QStringLiteral("actServiceImportParams"), QStringLiteral("Сервис"),
        QStringLiteral("Пара&метры импорта..."), QKeySequence(),
        [w](TFreeDocAction *a) { a->setEnabled(!w->IsReadOnly()); },
        [w](TFreeDocAction *) { w->EditImportParams(0, false); });
    params->SetParentName(QStringLiteral("actServiceImportFromMSOffice"));
    // The label submenu is expected to be in the list already; only its update handler is set, and
    // nothing happens if it is not found.
    if (TFreeDocAction *submenu = main->Find(QStringLiteral("actLabe")))
        submenu->Update = [w](TFreeDocAction *a) { fiaLabelUpdate(w, a); };
    struct TLabel
    {
        const char *name;
        const char *caption;
        int tag;
    };
    // Names must match the strings tested in fiaLabelExecute and fiaLabelUpdate, since the
    // handlers choose by name. Tag 1 marks "next" and "delete all", 0 the rest.
    for (const TLabel &l :
         {TLabel{"actLabeGotoCurrent", "&Текущая метка ", 0},
          TLabel{"actLabelGotoPrev", "&Предыдущая метка", 0},
          TLabel{"actLabelGotoNext", "&Следующая метка", 1}, TLabel{"actLabelDelete", "&Удалить метку", 0},
          TLabel{"actLabelDeleteAll", "Удалить &все метки", 1},
          TLabel{"actLabelSelect", "Выделить &данные метки", 0},
          TLabel{"actLabeListSort", "Порядок &расположения...", 0}}) {
        TFreeDocAction *a = main->Add(
            QLatin1String(l.name), QStringLiteral("Метки"), QString::fromUtf8(l.caption), QKeySequence(),
            [w](TFreeDocAction *x) { fiaLabelUpdate(w, x); },
            [w](TFreeDocAction *x) {
                try {
                    fiaLabelExecute(w, x->Name(), x->Tag());
                } catch (const EZRNError &e) {
                    ShowErrorMsg(e.message());
                }
            },
            l.tag);
        a->SetParentName(QStringLiteral("actLabe"));
    }
}

// Files dropped on the editor go to the imports; the editor's own handling of such a drop is off.
class TFiaDropFilter : public QObject
{
public:
    // The window is the QObject parent, so it owns the filter and deletes it.
    explicit TFiaDropFilter(TfmFreeDoc *window) : QObject(window), m_window(window) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Keeps only local files. A dragged web link or plain text gives an empty list, and the
        // event then goes on to the editor as usual.
        const auto files = [](const QMimeData *data) {
            QStringList list;
            if (data && data->hasUrls())
                for (const QUrl &url : data->urls())
                    if (url.isLocalFile())
                        list.append(url.toLocalFile());
            return list;
        };
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both cases. Both
            // must be accepted, or no drop would follow.
            auto *e = static_cast<QDragMoveEvent *>(event);
            if (files(e->mimeData()).isEmpty())
                return false;
            e->setDropAction(Qt::CopyAction);
            e->accept();
            return true;
        }
        case QEvent::Drop: {
            auto *e = static_cast<QDropEvent *>(event);
            const QStringList list = files(e->mimeData());
            if (list.isEmpty())
                return false;
            // Stays 0 if the import throws, so the drag source is told that nothing was taken. The
            // event is still accepted and consumed, which keeps the editor from handling the files
            // itself.
            int action = 0;
            try {
                action = m_window->rveRichViewEditDropFiles(list);
            } catch (const EZRNError &e) {
                ShowErrorMsg(e.message());
            }
            e->setDropAction(action ? Qt::CopyAction : Qt::IgnoreAction);
            e->accept();
            return true;
        }
        default:
            return QObject::eventFilter(watched, event);
        }
    }

private:
    TfmFreeDoc *m_window;
};

void fiaInstallAll(TfmFreeDoc *w, TFreeDocActions *actions)
{
    fiaInstall(w, actions);
    // the drop reaches the viewport, or the editor when the viewport takes no drops
    auto *filter = new TFiaDropFilter(w);
    w->Editor()->viewport()->installEventFilter(filter);
    w->Editor()->installEventFilter(filter);
}

// Exists for its initializer: the installer is registered during static initialization, before any
// code calls it by name.
const bool s_fiaRegistered = RegisterFreeDocActionFamily(600, &fiaInstallAll);

} // namespace
