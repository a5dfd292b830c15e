// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/dialogservice.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>

#include <utility>

namespace {

// The one slot for the installed handler, shared by SetFileDialogHandler and RunFileDialog; empty
// means the program's own dialog.
TFileDialogHandler &fileDialogHandler()
{
    static TFileDialogHandler handler;
    return handler;
}

bool showFileDialogWidget(TFileDialogRequest &request)
{
    // Widgets need a QApplication and its main thread. The cast also fails when there is no
    // application object at all, so the thread test after it never dereferences null. The caller
    // sees the same false as for a cancelled dialog; just the log line tells them apart.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()) ||
        QThread::currentThread() != QCoreApplication::instance()->thread()) {
        qWarning().noquote() << "file dialog not shown:" << request.title;
        return false;
    }
    QWidget *parent = request.parent ? request.parent : QApplication::activeWindow();
    QFileDialog dialog(parent, request.title, request.initialFolder);
    dialog.setObjectName(QStringLiteral("FileDialog"));
    // several files: the program's own dialog, which keeps the order in which they were picked
    dialog.setOption(QFileDialog::DontUseNativeDialog, request.multiSelect);
    switch (request.kind) {
    case TFileDialogKind::Open:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        break;
    case TFileDialogKind::Save:
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        break;
    case TFileDialogKind::Folder:
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Выбор папки"));
        break;
    }
    if (request.kind != TFileDialogKind::Folder) {
        if (!request.nameFilters.isEmpty())
            dialog.setNameFilters(request.nameFilters);
        QString suffix = request.defaultExtension;
        // Drops leading dots, so "txt" and ".txt" give the same suffix.
        while (suffix.startsWith(u'.'))
            suffix.remove(0, 1);
        dialog.setDefaultSuffix(suffix);
        // a save dialog takes the extension of the file type chosen in it
        if (request.kind == TFileDialogKind::Save)
            QObject::connect(
                &dialog, &QFileDialog::filterSelected, &dialog, [&dialog](const QString &filter) {
                    // Takes the first mask between the parentheses: "Text (*.txt *.csv)" gives
                    // "*.txt", and the suffix becomes "txt".
                    const QString mask = filter.section(u'(', 1).section(u')', 0, 0).section(u' ', 0, 0);
                    // Accepts only masks whose single star is the leading one. "*" or "*.tx*"
                    // names no definite extension, so the suffix set before stays.
                    if (mask.startsWith(QLatin1String("*.")) && mask.lastIndexOf(u'*') == 0)
                        dialog.setDefaultSuffix(mask.mid(2));
                });
        if (!request.fileName.isEmpty())
            dialog.selectFile(request.fileName);
    }
    if (dialog.exec() != QDialog::Accepted)
        return false;
    request.selected = dialog.selectedFiles();
    // indexOf answers -1 for a filter that is not in the list, which becomes 0, "not known"; the
    // second filter gives 2.
    request.filterIndex = int(request.nameFilters.indexOf(dialog.selectedNameFilter())) + 1;
    return !request.selected.isEmpty();
}

} // namespace

TFileDialogHandler SetFileDialogHandler(TFileDialogHandler handler)
{
    return std::exchange(fileDialogHandler(), std::move(handler));
}

bool RunFileDialog(TFileDialogRequest &request)
{
    // Clears the answer of an earlier run, so a reused request does not show old files after a
    // cancel, whichever way the picker is shown.
    request.selected.clear();
    if (const TFileDialogHandler &handler = fileDialogHandler())
        return handler(request);
    return showFileDialogWidget(request);
}

QStringList FileFilterToNameFilters(const QString &filter)
{
    // Removes a mask list already written at the end of the description; otherwise the masks would
    // appear twice.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = filter.split(u'|');
    QStringList result;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList masks;
        for (QString mask : parts[i + 1].split(u';', Qt::SkipEmptyParts)) {
            mask = mask.trimmed();
            if (mask == u"*.*")
                mask = QStringLiteral("*");
            if (!mask.isEmpty())
                masks.append(mask);
        }
        if (masks.isEmpty())
            masks.append(QStringLiteral("*"));
        QString description = parts[i];
        description.remove(trailingPatterns);
        // With no description the mask text stands in for it: "|*.txt" gives "*.txt (*.txt)".
        if (description.isEmpty())
            description = parts[i + 1].trimmed();
        result.append(QStringLiteral("%1 (%2)").arg(description, masks.join(u' ')));
    }
    return result;
}
