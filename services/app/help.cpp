// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/app/help.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QUrl>
#include <QtGui/QKeySequence>
#include <QtGui/QShortcut>
#include <QtWidgets/QTextBrowser>

namespace {

// Maps a help file name to an HTML page and shows that page in one shared browser window. This
// pointer is the only state: ShowHelpPage creates the window when it is null and otherwise loads
// the new page into the existing one. It becomes null by itself when the window is destroyed, be
// it by closing, with its owner or through CloseHelpBrowser.
QPointer<QTextBrowser> s_helpBrowser;

} // namespace

QString ResolveHelpPage(const QString &helpFile, const QString &programDir)
{
    QString file = helpFile.isEmpty() ? QStringLiteral("decl.chm") : helpFile;
    // "file.chm::/topic.htm" is cut to "file.chm" and ends as "help/file.html" under `programDir`.
    const qsizetype topic = file.indexOf(QStringLiteral("::"));
    if (topic >= 0)
        file = file.left(topic);
    // Must come before the folder test and QFileInfo, which outside Windows take a backslash for
    // an ordinary character.
    file.replace(u'\\', u'/');
    QFileInfo info(file);
    if (!file.contains(u'/'))
        info = QFileInfo(QDir(programDir).filePath(QStringLiteral("help/") + file));
    // Only the last extension is dropped: "a.b.chm" becomes "a.b.html".
    return info.path() + u'/' + info.completeBaseName() + QStringLiteral(".html");
}

bool ShowHelpPage(const QString &page, int context, QWidget *owner)
{
    if (!QFileInfo::exists(page))
        return false;
    if (!s_helpBrowser) {
        s_helpBrowser = new QTextBrowser(owner ? owner->window() : nullptr);
        s_helpBrowser->setObjectName(QStringLiteral("HelpBrowser"));
        // Without this flag a browser with a parent would be embedded in the owner's window.
        s_helpBrowser->setWindowFlag(Qt::Window);
        s_helpBrowser->setAttribute(Qt::WA_DeleteOnClose);
        s_helpBrowser->setWindowTitle(QStringLiteral("Справка"));
        s_helpBrowser->resize(640, 480);
        s_helpBrowser->setOpenExternalLinks(false);
        // a window of its own, closed with Esc as the program's dialogs are
        auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), s_helpBrowser);
        escape->setContext(Qt::WindowShortcut);
        QObject::connect(escape, &QShortcut::activated, s_helpBrowser.data(), &QWidget::close);
    }
    QUrl url = QUrl::fromLocalFile(page);
    url.setFragment(QString::number(context));
    s_helpBrowser->setSource(url);
    s_helpBrowser->show();
    s_helpBrowser->raise();
    return true;
}

QTextBrowser *HelpBrowser()
{
    return s_helpBrowser.data();
}

void CloseHelpBrowser()
{
    delete s_helpBrowser.data();
}
