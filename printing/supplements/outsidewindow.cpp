// SPDX-License-Identifier: GPL-3.0-or-later
#include "printing/supplements/outsidewindow.h"

#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "declaration/model/dm.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/menus/tbitem.h"
#include "framework/util/strutils.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "report/manager/printcalls.h"
#include "printing/supplements/allprinttext.h"
#include "services/config/settingsaccessors.h"
#include "services/tools/officeconverter.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QScopeGuard>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtGui/QCloseEvent>
#include <QtGui/QGuiApplication>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QMenu>
#include <QtWidgets/QVBoxLayout>

namespace {

// Shows the supplement text of a declaration or of its adjustment in a window where it can be
// edited, cleared, generated again, printed and exported. TfmCLSOutside holds the commands and
// reaches the text through GetPrintTextField, which the derived windows answer from dm->Decl or
// dm->kdt, so one set of commands serves both. The memo is bound to the same OUTSIDE field through
// a data source. Printing and PDF export pass only the record's keys to the report manager, while
// Word, RTF and plain text files are written from the text itself.
const QString s_outsideClearQuestion = QStringLiteral("Очистить текст для печати?");
const char *const s_outsideDeclReport = "{1E4A1457-2C2E-41BE-BB68-54E45DC07F72}";
const char *const s_outsideDeclReportC = "{544A3B37-B97E-46E0-9E90-78902F258E05}";
const char *const s_outsideKdtReport = "{7A92BFA6-1D28-4ACC-A3A1-6CDB1651D12A}";

GUID OutsideGuid(const char *text)
{
    // A text that isn't a valid GUID gives an empty GUID instead of an exception.
    return GUIDFromString(QString::fromLatin1(text)).value_or(GUID{});
}

QString OutsideFieldText(const TField *field)
{
    // Accepts null, so the result of FindField can be passed in without a test.
    return field && !field->IsNull() ? field->AsString() : QString();
}

bool OutsideHasRecord(TDataSet *table)
{
    // The order of the tests matters: a closed table is never asked whether it is empty.
    return table && table->Active() && !table->IsEmpty();
}

QString OutsideDeclNd()
{
    return dm && OutsideHasRecord(dm->Decl) ? OutsideFieldText(dm->Decl->FindField(QStringLiteral("ND")))
                                            : QString();
}

int OutsideKdtNpp()
{
    const TField *npp = dm && OutsideHasRecord(dm->kdt) ? dm->kdt->FindField(QStringLiteral("NPP")) : nullptr;
    // 0 when there is no adjustment record or its number is null.
    return npp && !npp->IsNull() ? npp->AsInteger() : 0;
}

// A command of the window: its error is shown, a cancel is silent.
template <typename Work> void OutsideRun(Work work)
{
    // The cancel has its own handler ahead of the general one, which would otherwise show it as an
    // error.
    try {
        work();
    } catch (const EAbort &) {
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

void OutsideReportFailed(HRESULT hr)
{
    // Each failure code gives the same message; success codes, including those other than S_OK,
    // stay silent.
    if (FAILED(hr))
        ShowErrorMsg(QStringLiteral("Менеджер отчётов не подключен: отчёт дополнения недоступен."));
}

TTBItem *OutsideItem(TTBCustomItem *parent, const char *name, const QString &caption, int image,
                     const std::function<void()> &click)
{
    auto *item = new TTBItem(parent, caption);
    item->setObjectName(QLatin1String(name));
    item->SetImageIndex(image);
    // The action is copied into the item, so it may outlive the caller's function object. Running
    // it through OutsideRun keeps exceptions of a command out of the Qt event loop.
    item->OnClick = [click](QObject *) { OutsideRun(click); };
    parent->Add(item);
    return item;
}

// The file types of the export, in the order of the dialog's filter.
enum TOutsideFileType { oftPdf = 1, oftWord, oftRtf, oftText };

const QStringList &OutsideExtensions()
{
    // The order must match TOutsideFileType, which starts at 1: the extension of a type is at type
    // − 1, so oftWord, 2, finds "doc".
    static const QStringList extensions{QStringLiteral("pdf"), QStringLiteral("doc"), QStringLiteral("rtf"),
                                        QStringLiteral("txt")};
    return extensions;
}

} // namespace

TSupplementReportCalls &SupplementReportCalls()
{
    // Built on first use and returned by reference, so either call can be replaced by assignment
    // and the windows use the replacement from then on.
    static TSupplementReportCalls s_calls{
        [](const GUID &type, const QStringList &names, const QVariantList &values) {
            return PrintReport(type, names, values);
        },
        [](const GUID &type, const QString &fileName, const QStringList &names, const QVariantList &values) {
            return ExportReport(type, fileName, names, values);
        }};
    return s_calls;
}

// --- TfmCLSOutside ---------------------------------------------------------------------------

TfmCLSOutside::TfmCLSOutside(QWidget *owner, IUnknown *context) : TMDIChildForm(owner, context)
{
    // The standard record commands are hidden because the window works on one text field; its own
    // submenu takes their place.
    MainMenuRootItem()->SetVisible(false);
    if (VisibleMenuItem())
        VisibleMenuItem()->SetVisible(false);
    if (EditItems())
        EditItems()->SetVisible(false);
    auto *menu = new TTBSubmenuItem(MainMenu(), QStringLiteral("Дополнение"));
    menu->setObjectName(QStringLiteral("mOutside"));
    MainMenu()->Add(menu);
    m_clear = OutsideItem(menu, "miClear", QStringLiteral("Очистить"), 31, [this] { ClearPrintText(); });
    m_generate = OutsideItem(menu, "miGenerate", QStringLiteral("Сформировать текст"), 27,
                             [this] { GenerateCommand(); });
    // These run at click time, when the object is complete, so they reach the PrintSupplement and
    // ExportSupplement of the derived window.
    OnPrint = [this](QObject *) { OutsideRun([this] { PrintSupplement(); }); };
    OnOutput = [this](QObject *) { OutsideRun([this] { ExportCommand(); }); };
}

void TfmCLSOutside::ShowItemsOnToolbar()
{
    // Repeats the two menu commands on the toolbar. The derived constructor calls this, not the
    // base one.
    if (VisibleButton())
        VisibleButton()->SetVisible(false);
    OutsideItem(ToolbarItems(), "tbClear", QStringLiteral("Очистить"), 31, [this] { ClearPrintText(); });
    OutsideItem(ToolbarItems(), "tbGenerate", QStringLiteral("Сформировать текст"), 27,
                [this] { GenerateCommand(); });
}

QString TfmCLSOutside::GetPrintText()
{
    return OutsideFieldText(GetPrintTextField());
}

void TfmCLSOutside::ClearPrintText()
{
    TField *field = GetPrintTextField();
    // The tests go from cheap to visible: without a record, or with an empty text, the user isn't
    // asked anything.
    if (!field || GetPrintText().isEmpty() || !AskYesNo(s_outsideClearQuestion))
        return;
    UpdateFieldString(field, QString());
}

void TfmCLSOutside::GenerateCommand()
{
    // The question appears only when there is a text to lose, since generating replaces it.
    if (GetPrintText().isEmpty() || AskYesNo(s_outsideClearQuestion))
        GenerateSupplementText();
}

void TfmCLSOutside::UpdateContextMenu(QMenu *popup, QWidget *control, TField *field)
{
    // The base call comes first, so that disabling the two entries has the last word over whatever
    // state it gives them.
    TMDIChildForm::UpdateContextMenu(popup, control, field);
    if (QMenu *copy = MDIContext()->findChild<QMenu *>(QStringLiteral("MDICopyItems")))
        copy->setEnabled(false);
    if (QAction *dict = ContextAction(QStringLiteral("MDIAppDict")))
        dict->setEnabled(false);
}

QString TfmCLSOutside::RegistrationNumber()
{
    return dm && OutsideHasRecord(dm->Decl) ? OutsideFieldText(dm->Decl->FindField(QStringLiteral("G07")))
                                            : QString();
}

void TfmCLSOutside::ExportCommand()
{
    const QString text = GetPrintText();
    // Thrown before the dialog opens; the command wrapper turns it into a message.
    if (text.isEmpty())
        throw EZRNError(QStringLiteral("Отсутствует текст для печати"));
    TFileDialogRequest request;
    request.kind = TFileDialogKind::Save;
    request.title = QStringLiteral("Выборерите файл");
    request.filter =
        QStringLiteral("Документ Adobe Acrobat (*.pdf)|*.pdf|Документ Microsoft Word (*.doc)|*.doc|"
                       "Rtf-файлы (*.rtf)|*.rtf|Текстовые файлы (*.txt)|*.txt|");
    request.nameFilters = FileFilterToNameFilters(request.filter);
    request.defaultExtension = OutsideExtensions().first();
    request.fileName = SupplementExportFileName(RegistrationNumber());
    request.parent = this;
    if (!RunFileDialog(request) || request.selected.isEmpty())
        return;
    // the type chosen in the dialog decides the extension; without one, the name's own
    int type = request.filterIndex;
    QFileInfo chosen(request.selected.first());
    // Without a usable filter index the suffix decides: "a.rtf" is at index 2 and gives 3, oftRtf.
    // An unknown suffix gives −1 + 1 = 0, which the next test turns into PDF.
    if (type < oftPdf || type > oftText)
        type = int(OutsideExtensions().indexOf(chosen.suffix().toLower())) + 1;
    if (type < oftPdf)
        type = oftPdf;
    // The last suffix of the chosen name is replaced by that of the type: "a.txt" saved as PDF
    // becomes "a.pdf".
    const QString fileName =
        QDir(chosen.path()).filePath(chosen.completeBaseName() + u'.' + OutsideExtensions().at(type - 1));
    // Asked here, on the final name, because the extension may have changed since the user picked
    // the file in the dialog.
    if (QFileInfo::exists(fileName) &&
        !AskYesNo(FormatMessageText(QStringLiteral("Файл %s уже существует! Перезаписать?"),
                                    {QFileInfo(fileName).fileName()}),
                  QStringLiteral("Внимание!")))
        return;
    // Only PDF goes through the report manager; the other three take the text read at the start of
    // the command.
    switch (type) {
    case oftPdf:
        ExportSupplement(fileName);
        break;
    case oftWord:
        if (!WriteSupplementWord(fileName, text))
            ShowErrorMsg(QStringLiteral("Ошибка при экспорте в формат Microsoft Word."));
        break;
    case oftRtf:
        if (!WriteSupplementRtf(fileName, text))
            throw EZRNError(QStringLiteral("Не удалось записать файл %1").arg(fileName));
        break;
    default:
        if (!WriteSupplementText(fileName, text))
            throw EZRNError(QStringLiteral("Не удалось записать файл %1").arg(fileName));
        break;
    }
}

// --- TfmDCLOutside ---------------------------------------------------------------------------

TfmDCLOutside::TfmDCLOutside(QWidget *owner, IUnknown *context) : TfmCLSOutside(owner, context)
{
    setObjectName(QStringLiteral("fmDCLOutside"));
    setWindowTitle(QStringLiteral("Редактирование дополнения ДТ"));
    setProperty("HelpContext", 2850);
    ShowItemsOnToolbar();
    // The data source stands between table and memo, so TfmKDTOutside can redirect the memo by
    // changing the source alone.
    m_source = new TDataSource(this);
    m_source->setObjectName(QStringLiteral("dsDecl"));
    if (dm)
        m_source->SetDataSet(dm->Decl);
    // A widget can hold only one layout, so an existing one is used and a new one is made only
    // when there is none.
    if (!ClientArea()->layout()) {
        auto *layout = new QVBoxLayout(ClientArea());
        layout->setContentsMargins(0, 0, 0, 0);
    }
    m_box = new QGroupBox(QStringLiteral("Общие сведения"), ClientArea());
    m_box->setObjectName(QStringLiteral("GroupBox1"));
    ClientArea()->layout()->addWidget(m_box);
    auto *inner = new QVBoxLayout(m_box);
    m_memo = new TDBMemo(m_box);
    m_memo->setObjectName(QStringLiteral("DBMemo1"));
    QFont font(QStringLiteral("Courier New"));
    font.setBold(true);
    font.setPixelSize(13);
    m_memo->setFont(font);
    m_memo->setStyleSheet(QStringLiteral("color: black;"));
    m_memo->setFrameShape(QFrame::NoFrame);
    m_memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memo->setAttribute(Qt::WA_OpaquePaintEvent);
    m_memo->SetDataSource(m_source);
    m_memo->SetDataField(QStringLiteral("OUTSIDE"));
    inner->addWidget(m_memo);
    // Also runs while a TfmKDTOutside is being built. At that moment the object is still a
    // TfmDCLOutside, so virtual calls made from here don't reach the overrides of the later class.
    AfterConstruction();
}

QString TfmDCLOutside::DocumentName()
{
    return QStringLiteral("Дополнение к %1").arg(GetDocumentName());
}

TField *TfmDCLOutside::GetPrintTextField()
{
    // Null without a declaration record; callers read that as an empty text.
    return dm && OutsideHasRecord(dm->Decl) ? dm->Decl->FindField(QStringLiteral("OUTSIDE")) : nullptr;
}

void TfmDCLOutside::PostDeferredUpdate()
{
    // The base update comes first, as the refresh may open a question on top of the window.
    TfmCLSOutside::PostDeferredUpdate();
    RefreshOnOpen(false);
}

void TfmDCLOutside::RefreshOnOpen(bool adjustment)
{
    // A blocked declaration is only shown: its text is neither made nor offered.
    if (!dm || !OutsideHasRecord(dm->Decl) || dm->IsDeclBlocked())
        return;
    const QString text = GetPrintText();
    // With this setting the text is made again at each opening, without a question when it is
    // empty or still as generated. Otherwise only an empty text is offered for generation, and an
    // existing one is left alone.
    if (CfgPrintG18InColumn()) {
        // a text the user edited after it was made is replaced only when the user agrees
        if (text.isEmpty() || IsOutsideTextGenerated(adjustment) || AskYesNo(s_outsideClearQuestion))
            GenerateSupplementText();
        return;
    }
    if (text.isEmpty() &&
        AskYesNoFmt(QStringLiteral("Сформировать текст дополнения к %s?"), {GetDocumentName()}))
        GenerateSupplementText();
}

void TfmDCLOutside::PrintSupplement()
{
    // The setting chooses between two report forms for printing; the export below uses the first
    // form in both cases.
    const char *report = CfgPutC() ? s_outsideDeclReportC : s_outsideDeclReport;
    OutsideReportFailed(
        SupplementReportCalls().Print(OutsideGuid(report), {QStringLiteral("ND")}, {OutsideDeclNd()}));
}

void TfmDCLOutside::ExportSupplement(const QString &fileName)
{
    OutsideReportFailed(SupplementReportCalls().Export(OutsideGuid(s_outsideDeclReport), fileName,
                                                       {QStringLiteral("ND")}, {OutsideDeclNd()}));
}

void TfmDCLOutside::GenerateSupplementText()
{
    RebuildDeclOutsideText(OutsideDeclNd());
}

void TfmDCLOutside::closeEvent(QCloseEvent *event)
{
    // an edit of the text in the memo is stored on closing
    if (TField *field = GetPrintTextField(); field && IsEditState(field->DataSet()->State()))
        field->DataSet()->Post();
    if (dm && dm->Decl && IsEditState(dm->Decl->State()))
        dm->Decl->Post();
    TfmCLSOutside::closeEvent(event);
}

// --- TfmKDTOutside ---------------------------------------------------------------------------

TfmKDTOutside::TfmKDTOutside(QWidget *owner, IUnknown *context) : TfmDCLOutside(owner, context)
{
    setObjectName(QStringLiteral("fmKDTOutside"));
    // The base constructor has bound the memo to dm->Decl; from here on it shows the adjustment's
    // OUTSIDE field.
    if (dm)
        MemoSource()->SetDataSet(dm->kdt);
}

void TfmKDTOutside::PostDeferredUpdate()
{
    // Both tables must be open before the refresh, because GetPrintTextField answers null for a
    // closed one and nothing would be generated.
    if (dm)
        for (TcdsTable *t : {dm->kdt, dm->kdt_reg})
            if (t && !t->Active())
                t->Open();
    // Calls the grandparent on purpose: the version of TfmDCLOutside would run
    // RefreshOnOpen(false) as well, and the user could be asked twice.
    TfmCLSOutside::PostDeferredUpdate();
    RefreshOnOpen(true);
    if (dm)
        MemoSource()->SetDataSet(dm->kdt);
}

TField *TfmKDTOutside::GetPrintTextField()
{
    return dm && OutsideHasRecord(dm->kdt) ? dm->kdt->FindField(QStringLiteral("OUTSIDE")) : nullptr;
}

void TfmKDTOutside::PrintSupplement()
{
    // Names and values are matched by position, so both lists must keep the same order.
    OutsideReportFailed(SupplementReportCalls().Print(OutsideGuid(s_outsideKdtReport),
                                                      {QStringLiteral("ND"), QStringLiteral("NPP")},
                                                      {OutsideDeclNd(), OutsideKdtNpp()}));
}

void TfmKDTOutside::ExportSupplement(const QString &fileName)
{
    OutsideReportFailed(SupplementReportCalls().Export(OutsideGuid(s_outsideKdtReport), fileName,
                                                       {QStringLiteral("ND"), QStringLiteral("NPP")},
                                                       {OutsideDeclNd(), OutsideKdtNpp()}));
}

void TfmKDTOutside::GenerateSupplementText()
{
    // Takes the adjustment dm->kdt stands on, which OpenOutsideWindow has chosen before the window
    // was made.
    RebuildKdtOutsideText(OutsideDeclNd(), OutsideKdtNpp());
}

// --- opening ---------------------------------------------------------------------------------

bool OpenOutsideWindow(bool adjustment, ComPtr<IZRNWindow> &window)
{
    // Cleared first, so that on a false result the caller holds no earlier window.
    window = nullptr;
    if (adjustment) {
        if (!dm || !OutsideHasRecord(dm->kdt))
            return false;
        const int kind = GetActiveWindowKind();
        // from another window the latest correction is shown
        if (kind != 33 && (kind < 80 || kind > 82))
            dm->kdt->Last();
        ComPtr<TfmKDTOutside> w(new TfmKDTOutside(nullptr, nullptr));
        // The caller's pointer takes a reference of its own, so the window survives when the local
        // one is released on return.
        window = ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(w.get()));
        return true;
    }
    ComPtr<TfmDCLOutside> w(new TfmDCLOutside(nullptr, nullptr));
    window = ComPtr<IZRNWindow>(static_cast<IZRNWindow *>(w.get()));
    return true;
}

// --- the export ------------------------------------------------------------------------------

QString SupplementExportFileName(const QString &registrationNumber)
{
    // Replacing works in place, hence the copy. A slash would be read as a folder separator:
    // "12/34/56" gives "Дополнение_12_34_56", and an empty number leaves just the prefix with its
    // underscore.
    QString number = registrationNumber;
    return QStringLiteral("Дополнение_%1").arg(number.replace(u'/', u'_'));
}

QByteArray SupplementRtf(const QString &text)
{
    // The size is counted in half points, so \fs26 means 13 points. The space after \b ends the
    // control word and isn't part of the text.
    QByteArray rtf("{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0\\fmodern Courier New;}}\\f0\\fs26\\b ");
    QString lines = text;
    // Line ends are unified first, so that one break gives one \par.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (const QChar c : std::as_const(lines)) {
        const char16_t u = c.unicode();
        if (u == u'\n')
            rtf += "\\par\n";
        else if (u == u'\\' || u == u'{' || u == u'}')
            rtf += '\\' + char(u);
        else if (u == u'\t')
            rtf += "\\tab ";
        else if (u < 0x80)
            rtf += char(u);
        else
            rtf += "\\u" + QByteArray::number(int(qint16(u))) + '?';
    }
    rtf += "\\par\n}";
    return rtf;
}

bool WriteSupplementText(const QString &fileName, const QString &text)
{
    QString lines = text;
    // Two steps, so that mixed line ends all become CR LF without doubling the CR of those that
    // already are.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\n', QStringLiteral("\r\n"));
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The size is compared in bytes after the UTF-8 conversion, as a Cyrillic letter takes two.
    const QByteArray bytes = (lines + QStringLiteral("\r\n")).toUtf8();
    // A short write counts as failure, and the flush brings out errors that buffering would hide
    // until the file closes.
    return file.write(bytes) == bytes.size() && file.flush();
}

bool WriteSupplementRtf(const QString &fileName, const QString &text)
{
    QFile file(fileName);
    // An existing file is emptied on opening, so after a failed write its earlier content is gone.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray bytes = SupplementRtf(text);
    return file.write(bytes) == bytes.size() && file.flush();
}

QString &SupplementOfficeProgram()
{
    // Returns the converter's own setting by reference, so an assignment here changes it for its
    // other users too.
    return OfficeConverterProgram();
}

bool WriteSupplementWord(const QString &fileName, const QString &text)
{
    QTemporaryDir work;
    // Checked before anything is written: without a converter or a working folder there is nothing
    // to try.
    if (FindOfficeConverter().isEmpty() || !work.isValid())
        return false;
    const QString rtf = work.filePath(QStringLiteral("supplement.rtf"));
    if (!WriteSupplementRtf(rtf, text))
        return false;
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // Restores the cursor on each way out, including the return from the handler.
    const auto cursor = qScopeGuard([] { QGuiApplication::restoreOverrideCursor(); });
    QString made;
    try {
        // The result is made in the temporary folder, which is deleted when this function ends, so
        // it has to be copied out before that.
        made = ConvertOfficeDocument(rtf, QStringLiteral("doc"), work.path());
    } catch (const EZRNError &) {
        return false;
    }
    // QFile::copy refuses to overwrite, so the old file has to go first. It is removed only after
    // the conversion has succeeded, so a failed conversion leaves it in place.
    if (QFileInfo::exists(fileName) && !QFile::remove(fileName))
        return false;
    return QFile::copy(made, fileName);
}
