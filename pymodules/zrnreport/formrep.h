// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/python/pybridge.h"

#include <QtWidgets/QDialog>

#include <memory>

class QAction;
class QLineEdit;
class QMenu;
class QRadioButton;
class QSpinBox;
class QToolButton;
class TfrxPreviewWindow;
class TfrxPreparedPages;
class TfrxReport;

// The print dialog of the preview: copies, all pages or a page range ("1-3,5").
class TfrxPrintDialog final : public QDialog
{
    Q_OBJECT
public:
    explicit TfrxPrintDialog(QWidget *parent = nullptr);
    void Reset(int copies);
    int Copies() const;
    bool AllPages() const;
    QString PageRange() const;
    // The pages of `count` the choice prints (1-based), in order.
    QList<int> Pages(int count) const;

private:
    QSpinBox *m_copies = nullptr;
    QRadioButton *m_all = nullptr;
    QRadioButton *m_range = nullptr;
    QLineEdit *m_pages = nullptr;
};

// The preview window of zrnreport, made once and reused: the report of a
// script's request prepared with the request's user functions, shown with
// navigation and zoom, printed, saved as text, RTF or HTML, and edited in the
// blank designer, whose change is saved into the report file when the user
// agrees. Main thread.
class TFormRep final : public QDialog
{
    Q_OBJECT
public:
    explicit TFormRep(QWidget *parent = nullptr);
    ~TFormRep() override;

    // Loads the request's report (none when the file does not exist), prepares it and shows the window
    // modally. Raises EZRNError for a report that cannot be read or prepared.
    void Run(const TPyObject &request, const QString &fileName, const QString &caption, int copies);

    TfrxReport &Report() { return *m_report; }
    const TfrxPreparedPages &Pages() const;
    TfrxPreviewWindow *Preview() const { return m_preview; }
    TfrxPrintDialog *PrintDialog() const { return m_printDialog; }
    QMenu *SaveAsMenu() const { return m_saveAs; }
    bool DeveloperMode() const { return m_developer; }
    bool Saved() const { return m_saved; }
    int Copies() const { return m_copies; }

    // The commands.
    void PrintClick();
    void PrintDialogClick();
    void DesignClick();
    void SaveAsClick(int tag, const QString &fileName);
    void NavigateClick(int tag);

    // The prepared pages as text, RTF or HTML.
    static QString PagesToText(const TfrxPreparedPages &pages);
    static QByteArray PagesToRtf(const TfrxPreparedPages &pages);
    static QString PagesToHtml(const TfrxPreparedPages &pages, const QString &title);

private:
    void build();
    void prepare();
    void normalise();
    void printPages(const QList<int> &pages, int copies);
    QAction *addAction(const char *name, const QString &caption, const QString &shortcut);
    QToolButton *addButton(const char *name, const QString &caption, const QString &hint, int tag);

    std::unique_ptr<TfrxReport> m_report;
    TfrxPreviewWindow *m_preview = nullptr;
    TfrxPrintDialog *m_printDialog = nullptr;
    QMenu *m_saveAs = nullptr;
    QToolButton *m_saveAsButton = nullptr;
    QAction *m_continue = nullptr;
    TPyObject m_request;
    QString m_fileName;
    QString m_prefix = QStringLiteral("zrn");
    int m_copies = 1;
    bool m_saved = false;
    bool m_developer = false;
};

// The developer mode's copy of a report: <folder>/<caption cleaned>.frf, the
// folder from the setting "Папка отчетов разработчика" of "Настройки\Модуль
// печати"; empty without the setting or a caption.
QString DeveloperReportFile(const QString &caption);

// preview_report: shows the request's report; errors are shown as
// "Ошибка формы для печати …" and swallowed.
void PreviewReportRequest(const TPyObject &request);
// The module's window (null before the first call).
TFormRep *FormRep();
