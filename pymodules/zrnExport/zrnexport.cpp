// SPDX-License-Identifier: GPL-3.0-or-later
#include "pymodules/zrnExport/zrnexport.h"

#include "platform/error/zrnerror.h"
#include "report/engine/frxengine.h"
#include "report/engine/frxfunctions.h"
#include "report/engine/frxobjects.h"
#include "report/engine/frxprepared.h"
#include "report/engine/frxpreview.h"
#include "report/engine/frxrender.h"
#include "report/engine/frxtemplate.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QVBoxLayout>

#include <memory>

namespace {

// A plain python3 has no application: fonts and pages need one.
void ExportEnsureApplication()
{
    // Inside the host program its own application is used and nothing is created.
    if (QCoreApplication::instance())
        return;
    // QApplication keeps references to argc and argv for its whole life, so they have to be
    // static. The application itself is never deleted.
    static int argc = 1;
    static char name[] = "zrnExport";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

} // namespace

// Checks the file, loads it, then replaces the report's functions with those the callbacks object
// declares. A null or None object leaves the report with no functions.
void LoadExportTemplate(TfrxReport &report, const QString &templateFile, const TPyObject &callbacks)
{
    if (!QFileInfo(templateFile).isFile())
        throw EZRNError(QStringLiteral("Шаблон отчета (%1) не найден").arg(templateFile));
    QFile file(templateFile);
    if (!file.open(QIODevice::ReadOnly))
        throw EZRNError(QStringLiteral("Не удалось загрузить отчет из файла %1").arg(templateFile));
    try {
        // An engine error is replaced by one that names the file, so the caller does not see the
        // parser's own text.
        LoadReportFromXml(report, file.readAll(), templateFile);
    } catch (const EZRNError &) {
        throw EZRNError(QStringLiteral("Не удалось загрузить отчет из файла %1").arg(templateFile));
    }
    // Only the last suffix is cut: "sales.2.fr3" gives the name "sales.2", which later serves as
    // PDF title argument and window title.
    report.SetName(QFileInfo(templateFile).completeBaseName());
    report.Functions().Clear();
    if (callbacks.isNull() || callbacks.isNone())
        return;
    // A result that does not arrive as a list declares nothing, and blank lines are skipped; the
    // handler is set in either case.
    const QVariant declarations = callbacks.callMethod(QStringLiteral("get_functions")).toVariant();
    if (declarations.metaType().id() == QMetaType::QVariantList)
        for (const QVariant &line : declarations.toList())
            if (const QString text = line.toString().trimmed(); !text.isEmpty())
                report.Functions().Add(text, QStringLiteral("DECL"));
    // the engine names the function in an error of the call
    report.Functions().SetHandler([callbacks](const QString &name, const QVariantList &args) {
        // Wrapping args in a QVariant keeps the list as one argument: a call F(1, 2) reaches
        // Python as execute("F", [1, 2]).
        return callbacks.callMethod(QStringLiteral("execute"), {name, QVariant(args)}).toVariant();
    });
}

// Only an engine error while writing the PDF becomes false. Errors from loading or preparing the
// report, including those of the script's callbacks, pass on to the caller.
bool ExportTemplateToPdf(const QString &templateFile, const QString &pdfFile, const TPyObject &callbacks)
{
    ExportEnsureApplication();
    TfrxReport report;
    LoadExportTemplate(report, templateFile, callbacks);
    report.PreparedPages().Clear();
    PrepareReport(report);
    try {
        ExportFrxToPdf(report.PreparedPages(), pdfFile, report.Name());
    } catch (const EZRNError &) {
        return false;
    }
    return true;
}

void PreviewTemplate(const QString &templateFile, const TPyObject &callbacks)
{
    ExportEnsureApplication();
    TfrxReport report;
    LoadExportTemplate(report, templateFile, callbacks);
    report.PreparedPages().Clear();
    PrepareReport(report);
    // The preview gets its own shared copy of the prepared pages, not a pointer into the local
    // report.
    auto pages = std::make_shared<TfrxPreparedPages>(report.PreparedPages());
    // The dialog lives on the stack and owns the layout and preview through Qt parenting, so they
    // go with it. With no active window it is simply a top-level window.
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(QStringLiteral("fmExportPreview"));
    dialog.setWindowTitle(report.Name());
    auto *layout = new QVBoxLayout(&dialog);
    auto *preview = new TfrxPreviewWindow(&dialog);
    preview->setObjectName(QStringLiteral("Preview"));
    preview->AddDocument(report.Name(), pages);
    layout->addWidget(preview);
    dialog.resize(900, 700);
    // Blocks in a nested event loop, which keeps the report and the callbacks alive while the
    // preview is open.
    dialog.exec();
}
