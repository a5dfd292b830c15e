// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnreport/formrep.h"

#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "report/designer/zrndesigner.h"
#include "report/engine/frxengine.h"
#include "report/engine/frxexpr.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxprinter.h"
#include "report/engine/frxpreview.h"
#include "report/engine/frxrender.h"
#include "report/engine/frxtemplate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QPointer>
#include <QtCore/QRegularExpression>
#include <QtCore/QSaveFile>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QRadioButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <algorithm>

namespace {

// Shows a script's report in a modal preview window, where it can be printed, saved to a file or
// redesigned. A request enters at PreviewReportRequest, which keeps one window for all requests
// and calls Run; Run loads the template, prepares its pages and blocks until the window closes.
// Functions used in the template are answered by the request object through a hook. Preview,
// printing and saving work from the prepared pages, while the designer works on the template, so
// pages are prepared again after each design session.
QPointer<TFormRep> s_formRep;
// A QPointer like s_formRep: either one reads null once its widget is destroyed, so a later
// request makes a new window instead of using a dead one.
QPointer<QWidget> s_appWindow;
bool s_started = false;

const QString s_failurePrefix = QStringLiteral("Ошибка формы для печати ");

// The page's memo lines top to bottom, left to right.
QList<const TfrxPreparedObject *> FormRepTextObjects(const TfrxPreparedPage &page)
{
    // The pointers lead into page.objects, so the list is usable only while the page lives
    // unchanged.
    QList<const TfrxPreparedObject *> objects;
    for (const TfrxPreparedObject &o : page.objects)
        if (o.kind == TfrxPreparedObject::Memo || o.kind == TfrxPreparedObject::Rich)
            objects << &o;
    // qFuzzyCompare is a relative test and fails for values close to 0; the + 1 on both sides
    // keeps it usable at the top of the page. Memos with equal tops form one line: tops 10 and 10
    // with lefts 50 and 5 put the second one first.
    std::stable_sort(objects.begin(), objects.end(), [](const auto *a, const auto *b) {
        if (!qFuzzyCompare(a->rect.top() + 1, b->rect.top() + 1))
            return a->rect.top() < b->rect.top();
        return a->rect.left() < b->rect.left();
    });
    return objects;
}

QString FormRepObjectText(const TfrxPreparedObject &o)
{
    // Lines win over the plain text when there are any, so the exports break where the prepared
    // memo does.
    return o.lines.isEmpty() ? o.text : o.lines.join(u'\n');
}

QByteArray FormRepRtfEscape(const QString &text)
{
    QByteArray out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        if (c == u'\\' || c == u'{' || c == u'}')
            out += '\\' + QByteArray(1, char(u));
        else if (c == u'\n')
            out += "\\line ";
        else if (u < 0x80)
            out += char(u);
        else
            out += "\\u" + QByteArray::number(qint16(u)) + '?';
    }
    return out;
}

// A caption as a file name: no folder parts, no characters a name cannot hold.
QString FormRepCleanName(const QString &caption)
{
    QString name = caption;
    name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|\\x00-\\x1f]")), QStringLiteral("_"));
    name = name.trimmed();
    // Dots go after the trim, since a leading space would otherwise shield them: " ..a:b" becomes
    // ".._a_b" without the dots' removal of "a", then "a_b". A caption of dots alone ends empty,
    // which DeveloperReportFile takes as no file.
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    return name.left(120);
}

} // namespace

// ---- TfrxPrintDialog ----

TfrxPrintDialog::TfrxPrintDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frPrintForm"));
    setWindowTitle(QStringLiteral("Печать"));
    auto *form = new QFormLayout(this);
    m_copies = new QSpinBox(this);
    m_copies->setObjectName(QStringLiteral("edCopies"));
    m_copies->setRange(1, 999);
    form->addRow(QStringLiteral("Копий:"), m_copies);
    m_all = new QRadioButton(QStringLiteral("Все"), this);
    m_all->setObjectName(QStringLiteral("rbAll"));
    // Both radio buttons have the dialog as parent, which is what makes Qt treat them as one
    // exclusive pair.
    m_range = new QRadioButton(QStringLiteral("Страницы:"), this);
    m_range->setObjectName(QStringLiteral("rbRange"));
    m_pages = new QLineEdit(this);
    m_pages->setObjectName(QStringLiteral("edPages"));
    form->addRow(m_all);
    auto *range = new QHBoxLayout;
    range->addWidget(m_range);
    range->addWidget(m_pages);
    form->addRow(range);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // textEdited fires for the user's typing but not for clear(), so Reset can empty the field
    // without switching the choice back to the range.
    connect(m_pages, &QLineEdit::textEdited, this, [this] { m_range->setChecked(true); });
}

// Run calls this for each report, so page choices from the previous one do not carry over. Zero or
// negative copies become 1, and the spin box's range cuts anything above 999.
void TfrxPrintDialog::Reset(int copies)
{
    m_copies->setValue(copies > 0 ? copies : 1);
    m_all->setChecked(true);
    m_pages->clear();
}

int TfrxPrintDialog::Copies() const
{
    return m_copies->value();
}

bool TfrxPrintDialog::AllPages() const
{
    return m_all->isChecked();
}

QString TfrxPrintDialog::PageRange() const
{
    return m_pages->text();
}

// Page numbers are 1-based, kept in the order typed and without duplicates: with 5 pages "3, 1-2,
// 2" gives 3, 1, 2, and "4-20" gives 4, 5. A range typed backwards, such as "4-2", adds nothing.
QList<int> TfrxPrintDialog::Pages(int count) const
{
    QList<int> pages;
    if (AllPages()) {
        for (int i = 1; i <= count; ++i)
            pages << i;
        return pages;
    }
    for (const QString &part : PageRange().split(u',', Qt::SkipEmptyParts)) {
        const QStringList ends = part.trimmed().split(u'-');
        bool okFrom = false;
        bool okTo = false;
        const int from = ends.value(0).trimmed().toInt(&okFrom);
        const int to = ends.size() > 1 ? ends.value(1).trimmed().toInt(&okTo) : from;
        // Parts that are not numbers are passed over and the rest still counts: "5-" fails on its
        // empty end and "-3" on its empty start.
        if (!okFrom || (ends.size() > 1 && !okTo))
            continue;
        for (int p = qMax(1, from); p <= qMin(count, to); ++p)
            if (!pages.contains(p))
                pages << p;
    }
    return pages;
}

// ---- TFormRep ----

TFormRep::TFormRep(QWidget *parent) : QDialog(parent), m_report(std::make_unique<TfrxReport>())
{
    // PreviewReportRequest also puts this name into its error message.
    setObjectName(QStringLiteral("FormRep"));
    setMinimumWidth(530);
    build();
    m_printDialog = new TfrxPrintDialog(this);
}

TFormRep::~TFormRep() = default;

QAction *TFormRep::addAction(const char *name, const QString &caption, const QString &shortcut)
{
    auto *action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    if (!shortcut.isEmpty())
        action->setShortcut(QKeySequence(shortcut));
    // Attaching the action to the window is what makes its shortcut work there. The qualified call
    // is needed because this class's own addAction hides the base one.
    QWidget::addAction(action);
    return action;
}

QToolButton *TFormRep::addButton(const char *name, const QString &caption, const QString &hint, int tag)
{
    auto *button = new QToolButton(this);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setText(caption);
    button->setToolTip(hint);
    button->setProperty("tag", tag);
    return button;
}

void TFormRep::build()
{
    auto *layout = new QVBoxLayout(this);
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    auto *bar = new QHBoxLayout(panel);
    bar->setContentsMargins(2, 2, 2, 2);
    struct TNav
    {
        const char *name;
        const char *hint;
        int tag;
    };
    for (const TNav &n :
         {TNav{"frSpeedButton2", "Увеличить до 100%", 5}, TNav{"frSpeedButton1", "Страница целиком", 6},
          TNav{"frSpeedButton3", "Размер по ширине страницы", 7},
          TNav{"frSpeedButton4", "Первая страница", 1}, TNav{"frSpeedButton5", "Предыдущая страница", 2},
          TNav{"frSpeedButton6", "Следующая страница", 3}, TNav{"frSpeedButton7", "Последняя страница", 4}}) {
        QToolButton *b = addButton(n.name, QString::fromUtf8(n.hint), QString::fromUtf8(n.hint), n.tag);
        // Tags 5 to 7 choose a zoom that stays in force, so these buttons are checkable and
        // exclude one another, with 5 checked at first. Tags 1 to 4 move to a page once and keep
        // no state.
        if (n.tag >= 5) {
            b->setCheckable(true);
            b->setAutoExclusive(true);
            b->setChecked(n.tag == 5);
        }
        // The tag is captured by value, since n is gone when the button is clicked.
        connect(b, &QToolButton::clicked, this, [this, tag = n.tag] { NavigateClick(tag); });
        bar->addWidget(b);
    }
    QToolButton *print = addButton("frSpeedButton10", QStringLiteral("Печать"), QStringLiteral("Печать"), 0);
    QToolButton *printDialog =
        addButton("frSpeedButton12", QStringLiteral("Печать"), QStringLiteral("Печать"), 0);
    QToolButton *design = addButton("frSpeedButton8", QStringLiteral("Редактор  "),
                                    QStringLiteral("Редактирование бланка отчета"), 0);
    m_saveAsButton = addButton("btnSaveAs", QStringLiteral("Сохранить как..."), QString(), 0);
    QToolButton *cancel =
        addButton("frSpeedButton11", QStringLiteral("Прервать "), QStringLiteral("Прервать печать (Esc)"), 0);
    QToolButton *next = addButton("frSpeedButton9", QStringLiteral("Продолжить "),
                                  QStringLiteral("Продолжить печать (Enter)"), 0);
    for (QToolButton *b : {print, printDialog, design, m_saveAsButton})
        bar->addWidget(b);
    bar->addStretch();
    bar->addWidget(cancel);
    bar->addWidget(next);
    layout->addWidget(panel);
    m_preview = new TfrxPreviewWindow(this);
    m_preview->setObjectName(QStringLiteral("Preview"));
    layout->addWidget(m_preview, 1);

    QAction *change = addAction("ActChageReport", QStringLiteral("Редактор"), QString());
    QAction *exit = addAction("ActExit", QStringLiteral("Завершить"), QStringLiteral("Esc"));
    addAction("ActCancel", QStringLiteral("Прервать"), QString());
    QAction *printAction = addAction("ActPrint", QStringLiteral("Печать"), QStringLiteral("Ctrl+P"));
    m_continue = addAction("ActContinue", QStringLiteral("Продолжить"), QStringLiteral("Return"));
    // Wraps a command so that its errors are shown to the user. An exception must not leave a
    // slot, because Qt's event loop does not support exceptions passing through it.
    const auto guarded = [this](void (TFormRep::*command)()) {
        return [this, command] { RunShowingErrors([this, command] { (this->*command)(); }); };
    };
    connect(change, &QAction::triggered, this, guarded(&TFormRep::DesignClick));
    // The button triggers the action instead of calling the command, so both take the same guarded
    // path.
    connect(design, &QToolButton::clicked, change, &QAction::trigger);
    connect(printAction, &QAction::triggered, this, guarded(&TFormRep::PrintClick));
    connect(print, &QToolButton::clicked, printAction, &QAction::trigger);
    connect(printDialog, &QToolButton::clicked, this, guarded(&TFormRep::PrintDialogClick));
    connect(exit, &QAction::triggered, this, &QDialog::reject);
    connect(cancel, &QToolButton::clicked, exit, &QAction::trigger);
    connect(m_continue, &QAction::triggered, this, &QDialog::accept);
    connect(next, &QToolButton::clicked, m_continue, &QAction::trigger);

    m_saveAs = new QMenu(this);
    m_saveAs->setObjectName(QStringLiteral("SaveAsMenu"));
    struct TItem
    {
        const char *name;
        const char *caption;
        int tag;
        bool visible;
    };
    for (const TItem &i : {TItem{"mPDF", "PDF файл", 8, false}, TItem{"N1", "Текстовый файл", 0, true},
                           TItem{"RTF1", "RTF файл", 1, true}, TItem{"HTML1", "HTML файл", 2, true},
                           TItem{"mExcel", "Excel файл", 3, false}}) {
        QAction *a = m_saveAs->addAction(QString::fromUtf8(i.caption));
        a->setObjectName(QLatin1String(i.name));
        a->setVisible(i.visible);
        connect(a, &QAction::triggered, this, [this, tag = i.tag] {
            QString filter = QStringLiteral("Текстовые файлы (*.txt)|*.txt");
            if (tag == 1)
                filter = QStringLiteral("RTF файлы (*.rtf)|*.rtf");
            else if (tag == 2)
                filter = QStringLiteral("HTML файлы (*.html)|*.html");
            else if (tag == 8)
                filter = QStringLiteral("PDF файлы (*.pdf)|*.pdf");
            QString fileName;
            if (SelectFileDlg(fileName, filter + QStringLiteral("|Все файлы (*.*)|*.*"), QString(),
                              QStringLiteral("Сохранить как"), QString(), true))
                RunShowingErrors([&] { SaveAsClick(tag, fileName); });
        });
    }
    connect(m_saveAsButton, &QToolButton::clicked, this,
            [this] { m_saveAs->popup(m_saveAsButton->mapToGlobal(QPoint(0, m_saveAsButton->height()))); });
}

const TfrxPreparedPages &TFormRep::Pages() const
{
    // The reference belongs to m_report, which Run replaces, so it must not be held from one run
    // to the next. The constructor's empty report makes the call valid before the first Run.
    return m_report->PreparedPages();
}

void TFormRep::Run(const TPyObject &request, const QString &fileName, const QString &caption, int copies)
{
    // Set ahead of prepare, which names the preview document by the window title; the PDF and HTML
    // exports and the developer's copy use the title too.
    setWindowTitle(caption);
    m_request = request;
    m_copies = copies > 0 ? copies : 1;
    m_fileName = fileName;
    m_saved = false;
    m_continue->setEnabled(true);
    // The third entry of the command line, program name included; value() gives an empty string
    // when there are fewer, which leaves the mode off.
    m_developer = QCoreApplication::arguments().value(2) == u"FR";
    m_printDialog->Reset(copies);
    // A fresh report, so nothing of the previous template remains. When fileName is not an
    // existing file it stays empty and the preview opens without pages.
    m_report = std::make_unique<TfrxReport>();
    if (QFileInfo(fileName).isFile()) {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly))
            throw EZRNError(QStringLiteral("Не удалось открыть файл %1").arg(fileName));
        if (!IsXmlTemplate(&file))
            throw EZRNError(
                QStringLiteral("Отчет %1 записан в формате FastReport 2 (.frf), которого программа не "
                               "читает: сохраните его в формате шаблонов программы.")
                    .arg(fileName));
        LoadReportFromXml(*m_report, file.readAll(), fileName);
    }
    prepare();
    setWindowState(windowState() | Qt::WindowMaximized);
    // Blocks until the window closes. Continuing and printing accept the dialog, Esc and the
    // cancel button reject it; the outcome is not returned here but stays in the dialog's
    // result().
    exec();
}

void TFormRep::prepare()
{
    TfrxPrepareHooks hooks;
    hooks.userFunction = [this](const QString &name, const QVariantList &args, TfrxExprContext &context,
                                QVariant &value) {
        // False tells the engine that the function was not handled here.
        if (m_request.isNull())
            return false;
        QVariantList params;
        // The script's user_function gets the name and exactly three texts: missing arguments are
        // passed as empty strings, further ones are dropped.
        for (int i = 0; i < 3; ++i) {
            QString text = i < args.size() ? FrxValueToString(args.at(i)) : QString();
            // a parameter naming a report expression passes the expression's value
            if (const qsizetype open = text.indexOf(u'['); open >= 0) {
                const qsizetype close = text.indexOf(u']', open + 1);
                // The expression's value replaces the whole parameter, not just the bracketed
                // part: "Sum: [x+1]" has brackets at 5 and 9, so mid(6, 3) takes "x+1" and "Sum: "
                // is lost. Without a closing bracket the length is -1, which takes all that
                // follows the opening one.
                const QString expression = text.mid(open + 1, close < 0 ? -1 : close - open - 1);
                text = FrxValueToString(TfrxExpression::Parse(expression)->Evaluate(context));
            }
            params << text;
        }
        const QVariant answer =
            m_request.callMethod(QStringLiteral("user_function"), QVariantList{name} + params).toVariant();
        // Only a string is accepted; a number or None from the script stops the preparation with
        // this error.
        if (answer.metaType().id() != QMetaType::QString)
            throw EZRNError(QStringLiteral("Функция %1 ответила не текстом").arg(name));
        // the answer is the function's string value, never a piece of an expression
        value = answer;
        return true;
    };
    // Cleared here because a report without pages skips PrepareReport and would otherwise keep the
    // pages of an earlier preparation.
    m_report->PreparedPages().Clear();
    if (m_report->PageCount() > 0)
        PrepareReport(*m_report, hooks);
    m_preview->ClearDocuments();
    // The preview gets its own copy of the pages, so it has to be refilled after each preparation
    // to show the new result.
    m_preview->AddDocument(windowTitle(), std::make_shared<TfrxPreparedPages>(m_report->PreparedPages()));
}

// The tags come from the button table in build: 1 to 4 change the page, 5 to 7 the zoom, and any
// other value does nothing.
void TFormRep::NavigateClick(int tag)
{
    switch (tag) {
    case 1:
        m_preview->FirstPage();
        break;
    case 2:
        m_preview->PriorPage();
        break;
    case 3:
        m_preview->NextPage();
        break;
    case 4:
        m_preview->LastPage();
        break;
    case 5:
        m_preview->SetZoom(1);
        break;
    case 6:
        m_preview->FitPage();
        break;
    case 7:
        m_preview->FitWidth();
        break;
    default:
        break;
    }
}

void TFormRep::printPages(const QList<int> &pages, int copies)
{
    TfrxPreparedPages chosen;
    for (int p : pages)
        if (p >= 1 && p <= Pages().Count()) {
            const TfrxPreparedPage &page = Pages().Page(p - 1);
            // AddPage returns the new page by reference; the assignment then brings over the rest
            // of the source page, its objects included. Page numbers here start at 1 while Page()
            // counts from 0.
            chosen.AddPage(page.width, page.height, page.orientation) = page;
        }
    // A choice that matches no page sends nothing to the printer.
    if (chosen.IsEmpty())
        return;
    TfrxPrintOptions options;
    options.copies = qMax(1, copies);
    FrxPrinterLibrary().print(chosen, QString(), {}, options);
}

// Takes its settings from the print dialog even when that was not opened: after Reset these are
// all pages and the request's number of copies. Closes the window as accepted afterwards.
void TFormRep::PrintClick()
{
    printPages(m_printDialog->Pages(Pages().Count()), m_printDialog->Copies());
    accept();
}

void TFormRep::PrintDialogClick()
{
    if (m_printDialog->exec() != QDialog::Accepted)
        return;
    PrintClick();
}

void TFormRep::SaveAsClick(int tag, const QString &fileName)
{
    // QSaveFile writes to a temporary file and replaces the target at commit, so a failure before
    // that leaves an existing file as it was.
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        throw EZRNError(QStringLiteral("Не удалось записать файл %1").arg(fileName));
    if (tag == 8) {
        // The PDF exporter writes to the file name itself. The temporary file is dropped first, so
        // here the open has served only to report a target that cannot be written.
        file.cancelWriting();
        ExportFrxToPdf(Pages(), fileName, windowTitle());
        return;
    }
    if (tag == 1)
        file.write(PagesToRtf(Pages()));
    else if (tag == 2)
        file.write(PagesToHtml(Pages(), windowTitle()).toUtf8());
    else
        file.write(PagesToText(Pages()).toUtf8());
    if (!file.commit())
        throw EZRNError(QStringLiteral("Не удалось записать файл %1").arg(fileName));
}

void TFormRep::normalise()
{
    QList<TfrxComponent *> objects;
    for (int i = 0; i < m_report->PageCount(); ++i)
        objects << m_report->Page(i)->AllObjects();
    if (m_developer) {
        const QRegularExpression numbered(QStringLiteral("^%1_(\\d+)$").arg(m_prefix));
        int last = 0;
        // The highest number in use is found over all objects before any is renamed, so new names
        // cannot collide. With a prefix P and names P_3, P_7 and Memo1, last is 7 and Memo1
        // becomes P_8.
        for (const TfrxComponent *o : std::as_const(objects))
            if (const auto m = numbered.match(o->Name()); m.hasMatch())
                last = qMax(last, m.captured(1).toInt());
        for (TfrxComponent *o : std::as_const(objects))
            if (!o->Name().startsWith(m_prefix))
                o->SetName(QStringLiteral("%1_%2").arg(m_prefix).arg(++last));
        // Written once: an existing copy is not overwritten. It is saved before the colours below
        // are reset, so it has the new names but the colours as designed.
        if (const QString copy = DeveloperReportFile(windowTitle());
            !copy.isEmpty() && !QFileInfo::exists(copy))
            SaveReportToFile(*m_report, copy);
    }
    // Applies to every save, in developer mode or not: the stored template ends with black frames
    // on white fill, and memos with black text.
    for (TfrxComponent *o : std::as_const(objects))
        if (auto *view = dynamic_cast<TfrxView *>(o)) {
            view->Frame().color = Qt::black;
            view->SetFillColor(Qt::white);
            if (dynamic_cast<TfrxCustomMemoView *>(view))
                view->Font().color = Qt::black;
        }
}

void TFormRep::DesignClick()
{
    // The report as text, taken before the memos are altered for the designer, so that it can be
    // restored afterwards.
    const QByteArray kept = SaveReportToXml(*m_report);
    // the designer shows the computed texts of the program's memos
    for (TfrxComponent *o : m_report->AllObjects())
        if (auto *memo = dynamic_cast<TfrxCustomMemoView *>(o);
            memo && memo->Name().startsWith(QStringLiteral("ZRN"), Qt::CaseInsensitive)) {
            // When a memo was printed several times, the text of its last occurrence is the one
            // that remains.
            for (const TfrxPreparedPage &page : Pages().Pages())
                for (const TfrxPreparedObject &shown : page.objects)
                    if (shown.name.compare(memo->Name(), Qt::CaseInsensitive) == 0)
                        memo->SetText(shown.text);
            // With the shown text now fixed, the handler is taken off as well; both changes are
            // undone when kept is loaded back.
            memo->SetOnBeforePrint(QString());
        }
    {
        TZRNDesigner designer(*m_report, 0, this);
        designer.exec();
    }
    const bool save = AskYesNo(QStringLiteral("Сохранить настройки?"));
    TfrxReport designed;
    // The edited report is copied through XML before m_report is restored; in the other order the
    // designer's changes would be lost.
    LoadReportFromXml(designed, SaveReportToXml(*m_report), m_fileName);
    LoadReportFromXml(*m_report, kept, m_fileName);
    if (save) {
        // the layout onto the report as it was: its texts and handlers stay
        TakeFrxLayout(*m_report, designed);
        m_saved = true;
        // Comes before the save, so the file receives the names and colours it sets.
        normalise();
        SaveReportToFile(*m_report, m_fileName);
    }
    // Needed after either answer, as the report has been reloaded; after "no" it is prepared from
    // the template as it was.
    prepare();
}

// Each page is followed by a form feed, an item of its own in the joined list: pages with A, B and
// then C give A, B, \f, C, \f, separated by line feeds.
QString TFormRep::PagesToText(const TfrxPreparedPages &pages)
{
    QStringList out;
    for (const TfrxPreparedPage &page : pages.Pages()) {
        for (const TfrxPreparedObject *o : FormRepTextObjects(page))
            out << FormRepObjectText(*o);
        out << QStringLiteral("\f");
    }
    return out.join(u'\n');
}

QByteArray TFormRep::PagesToRtf(const TfrxPreparedPages &pages)
{
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial;}}\\f0\\fs20\n";
    bool first = true;
    for (const TfrxPreparedPage &page : pages.Pages()) {
        // The break goes before each page but the first, so the document does not end with a blank
        // page.
        if (!first)
            out += "\\page\n";
        first = false;
        for (const TfrxPreparedObject *o : FormRepTextObjects(page))
            out += FormRepRtfEscape(FormRepObjectText(*o)) + "\\par\n";
    }
    out += "}\n";
    return out;
}

QString TFormRep::PagesToHtml(const TfrxPreparedPages &pages, const QString &title)
{
    QString out = QStringLiteral(
                      "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>%1</title></head><body>\n")
                      .arg(title.toHtmlEscaped());
    for (const TfrxPreparedPage &page : pages.Pages()) {
        out += QStringLiteral(
                   "<div style=\"position:relative;width:%1mm;height:%2mm;page-break-after:always\">\n")
                   .arg(page.width)
                   .arg(page.height);
        // Font name and text are filled in last and by a single arg call, so a "%1" inside the
        // text is not taken for a placeholder. The text is escaped before its line feeds become
        // <br>, or the tags would be escaped too.
        for (const TfrxPreparedObject *o : FormRepTextObjects(page))
            out += QStringLiteral("<div style=\"position:absolute;left:%1mm;top:%2mm;width:%3mm;font:%4pt "
                                  "'%5'\">%6</div>\n")
                       .arg(o->rect.left())
                       .arg(o->rect.top())
                       .arg(o->rect.width())
                       .arg(o->font.size)
                       .arg(o->font.name.toHtmlEscaped(),
                            FormRepObjectText(*o).toHtmlEscaped().replace(u'\n', QStringLiteral("<br>")));
        out += QStringLiteral("</div>\n");
    }
    out += QStringLiteral("</body></html>\n");
    return out;
}

// An empty result means that no copy is to be made: no configuration, no existing folder, or a
// caption with nothing left after cleaning. "Акт: 5" gives "Акт_ 5.frf" in the configured folder.
QString DeveloperReportFile(const QString &caption)
{
    const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
    const QString folder = config
                               ? config->ReadString(QStringLiteral("Настройки\\Модуль печати"),
                                                    QStringLiteral("Папка отчетов разработчика"), QString())
                               : QString();
    const QString name = FormRepCleanName(caption);
    if (folder.isEmpty() || name.isEmpty() || !QFileInfo(folder).isDir())
        return QString();
    return QDir(folder).filePath(name + QStringLiteral(".frf"));
}

// Null before the first request and again after the window has been destroyed.
TFormRep *FormRep()
{
    return s_formRep;
}

void PreviewReportRequest(const TPyObject &request)
{
    if (!s_started) {
        // Set before the lookup, so a failed one is not tried again at the next request.
        s_started = true;
        try {
            const TPyObject gtd = TPyObject::import(QStringLiteral("gtd"));
            const qlonglong handle = gtd.attr(QStringLiteral("system"))
                                         .callMethod(QStringLiteral("getapphandle"))
                                         .toVariant()
                                         .toLongLong();
            // QWidget::find knows only this process's Qt widgets and gives null for any other
            // handle; the active window then becomes the owner.
            s_appWindow = handle ? QWidget::find(WId(handle)) : nullptr;
        } catch (const EZRNError &) {
            // outside the program: the windows have no owner
        }
    }
    // Read outside the try block below, so an error in reading the request goes to the caller
    // instead of the message box.
    const QString fileName = request.attr(QStringLiteral("filename")).str();
    const int copies = request.attr(QStringLiteral("num_copies")).toVariant().toInt();
    const QString caption = request.attr(QStringLiteral("caption")).str();
    if (!s_formRep)
        s_formRep = new TFormRep(s_appWindow ? s_appWindow.data() : QApplication::activeWindow());
    try {
        s_formRep->Run(request, fileName, caption, copies);
    } catch (const EZRNError &e) {
        // The window is hidden, not deleted, and serves the next request.
        s_formRep->hide();
        ShowErrorMsg(s_failurePrefix + s_formRep->objectName() + u'\n' + e.message());
    }
}
