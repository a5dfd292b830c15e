// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/cefpdf.h"

#include "browser/cefstart.h"
#include "framework/core/hostserver.h"
#include "framework/jobs/zrn_log.h"
#include "platform/modulekit/zrn_tlb.h"

#include <QtCore/QFile>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Prints web pages to PDF without a window and keeps the page settings that go with such exports.
// This table of sizes in millimetres feeds both the size lookup and the list in the settings
// dialog, so a name here is also the text stored in the configuration. The conversion is separate
// from the settings and does not read them: a TOSRChrome starts loading in its constructor, and
// PrintToPdf then waits for the load, prints and waits again. The page reports its dialogs back to
// that object, which swallows them and keeps the last text.
constexpr std::array<TPageParam, 55> s_pdfPageParams{{
    {"A0", 841, 1189},
    {"A1", 594, 841},
    {"A2", 420, 594},
    {"A3", 297, 420},
    {"A4", 210, 297},
    {"A5", 148, 210},
    {"A6", 105, 148},
    {"A7", 74, 105},
    {"A8", 52, 74},
    {"A9", 37, 52},
    {"A10", 26, 37},
    {"B0", 1000, 1414},
    {"B1", 707, 1000},
    {"B2", 500, 707},
    {"B3", 353, 500},
    {"B4", 250, 353},
    {"B5", 176, 250},
    {"B6", 125, 176},
    {"B7", 88, 125},
    {"B8", 62, 88},
    {"B9", 44, 62},
    {"B10", 31, 44},
    {"C0", 917, 1297},
    {"C1", 648, 917},
    {"C2", 458, 648},
    {"C3", 324, 458},
    {"C4", 229, 324},
    {"C5", 162, 229},
    {"C6", 114, 162},
    {"C7", 81, 114},
    {"C8", 57, 81},
    {"C9", 40, 57},
    {"C10", 28, 40},
    {"Letter", 216, 279},
    {"Legal", 216, 356},
    {"Tabloid", 279, 432},
    {"Ledger", 432, 279},
    {"Junior Legal", 127, 203},
    {"Half Letter", 140, 216},
    {"Government Letter", 203, 267},
    {"Government Legal", 216, 330},
    {"ANSI A", 216, 279},
    {"ANSI B", 279, 432},
    {"ANSI C", 432, 559},
    {"ANSI D", 559, 864},
    {"ANSI E", 864, 1118},
    {"2R", 64, 89},
    {"3R", 89, 127},
    {"4R", 102, 152},
    {"5R", 127, 178},
    {"6R", 152, 203},
    {"8R", 203, 254},
    {"10R", 254, 305},
    {"11R", 279, 356},
    {"12R", 305, 381},
}};

// Text that is no whole number, or one too large for an int, counts as 0: " 1 " gives 1, while
// "1.5" and empty text give 0.
int PdfNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok ? value : 0;
}

} // namespace

const std::array<TPageParam, 55> &TPageParams()
{
    return s_pdfPageParams;
}

// The match is exact and case-sensitive: "A5" gives 148 × 210, but "a5" keeps the 210 × 297 set at
// the start.
void GetPageSize(const QString &name, double &widthMm, double &heightMm)
{
    widthMm = 210;
    heightMm = 297;
    for (const TPageParam &p : s_pdfPageParams)
        if (name == QLatin1String(p.name)) {
            widthMm = p.widthMm;
            heightMm = p.heightMm;
            return;
        }
}

// The size is never swapped for landscape. Format "A5" with orientation "1" gives 148 × 210 and
// landscape true, so the caller has to apply the rotation.
void GetPDFPageSettings(const QString &kind, double &widthMm, double &heightMm, bool silent, bool &openFile,
                        bool &landscape)
{
    widthMm = 210;
    heightMm = 297;
    openFile = false;
    landscape = false;
    const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
    if (!config)
        return;
    const QString section = QStringLiteral("Печать\\PDF\\") + kind;
    const QString format = config->ReadString(section, QStringLiteral("format"), QStringLiteral("A4"));
    const int orientation =
        PdfNumber(config->ReadString(section, QStringLiteral("orientation"), QStringLiteral("0")));
    const int open = PdfNumber(config->ReadString(section, QStringLiteral("openfile"), QStringLiteral("0")));
    GetPageSize(format, widthMm, heightMm);
    if (silent) {
        // The two numbers are read differently: any orientation but 0 means landscape, while only
        // exactly 1 opens the file. A stored "2" therefore gives landscape but no opening.
        landscape = orientation != 0;
        openFile = open == 1;
        return;
    }
    TfmPDFSetup dialog;
    const int index = dialog.cbFormats->findText(format, Qt::MatchExactly | Qt::MatchCaseSensitive);
    // A stored format that the list lacks selects the first entry, A0, and that choice is then
    // stored when the dialog closes.
    dialog.cbFormats->setCurrentIndex(index < 0 ? 0 : index);
    dialog.cbPortrait->setChecked(orientation == 0);
    dialog.cbOpenFile->setChecked(open == 1);
    dialog.exec();
    // whatever closed the dialog, what it shows is stored
    const QString chosen = dialog.cbFormats->currentText();
    config->WriteString(section, QStringLiteral("format"), chosen);
    // The box asks for portrait but the key stores the opposite sense, so a checked box is written
    // as "0".
    config->WriteString(section, QStringLiteral("orientation"),
                        dialog.cbPortrait->isChecked() ? QStringLiteral("0") : QStringLiteral("1"));
    config->WriteString(section, QStringLiteral("openfile"),
                        dialog.cbOpenFile->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    // The outputs still hold the values from before the dialog, so they are set again from what it
    // shows.
    GetPageSize(chosen, widthMm, heightMm);
    landscape = !dialog.cbPortrait->isChecked();
    openFile = dialog.cbOpenFile->isChecked();
}

TfmPDFSetup::TfmPDFSetup(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmPDFSetup"));
    setWindowTitle(QStringLiteral("Настройка параметров страницы PDF"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    // The dialog takes the size its layout asks for and the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    Label1 = new QLabel(QStringLiteral("Формат страницы"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    cbFormats = new QComboBox(this);
    cbFormats->setObjectName(QStringLiteral("cbFormats"));
    for (const TPageParam &p : s_pdfPageParams)
        cbFormats->addItem(QString::fromLatin1(p.name));
    cbPortrait = new QCheckBox(QStringLiteral("Портретная ориентация"), this);
    cbPortrait->setObjectName(QStringLiteral("cbPortrait"));
    cbOpenFile = new QCheckBox(QStringLiteral("Открывать файл после экспорта"), this);
    cbOpenFile->setObjectName(QStringLiteral("cbOpenFile"));
    Button1 = new QPushButton(QStringLiteral("OK"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    // The result code only closes the dialog; GetPDFPageSettings does not look at it.
    connect(Button1, &QPushButton::clicked, this, [this] { done(1); });
    // The casts give the list one element type, since the widgets are of different classes. The
    // list's order is the order from top to bottom.
    for (QWidget *w : {static_cast<QWidget *>(Label1), static_cast<QWidget *>(cbFormats),
                       static_cast<QWidget *>(cbPortrait), static_cast<QWidget *>(cbOpenFile),
                       static_cast<QWidget *>(Button1)})
        layout->addWidget(w);
}

// --- the conversion --------------------------------------------------------------------------------

TOSRChrome::TOSRChrome(const QString &url) : m_url(QString(url).replace(u'\\', u'/'))
{
    BrowserLog(QStringLiteral("CEF"), 2, m_url);
    LogInfo(QStringLiteral("CEF: %1").arg(m_url), 2);
    QWebEngineProfile *profile = BrowserProfile();
    // Without a profile no page is made, and PrintToPdf later answers false because of that.
    if (!profile)
        return;
    m_page = new TCEFPage(profile, this, this);
    connect(m_page, &QWebEnginePage::pdfPrintingFinished, this,
            [this](const QString &, bool) { m_printed = true; });
    // StartLoad marks the page as loading at once, so the wait in PrintToPdf cannot take a load
    // that has not begun for a finished one.
    m_page->StartLoad(QUrl(m_url));
}

TOSRChrome::~TOSRChrome()
{
    // The page calls back into this object as its client. Left to the QObject destructor, it would
    // outlive the client part, which is destroyed earlier.
    delete m_page.data();
}

// Answering true keeps the alert from being shown. One raised during printing also ends the print
// wait; one raised during the load only leaves its text.
bool TOSRChrome::PageAlert(const QUrl &, const QString &message)
{
    m_dialogText = message;
    if (m_printing)
        m_dialogDuringPrint = true;
    return true;
}

// Confirms and prompts are treated as alerts, and the result text is left untouched.
bool TOSRChrome::PageDialog(const QUrl &origin, int, const QString &message, const QString &, QString *)
{
    return PageAlert(origin, message);
}

// May block for two full wait times, one for the load and one for the print. Dialog texts from
// before the call are forgotten.
bool TOSRChrome::PrintToPdf(const QString &pdfFile)
{
    m_dialogText.clear();
    if (!m_page) {
        LogError(QStringLiteral("CEF: no browser for %1").arg(m_url), 1);
        return false;
    }
    // The failure flag is read only once loading has ended, as a timeout already decides the
    // condition.
    if (!WaitUntil([this] { return !m_page->Loading(); }, BrowserWaitMilliseconds()) ||
        m_page->LoadFailed()) {
        LogError(QStringLiteral("CEF: %1 did not load").arg(m_url), 1);
        return false;
    }
    // Success is judged by the file's existence, so a file from an earlier run would pass for a
    // new print.
    if (QFile::exists(pdfFile))
        QFile::remove(pdfFile);
    // All flags are set before the print starts, because an earlier print on the same object may
    // have left them raised.
    m_printed = false;
    m_dialogDuringPrint = false;
    m_printing = true;
    m_page->printToPdf(pdfFile);
    const bool ended =
        WaitUntil([this] { return m_printed || m_dialogDuringPrint; }, BrowserWaitMilliseconds());
    m_printing = false;
    // a print that did not end in time may have left half a file: no answer of success
    if (!ended) {
        LogError(QStringLiteral("CEF: %1 was not printed in time").arg(m_url), 1);
        return false;
    }
    // The finish signal's own success flag is not used. This line is also reached when a dialog
    // ended the wait.
    return QFile::exists(pdfFile);
}

// The page lives only for this call. The waits run the event loop, so other handlers can run
// before it returns.
bool HtmlToPdf(const QString &url, const QString &pdfFile)
{
    TOSRChrome chrome(url);
    return chrome.PrintToPdf(pdfFile);
}
