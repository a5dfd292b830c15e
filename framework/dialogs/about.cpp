// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/dialogs/about.h"

#include "framework/controls/zrn_controls.h"
#include "framework/util/zrn_version.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QStyle>

#include <utility>

namespace {

// The maker's contact lines and links of this build.
const char *const kAboutContactLines[] = {"Служба поддержки: support@decldesk.example",
                                          "Сайт: https://decldesk.example"};
// Serves as both the shown text and the target of the site link, so the two cannot drift apart.
const char *const kAboutSite = "https://decldesk.example";
// The link target carries the mail scheme; the text shown for this link is written separately in
// the constructor, without the scheme.
const char *const kAboutMail = "mailto:support@decldesk.example";
// The adjacent literals join into one string, so every piece but the last ends with a space. The
// bytes are UTF-8 and go through QString::fromUtf8 before they are shown.
const char *const kAboutNotice =
    "Программа распространяется на условиях лицензии GNU GPL версии 3 или любой более поздней версии "
    "(GPL-3.0-or-later): её можно копировать, изменять и распространять на этих условиях. Программа "
    "предоставляется без каких-либо гарантий.";

// A function-local static is built on first use, so a lister can be installed from any point of
// the start-up. It returns a reference because SetAboutModuleLister replaces the very object that
// aboutModuleList calls.
TAboutModuleLister &aboutModuleLister()
{
    static TAboutModuleLister s_lister;
    return s_lister;
}

QString aboutModuleList()
{
    // Calling an empty std::function throws std::bad_function_call, so the lister is tested first.
    // No lister and a lister without lines end in the same fallback text, which keeps the label
    // from being blank.
    const QStringList lines = aboutModuleLister() ? aboutModuleLister()() : QStringList();
    return lines.isEmpty() ? QStringLiteral("нет сведений о модулях") : lines.join(u'\n');
}

QLabel *aboutLabel(QWidget *parent, const QString &name, const QString &text)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    // Without wrapping, the long licence notice would stretch the box to the width of its longest
    // line.
    label->setWordWrap(true);
    return label;
}

// Text and address are separate, so the mail link can show a plain address while its target has a
// scheme.
TZRNLabel *aboutLink(QWidget *parent, const QString &name, const QString &text, const QString &address)
{
    auto *link = new TZRNLabel(parent);
    link->setObjectName(name);
    link->setText(text);
    link->SetAddress(address);
    return link;
}

} // namespace

// Everything is read once, here: the version record, the legal texts and the module list. A box
// already open does not follow later changes; a new one asks again. The widgets are children of
// the dialog and are deleted with it.
TAboutBox1::TAboutBox1(QWidget *parent, const QString &programFile) : QDialog(parent)
{
    setObjectName(QStringLiteral("AboutBox1"));
    setWindowTitle(QStringLiteral("О программе"));
    QFont f(QStringLiteral("Tahoma"));
    f.setPointSize(8);
    setFont(f);

    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgProgram"));
    // An application without a window icon gets the style's computer icon, so the picture is not
    // left empty.
    const QIcon icon = QApplication::windowIcon().isNull() ? style()->standardIcon(QStyle::SP_ComputerIcon)
                                                           : QApplication::windowIcon();
    picture->setPixmap(icon.pixmap(48, 48));

    QLabel *product = aboutLabel(this, QStringLiteral("lblProduct"),
                                 GetProgramVersionString(QStringLiteral("ProductName")));
    // Starts from a copy of the label's own font and changes just weight and size, so the family
    // stays that of the dialog.
    QFont bold = product->font();
    bold.setBold(true);
    bold.setPointSize(10);
    product->setFont(bold);
    QLabel *version =
        aboutLabel(this, QStringLiteral("lblVersion"), VersionText(programFile, GetProgramRevision()));
    QLabel *system =
        aboutLabel(this, QStringLiteral("lblSystem"), QStringLiteral("Автоматизированная Система"));
    QLabel *contact = aboutLabel(this, QStringLiteral("lblContact"), ContactText());
    QLabel *rights = aboutLabel(this, QStringLiteral("lblRights"), GetProgramLegalNotice());
    QLabel *notice = aboutLabel(this, QStringLiteral("lblNotice"), QString::fromUtf8(kAboutNotice));
    QLabel *modules =
        aboutLabel(this, QStringLiteral("lblModules"), QStringLiteral("Сведения о подключенных модулях:"));
    QLabel *moduleList = aboutLabel(this, QStringLiteral("lblModuleList"), aboutModuleList());
    // Lets the user mark and copy the module list, for example into a support request.
    moduleList->setTextInteractionFlags(Qt::TextSelectableByMouse);
    TZRNLabel *site = aboutLink(this, QStringLiteral("lnkSite"), QString::fromUtf8(kAboutSite),
                                QString::fromUtf8(kAboutSite));
    TZRNLabel *mail = aboutLink(this, QStringLiteral("lnkMail"), QStringLiteral("support@decldesk.example"),
                                QString::fromUtf8(kAboutMail));

    auto *ok = new QPushButton(QStringLiteral("&OK"), this);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto *texts = new QVBoxLayout;
    // This list sets the order from top to bottom, not the order of creation: the system line
    // stands above the version, though it is made after it. The casts give the mixed label types
    // the one type that an initializer list needs.
    for (QWidget *w :
         {static_cast<QWidget *>(product), static_cast<QWidget *>(system), static_cast<QWidget *>(version),
          static_cast<QWidget *>(contact), static_cast<QWidget *>(site), static_cast<QWidget *>(mail),
          static_cast<QWidget *>(rights), static_cast<QWidget *>(notice), static_cast<QWidget *>(modules),
          static_cast<QWidget *>(moduleList)})
        texts->addWidget(w);
    auto *top = new QHBoxLayout;
    // Stretch 0 keeps the picture at its own width, and stretch 1 gives the texts all extra width.
    top->addWidget(picture, 0, Qt::AlignTop);
    top->addLayout(texts, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    auto *root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addLayout(buttons);
    setMinimumWidth(420);
}

QString TAboutBox1::VersionText(const QString &programFile, const QString &revision)
{
    // Stands unless a version record can be read from the file; the revision is printed in either
    // case.
    QString version = QStringLiteral("N/A");
    TVersionRecord record;
    const QString file = programFile.isEmpty() ? QCoreApplication::applicationFilePath() : programFile;
    if (GetFileVersionRecord(file, record))
        version = FormatVersion(record);
    return QStringLiteral("Версия: %1  Ревизия: %2").arg(version, revision);
}

QString TAboutBox1::ContactText()
{
    QStringList lines{QStringLiteral("Программные продукты для работы с таможней.")};
    for (const char *line : kAboutContactLines)
        lines.append(QString::fromUtf8(line));
    return lines.join(QStringLiteral("\r\n"));
}

TAboutModuleLister SetAboutModuleLister(TAboutModuleLister lister)
{
    // The old lister is handed back, so a caller can put it back later or drop it.
    return std::exchange(aboutModuleLister(), std::move(lister));
}
