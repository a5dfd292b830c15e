// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/pickers/g44pref.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/dbtools.h"
#include "data/intf/zrn_dbparams.h"
#include "data/schema/schemasqlnames.h"
#include "data/services/zrn_dbtools.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/dtsmethods.h"
#include "declaration/model/printwriters.h"
#include "declaration/model/typeconditions.h"
#include "declaration/pickers/codenam.h"
#include "declaration/pickers/g44docs.h"
#include "declaration/pickers/gtdscripts.h"
#include "framework/core/hostserver.h"
#include "framework/core/data3ini.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/zrn_grid.h"
#include "framework/jobs/zrn_log.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "reference/classifiers/classform.h"
#include "reference/classifiers/dm_nsi.h"
#include "services/python/pydataset.h"

#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMenu>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSplitter>

#include <algorithm>
#include <map>

// The host's viewer of legal acts: shows an act at a text.
COM_INTERFACE(IZRNLegalActViewer, IUnknown, "{89637FED-18CD-4C2F-B6EC-C6422DD19EFA}");
struct IZRNLegalActViewer : IUnknown
{
    virtual HRESULT ShowAct(const QString &number, TDateTime date, const QString &findText) = 0;

protected:
    // The destructor is protected and not virtual, so a viewer cannot be deleted through this
    // interface; its life ends through the reference count of IUnknown.
    ~IZRNLegalActViewer() = default;
};

// Results of a warehouse pick, shared with the callers as globals.
// TZRNSkladsPython::SetResultValue fills the code and licence number while the dialog runs.
// SelectSklad fills the owner, address and dates afterwards, and only when it finds the row, so
// otherwise they keep their earlier values.
QString SkladSelectedKodt;
QString SkladSelectedNlic;
QString SkladOwner;
QString SkladAddress;
TDateTime SkladDateBegin = 0;
TDateTime SkladDateEnd = 0;

namespace {

// Serves as the panel's own minimum, as the lower limit in SetHintHeight and as the default when
// no height is stored.
constexpr int kG44PrefHintMinHeight = 45;

// While the batch flag is on, one question covers a run of preferences. The answer -1 means "not
// asked yet"; SetG44PrefMode puts it back to that.
bool s_g44PrefBatch = false;
int s_g44PrefBatchAnswer = -1;

QString G44PrefText(TDataSet *table, const char *field)
{
    // A null table, a closed table and an absent field all read as an empty text, so callers can
    // compare values without checks of their own. The cost is that a misspelt field name looks
    // like an empty value.
    const TField *f = table && table->Active() ? table->FindField(QLatin1String(field)) : nullptr;
    return f ? f->AsString() : QString();
}

std::unique_ptr<TDataSet> G44PrefReadClassifier(const QString &type, const QString &code,
                                                const QString &type1)
{
    // The rows are copied into a dataset in memory because the script, the user's marks and the
    // window all edit or delete them, and none of that may reach the classifier. The caller owns
    // the copy; null means the table is absent or the reading failed.
    TcdsTable *table = dm_nsi ? dm_nsi->Table(QStringLiteral("PREF_DOCS")) : nullptr;
    if (!table)
        return nullptr;
    try {
        std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(table);
        query->ConvertQuotes = false;
        query->SetSQLText(
            QStringLiteral("SELECT * FROM PREF_DOCS WHERE TYPE = :T AND CODE = :C AND TYPE1 = :T1 "
                           "ORDER BY RECID"));
        SetParamFromVariant(query->ParamByName(QStringLiteral("T")), type);
        SetParamFromVariant(query->ParamByName(QStringLiteral("C")), code);
        SetParamFromVariant(query->ParamByName(QStringLiteral("T1")), type1);
        query->Open();
        auto copy = std::make_unique<TDataSet>();
        for (int i = 0; i < query->FieldCount(); ++i) {
            const TField *f = query->Fields(i);
            // An autoincrement column becomes a plain integer so that the copy takes the source's
            // numbers as ordinary values. Only string fields carry a size. Fields are added in the
            // query's order, which lets the loop below copy them by index.
            const TFieldType kind = f->DataType() == ftAutoInc ? ftInteger : f->DataType();
            copy->FieldDefs().Add(f->FieldName().toUpper(), kind, kind == ftString ? f->Size() : 0);
        }
        copy->CreateDataSet();
        // The copy is never applied back to a database, so it needs no change log.
        copy->SetLogChanges(false);
        for (query->First(); !query->Eof(); query->Next()) {
            copy->Append();
            // Nulls are skipped and stay null in the copy. SelectG44Item7Doc relies on this when
            // it tests DOCDATE with IsNull.
            for (int i = 0; i < query->FieldCount(); ++i)
                if (!query->Fields(i)->IsNull())
                    copy->Fields(i)->SetValue(query->Fields(i)->AsVariant());
            copy->Post();
        }
        copy->First();
        return copy;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("PREF_DOCS: %1").arg(QString::fromUtf8(e.what())), 0);
        return nullptr; // refused: as if the preference had no documents
    }
}

// The marks of a preference's documents by document kind and number.
using TG44PrefMarks = std::map<std::pair<QString, QString>, bool>;

TG44PrefMarks G44PrefMarksOf(TDataSet *docs)
{
    TG44PrefMarks marks;
    // A row still being edited is posted first, otherwise its last tick would be absent from the
    // snapshot. Rows with the same kind and number share one entry, and the later row wins.
    PostIfEditing(docs);
    const int recNo = docs->RecNo();
    for (docs->First(); !docs->Eof(); docs->Next())
        marks[{G44PrefText(docs, "DOCTYPE"), G44PrefText(docs, "DOCNUM")}] =
            docs->FieldByName(QStringLiteral("DEF"))->AsBoolean();
    // The walk moved the cursor, so the caller's row is restored; an empty dataset has no row to
    // return to.
    if (recNo > 0)
        docs->SetRecNo(recNo);
    return marks;
}

// The user's own marks of one preference's documents, kept in PREF_DOCSU of the
// user's database (the shipped classifier is read-only).
TcdsTable *G44PrefUserTable()
{
    // Opened on first use. Opening may throw, and both users of this function have that caught:
    // G44PrefApplyUserMarks itself, G44PrefSaveUserMarks in SelectG44Item7Doc.
    TcdsTable *user = dd ? dd->PREF_DOCSU : nullptr;
    if (user && !user->Active())
        user->Open();
    return user;
}

bool G44PrefUserRowIs(TDataSet *user, const QString &type, const QString &code, const QString &type1)
{
    return G44PrefText(user, "TYPE") == type && G44PrefText(user, "CODE") == code &&
           G44PrefText(user, "TYPE1") == type1;
}

void G44PrefApplyUserMarks(TDataSet *docs, const QString &type, const QString &code, const QString &type1)
{
    // Runs after the shipped marks have been recorded and before the script, because it overwrites
    // DEF in the copy. A user's table that cannot be opened is logged and does not stop the
    // selection.
    TcdsTable *user = nullptr;
    try {
        user = G44PrefUserTable();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("PREF_DOCSU: %1").arg(QString::fromUtf8(e.what())), 0);
        return; // the shipped marks stand
    }
    if (!user)
        return;
    TG44PrefMarks marks;
    for (user->First(); !user->Eof(); user->Next())
        if (G44PrefUserRowIs(user, type, code, type1))
            marks[{G44PrefText(user, "DOCTYPE"), G44PrefText(user, "DOCNUM")}] =
                user->FieldByName(QStringLiteral("DEF"))->AsBoolean();
    if (marks.empty())
        return;
    // The walk goes over the classifier's rows, so a stored mark whose document is no longer among
    // them has no effect and adds no row.
    for (docs->First(); !docs->Eof(); docs->Next()) {
        const auto it = marks.find({G44PrefText(docs, "DOCTYPE"), G44PrefText(docs, "DOCNUM")});
        if (it == marks.end())
            continue;
        docs->Edit();
        docs->FieldByName(QStringLiteral("DEF"))->SetAsBoolean(it->second);
        docs->Post();
    }
    docs->First();
}

// Keeps the marks the user changed in the window: a mark equal to the
// classifier's own is dropped from the user's table, any other is stored.
void G44PrefSaveUserMarks(const QString &type, const QString &code, const QString &type1,
                          const TG44PrefMarks &shipped, const TG44PrefMarks &shown,
                          const TG44PrefMarks &chosen)
{
    // Three snapshots are compared: shipped is the classifier's marks, shown is what the window
    // opened with, chosen is what it closed with. Say shipped and shown are off and the user ticks
    // the document: a row with DEF on is stored. Next time it is shown ticked; if the user unticks
    // it, chosen equals shipped again and the row is deleted.
    TcdsTable *user = G44PrefUserTable();
    if (!user)
        return;
    for (const auto &[key, def] : chosen) {
        // The comparison is with shown, not shipped, so that a mark changed by the script or by
        // the check for documents already in box 44 is not stored as the user's choice. A key
        // absent from shown, as after an edit of the number, goes on to the next test.
        const auto before = shown.find(key);
        if (before != shown.end() && before->second == def)
            continue; // not the user's change
        const auto original = shipped.find(key);
        const bool asShipped = original != shipped.end() && original->second == def;
        bool found = false;
        // The loop stops with the cursor on the matching row, and the Delete and Edit below act on
        // that row. Do not move the cursor in between.
        for (user->First(); !user->Eof(); user->Next()) {
            found = G44PrefUserRowIs(user, type, code, type1) && G44PrefText(user, "DOCTYPE") == key.first &&
                    G44PrefText(user, "DOCNUM") == key.second;
            if (found)
                break;
        }
        if (asShipped) {
            if (found)
                user->Delete();
            continue;
        }
        if (found) {
            user->Edit();
        } else {
            // Only a new row needs its five key fields; a found row already matches them, and just
            // its mark is replaced.
            user->Append();
            user->FieldByName(QStringLiteral("TYPE"))->SetAsString(type);
            user->FieldByName(QStringLiteral("CODE"))->SetAsString(code);
            user->FieldByName(QStringLiteral("TYPE1"))->SetAsString(type1);
            user->FieldByName(QStringLiteral("DOCTYPE"))->SetAsString(key.first);
            user->FieldByName(QStringLiteral("DOCNUM"))->SetAsString(key.second);
        }
        user->FieldByName(QStringLiteral("DEF"))->SetAsBoolean(def);
        user->Post();
    }
}

TcdsTable *G44PrefTarget()
{
    // Null when there is no data module. Otherwise it is the adjustment's box 44 table in KDT mode
    // and the declaration's in the usual mode.
    return dm ? (GetKdtMode() ? dm->kdt_g44 : dm->Decl_G44) : nullptr;
}

// The script decides which documents stay and which are ticked.
void G44PrefCheckRecords(TDataSet *docs)
{
    // Without Python the rows and marks stay exactly as they were.
    if (!PythonAvailable() || !dm)
        return;
    const auto t = [](TDataSet *ds, const char *name) { return G44PrefText(ds, name); };
    TDataSet *goods = GetKdtMode() ? static_cast<TDataSet *>(dm->kdt_dob) : dm->Doblist;
    try {
        // Rows are visited from the last to the first because the script may remove some. With
        // three rows, deleting row 2 renumbers only the old row 3, which has been handled already;
        // a forward walk would step over it.
        for (int recNo = docs->RecordCount(); recNo >= 1; --recNo) {
            docs->SetRecNo(recNo);
            const std::optional<TPrefDocsAnswer> answer = GtdPrefDocsCheckRecord(
                {GetDeclType(), t(goods, "G33"), t(goods, "G34"), t(goods, "G34B"), t(dm->Decl, "G11"),
                 t(dm->Decl, "G15A"), t(dm->Decl, "G17A"), QVariant::fromValue(DataSetRecordToPyDict(docs))});
            // No answer for a row leaves it in the list with its present mark.
            if (!answer)
                continue;
            if (!answer->Visible) {
                docs->Delete();
                continue;
            }
            // The script's answer replaces whatever mark the row had, including one laid over it
            // from the user's table.
            docs->Edit();
            docs->FieldByName(QStringLiteral("DEF"))->SetAsBoolean(answer->Default);
            docs->Post();
        }
    } catch (const std::exception &e) {
        // the rows keep what the script decided so far
        ShowErrorMsg(QString::fromUtf8(e.what()));
    }
}

bool G44PrefShowIfNeeded(TDataSet *docs)
{
    // True tells the caller to enter the ticked documents, false to leave box 44 alone. In batch
    // mode Yes accepts the marks without a window, No goes on to the window, and anything else,
    // such as Cancel, gives false for the rest of the batch.
    if (s_g44PrefBatch) {
        if (s_g44PrefBatchAnswer < 0)
            s_g44PrefBatchAnswer = TaskMessageDlg(
                QStringLiteral(
                    "Внимание!\r\nУсловиями таможенного режима предусмотрены льготы. Необходимо занести "
                    "документы в гр.44 по преференциям для каждого товара.\r\n\r\nНажмите ДА, чтобы "
                    "добавить документы по всем преференциям по умолчанию.\r\nНажмите НЕТ для выбора "
                    "документов только по тем преференциям, у которых несколько документов.\r\nНажмите "
                    "ОТМЕНА, чтобы не показывать и не заносить документы по преференциям."),
                mtConfirmation, tdbYes | tdbNo | tdbCancel);
        if (s_g44PrefBatchAnswer == idYes)
            return true;
        if (s_g44PrefBatchAnswer != idNo)
            return false;
    }
    TfmG44Pref form(docs);
    return RunReferenceDialog(&form) == QDialog::Accepted;
}

} // namespace

TPrefDocsSource &PrefDocsSource()
{
    // Callers may assign another source through the returned reference. The default is installed
    // on the first call, and SelectG44Item7Doc takes an emptied source as "no documents".
    static TPrefDocsSource source = G44PrefReadClassifier;
    return source;
}

namespace {

// Box 44's print texts of the goods items from their documents: those of the
// declaration, or of the adjustment of that sheet.
void G44PrefBuildPrintTexts(const QString &, int, int sheet)
{
    if (!dm)
        return;
    // Only the sheet decides here: SelectG44Item7Doc passes 0 for the declaration itself and the
    // NPP of the adjustment sheet in KDT mode. The declaration and goods numbers are there for
    // other builders and are not used.
    if (sheet >= 1)
        GenerateAndWriteTexts(QStringLiteral("KDT_G44"), dm->kdt_g44, {});
    else
        RegenerateG44Texts();
}

} // namespace

TG44PrintTextBuilder &G44PrintTextBuilder()
{
    // Replaceable in the same way as PrefDocsSource; ApplyG44PrefDocs checks for an emptied
    // builder before calling it.
    static TG44PrintTextBuilder builder = G44PrefBuildPrintTexts;
    return builder;
}

// --- the window ---------------------------------------------------------------------------

TfmG44Pref::TfmG44Pref(TDataSet *docs, QWidget *parent) : TDForm(parent), m_docs(docs)
{
    setObjectName(QStringLiteral("fmG44Pref"));
    setWindowTitle(QStringLiteral("Выбор документа для гр. 44 п.7"));
    resize(836, 245);
    setMinimumSize(600, 200);
    // The form owns the data source but not the dataset behind it. The dataset must outlive the
    // form, since the destructor still posts into it.
    m_source = new TDataSource(this);
    m_source->SetDataSet(docs);
    auto *layout = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    auto *legal = new QPushButton(QStringLiteral("Приказ ФТС РФ №1022 от 26.05.2010"), this);
    legal->setObjectName(QStringLiteral("btn1022"));
    text1022 = new QAction(legal->text(), this);
    connect(legal, &QPushButton::clicked, this, [this] { text1022Execute(); });
    body->addWidget(legal, 0, Qt::AlignTop);
    DocsBox = new TZRNGrid(this);
    DocsBox->setObjectName(QStringLiteral("DocsBox"));
    DocsBox->SetDataSource(m_source);
    DocsBox->AddColumn(QStringLiteral("DEF"), QStringLiteral(" "), 24)->SetCheckboxes(true);
    // The kind is locked. Number, name and date are not locked here, and SelectG44Item7Doc writes
    // what they hold when the window is accepted.
    DocsBox->AddColumn(QStringLiteral("DOCTYPE"), QStringLiteral("Код вида"), 60)->SetReadOnly(true);
    DocsBox->AddColumn(QStringLiteral("DOCNUM"), QStringLiteral("Номер док."), 160);
    DocsBox->AddColumn(QStringLiteral("DOCNAME"), QStringLiteral("Наименование"), 300);
    DocsBox->AddColumn(QStringLiteral("DOCDATE"), QStringLiteral("Дата док."), 80);
    DocsBox->AddColumn(QStringLiteral("COMMENT"), QStringLiteral("Комментарий"), 160);
    body->addWidget(DocsBox, 1);
    // The hint panel's height is the user's: a splitter under the grid, kept in the settings.
    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    // Without this the user could drag the hint panel shut in spite of its minimum height.
    Splitter->setChildrenCollapsible(false);
    auto *top = new QWidget(Splitter);
    // Setting the layout on this widget also makes it the parent of the button and grid, which
    // were created as children of the form; only then do they lie inside the splitter.
    top->setLayout(body);
    body->setContentsMargins(0, 0, 0, 0);
    pnHint = new QWidget(Splitter);
    pnHint->setObjectName(QStringLiteral("pnHint"));
    pnHint->setMinimumHeight(kG44PrefHintMinHeight);
    auto *hint = new QHBoxLayout(pnHint);
    hint->setContentsMargins(0, 0, 0, 0);
    lblHint = new QLabel(pnHint);
    lblHint->setObjectName(QStringLiteral("lblHint"));
    lblHint->setWordWrap(true);
    lblHint->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    hint->addWidget(lblHint, 1);
    auto *cancel = new QPushButton(QStringLiteral("Отмена"), pnHint);
    auto *ok = new QPushButton(QStringLiteral("Выбор"), pnHint);
    ok->setDefault(true);
    hint->addWidget(cancel, 0, Qt::AlignBottom);
    hint->addWidget(ok, 0, Qt::AlignBottom);
    Splitter->setStretchFactor(0, 1);
    Splitter->setStretchFactor(1, 0);
    layout->addWidget(Splitter, 1);
    SetHintHeight(kG44PrefHintMinHeight);
    // "Выбор из справочника": F4 and the grid's double click, nothing to choose from here.
    SelectNSI = new QAction(QStringLiteral("Выбор из справочника"), this);
    SelectNSI->setObjectName(QStringLiteral("SelectNSI"));
    SelectNSI->setShortcut(QKeySequence(Qt::Key_F4));
    SelectNSI->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(SelectNSI);
    connect(DocsBox, &QAbstractItemView::doubleClicked, SelectNSI, &QAction::trigger);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto *popup = new QMenu(this);
    SelectAllItem = popup->addAction(QStringLiteral("Отметить все"), this, [this] { SetAllMarks(true); });
    UnselectAllItem =
        popup->addAction(QStringLiteral("Снять все отметки"), this, [this] { SetAllMarks(false); });
    // Qt emits customContextMenuRequested only under this policy, so the mark-all menu depends on
    // it.
    DocsBox->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DocsBox, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint &at) { popup->popup(DocsBox->mapToGlobal(at)); });
    // A call without a field is taken as a change of row, which needs a new hint. Edits of a
    // single field are let through without repeating the lookup in DOCG44.
    m_source->OnDataChange = [this](TDataSource *, TField *field) {
        if (!field)
            ShowHintOfRow();
    };
    // The dataset was attached before the handler was set, so the first row's hint has to be asked
    // for here.
    ShowHintOfRow();
}

int TfmG44Pref::HintHeight() const
{
    // The splitter's live sizes include what the user has dragged. Before they are laid out the
    // second one can be 0, and then the panel's own height is used.
    const QList<int> sizes = Splitter->sizes();
    return sizes.size() == 2 && sizes[1] > 0 ? sizes[1] : pnHint->height();
}

void TfmG44Pref::SetHintHeight(int height)
{
    // The request is first raised to the minimum, then the grid gets the rest. A request for 30 in
    // a splitter 245 high becomes sizes 200 and 45, provided the grid's minimum fits in 200. If
    // the splitter is still too low for both, the total is enlarged so that the grid's share never
    // falls below its minimum.
    height = std::max(height, kG44PrefHintMinHeight);
    const int total = std::max(Splitter->height(), height + DocsBox->minimumSizeHint().height());
    Splitter->setSizes({total - height, height});
    m_hintHeight = height;
}

void TfmG44Pref::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::SavePlacement(ini, section);
    ini.WriteInteger(section, QStringLiteral("pnHint"), HintHeight());
}

void TfmG44Pref::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::LoadPlacement(ini, section);
    // A window with no stored height opens with the minimum, and a stored value below it is raised
    // by SetHintHeight.
    SetHintHeight(ini.ReadInteger(section, QStringLiteral("pnHint"), kG44PrefHintMinHeight));
}

void TfmG44Pref::resizeEvent(QResizeEvent *event)
{
    TDForm::resizeEvent(event);
    // the grid takes what the window gains; the hint panel keeps its height
    if (m_hintHeight > 0 && Splitter->height() > m_hintHeight) {
        // With a kept height of 60, a splitter 400 high is divided into 340 and 60. The condition
        // above skips a splitter no taller than the panel, where the grid's share would be zero or
        // negative.
        const int height = m_hintHeight;
        Splitter->setSizes({Splitter->height() - height, height});
    }
}

TfmG44Pref::~TfmG44Pref()
{
    // The handler captures this form, so it is removed before the post below can trigger it during
    // destruction. The post then keeps the last edit for SelectG44Item7Doc, which reads the
    // dataset after the form is gone.
    m_source->OnDataChange = nullptr;
    PostIfEditing(m_docs);
}

void TfmG44Pref::SetAllMarks(bool on)
{
    const int recNo = m_docs->RecNo();
    // Keeps the grid and the hint from following the cursor through every row. The position is
    // restored before the controls are enabled again, so the user sees only the changed ticks.
    m_docs->DisableControls();
    for (m_docs->First(); !m_docs->Eof(); m_docs->Next()) {
        m_docs->Edit();
        m_docs->FieldByName(QStringLiteral("DEF"))->SetAsBoolean(on);
        m_docs->Post();
    }
    if (recNo > 0)
        m_docs->SetRecNo(recNo);
    m_docs->EnableControls();
}

void TfmG44Pref::ShowHintOfRow()
{
    // For a row without a kind, or an empty list, the value stays null and the label is cleared,
    // so the hint of the previous row does not linger.
    QVariant name;
    const QString kind = G44PrefText(m_docs, "DOCTYPE");
    if (!kind.isEmpty())
        ServerLookup(QStringLiteral("DOCG44"), QStringLiteral("NAIM"), QStringLiteral("KOD"), name, QString(),
                     {TVarRec(kind)});
    lblHint->setText(name.toString());
}

void TfmG44Pref::text1022Execute()
{
    // When the host offers no viewer the button does nothing.
    const ComPtr<IZRNLegalActViewer> viewer = HostService<IZRNLegalActViewer>();
    if (!viewer)
        return;
    const QString number = G44PrefText(m_docs, "DOCNUM");
    // The text to find is the document's name, a blank and its number. Without a number the act is
    // opened with no text to find.
    viewer->ShowAct(QStringLiteral("1022"), QDateToDateTime(QDate(2010, 5, 26)),
                    number.isEmpty() ? QString() : G44PrefText(m_docs, "DOCNAME") + u' ' + number);
}

// --- the routine --------------------------------------------------------------------------

void SetG44PrefMode(bool batch)
{
    // Each call also forgets the previous answer, so a new batch asks its question again even if
    // the last one was answered.
    s_g44PrefBatch = batch;
    s_g44PrefBatchAnswer = -1;
}

bool G44PrefDocMissing(const QString &g440, const QString &number, const QString &name)
{
    // A document without a number counts as not missing. SelectG44Item7Doc therefore unticks it
    // beforehand and never writes it to box 44.
    if (number.isEmpty() || !dm)
        return false;
    TcdsTable *target = G44PrefTarget();
    const bool kdt = GetKdtMode();
    TDataSet *goods = kdt ? static_cast<TDataSet *>(dm->kdt_dob) : dm->Doblist;
    const TSchemaSqlNames names(target);
    // A document is present only if the declaration, goods item, payment kind, number and name all
    // match. The same document entered for another payment kind is still missing for this one.
    // Column names come through TSchemaSqlNames, while the values are bound.
    QString sql =
        names.Text(QStringLiteral("SELECT %1 FROM %0 WHERE %2 = :ND AND %3 = :G32 AND %1 = :G440 AND "
                                  "%4 = :G442 AND %5 = :G444"),
                   {QStringLiteral("G440"), QStringLiteral("ND"), QStringLiteral("G32"),
                    QStringLiteral("G442"), QStringLiteral("G444")});
    // In KDT mode the sheet number is part of the key as well, so a document on one sheet does not
    // hide its absence from another.
    if (kdt)
        sql += names.Text(QStringLiteral(" AND %1 = :NPP"), {QStringLiteral("NPP")});
    std::unique_ptr<TcdsQuery> query = TcdsQuery::CreateFromTable(target);
    query->ConvertQuotes = false;
    query->SetSQLText(sql);
    SetParamFromVariant(query->ParamByName(QStringLiteral("ND")), G44PrefText(dm->Decl, "ND"));
    SetParamFromVariant(query->ParamByName(QStringLiteral("G32")),
                        goods->FieldByName(QStringLiteral("G32"))->AsInteger());
    SetParamFromVariant(query->ParamByName(QStringLiteral("G440")), g440);
    SetParamFromVariant(query->ParamByName(QStringLiteral("G442")), number);
    SetParamFromVariant(query->ParamByName(QStringLiteral("G444")), name);
    if (kdt)
        SetParamFromVariant(query->ParamByName(QStringLiteral("NPP")), G44PrefText(dm->kdt, "NPP").toInt());
    query->Open();
    return query->IsEmpty();
}

void SelectG44Item7Doc(const QString &type, const QString &code, const QString &type1,
                       const QString &paymentKind)
{
    // Control runs in a fixed order: payment kind, classifier rows, user's marks, script, check
    // against box 44, window, saving of marks, new rows, print texts. Leaving at any point up to
    // the window changes neither box 44 nor the user's table.
    if (!dm || IsDeclTypeCond7() || type.isEmpty() || code.isEmpty())
        return;
    QString g440;
    try {
        // The script turns the payment kind into the G440 value, which is part of the check for
        // duplicates. A script error therefore ends the routine; without Python the value is
        // simply empty.
        g440 = PythonAvailable() ? GtdGetTamplat(paymentKind) : QString();
    } catch (const std::exception &e) {
        ShowErrorMsg(QString::fromUtf8(e.what()));
        return;
    }
    const std::unique_ptr<TDataSet> docs = PrefDocsSource() ? PrefDocsSource()(type, code, type1) : nullptr;
    if (!docs)
        return; // refused: as if there were none
    // The order matters. The shipped marks must be recorded before the user's are laid over them,
    // and the script comes last so that its answer prevails over both.
    const TG44PrefMarks shipped = G44PrefMarksOf(docs.get());
    G44PrefApplyUserMarks(docs.get(), type, code, type1);
    G44PrefCheckRecords(docs.get());
    // Unticks what box 44 already holds, so a second run for the same goods item does not propose
    // it again. The rows stay visible and can be ticked by hand.
    for (docs->First(); !docs->Eof(); docs->Next()) {
        TField *def = docs->FieldByName(QStringLiteral("DEF"));
        if (def->AsBoolean() &&
            !G44PrefDocMissing(g440, G44PrefText(docs.get(), "DOCNUM"), G44PrefText(docs.get(), "DOCNAME"))) {
            docs->Edit();
            def->SetAsBoolean(false);
            docs->Post();
        }
    }
    // The source may return no rows and the script may have removed them all; either way no window
    // is opened.
    if (docs->IsEmpty())
        return;
    docs->First();
    // Taken after all automatic changes, so whatever differs later was done in the window.
    const TG44PrefMarks shown = G44PrefMarksOf(docs.get());
    if (!G44PrefShowIfNeeded(docs.get()))
        return;
    try {
        G44PrefSaveUserMarks(type, code, type1, shipped, shown, G44PrefMarksOf(docs.get()));
    } catch (const std::exception &e) {
        // the documents still go into box 44; only the marks are not kept
        LogError(QStringLiteral("PREF_DOCSU: %1").arg(QString::fromUtf8(e.what())), 0);
    }
    TcdsTable *target = G44PrefTarget();
    const bool kdt = GetKdtMode();
    TDataSet *goods = kdt ? static_cast<TDataSet *>(dm->kdt_dob) : dm->Doblist;
    const QString nd = G44PrefText(dm->Decl, "ND");
    const int g32 = goods->FieldByName(QStringLiteral("G32"))->AsInteger();
    const int sheet = kdt ? G44PrefText(dm->kdt, "NPP").toInt() : 0;
    PostIfEditing(docs.get());
    // Must be taken before the first Append: the corrections handler receives it as the state to
    // compare with the table after the additions.
    const std::unique_ptr<TGoodsDigestList> before = kdt ? CreateGoodsNumberList(target) : nullptr;
    for (docs->First(); !docs->Eof(); docs->Next()) {
        const QString number = G44PrefText(docs.get(), "DOCNUM");
        const QString name = G44PrefText(docs.get(), "DOCNAME");
        // Box 44 is checked again because the user may have ticked a document it already has, or
        // edited a number or name in the window.
        if (!docs->FieldByName(QStringLiteral("DEF"))->AsBoolean() || !G44PrefDocMissing(g440, number, name))
            continue;
        const QString kind = G44PrefText(docs.get(), "DOCTYPE");
        target->Append();
        target->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
        target->FieldByName(QStringLiteral("G32"))->SetAsInteger(g32);
        if (kdt)
            target->FieldByName(QStringLiteral("NPP"))->SetAsInteger(sheet);
        // The group is the kind's first two characters if they are a number from 1 to 14: a kind
        // starting with 07 gives 07, one starting with 15 gives an empty group.
        target->FieldByName(QStringLiteral("GR_DOC"))->SetAsString(G44DocGroup(kind));
        target->FieldByName(QStringLiteral("G441"))->SetAsString(kind);
        target->FieldByName(QStringLiteral("G442"))->SetAsString(number);
        // An undated document leaves G443 unset instead of receiving a zero date.
        if (const TField *date = docs->FieldByName(QStringLiteral("DOCDATE")); !date->IsNull())
            target->FieldByName(QStringLiteral("G443"))->SetAsDateTime(date->AsDateTime());
        target->FieldByName(QStringLiteral("G444"))->SetAsString(name);
        target->FieldByName(QStringLiteral("G440"))->SetAsString(g440);
        // FindField is used because this column may be absent from the target table, and the mark
        // is then left out. The other columns are required.
        if (TField *mark = target->FindField(QStringLiteral("G44INDMARK")))
            mark->SetAsString(QStringLiteral("0"));
        target->Post();
    }
    // Called after the rows are posted, since the texts are built from the table. It runs even if
    // every document was skipped above.
    ApplyG44PrefDocs(nd, g32, sheet);
    if (!kdt || !before)
        return;
    if (G44PrefKdtCorrections()) {
        G44PrefKdtCorrections()(target, sheet, *before);
        return;
    }
    // The message is logged once per run of the program, however many goods items follow.
    static bool s_logged = false;
    if (!s_logged) {
        s_logged = true;
        LogError(QStringLiteral("Отметки корректировок графы 44 КДТ пока не входят в программу: документы по "
                                "преференциям добавлены без отметок."),
                 0);
    }
}

TG44PrefKdtCorrections &G44PrefKdtCorrections()
{
    // Empty until a handler is assigned; SelectG44Item7Doc tests for that before calling it.
    static TG44PrefKdtCorrections corrections;
    return corrections;
}

void ApplyG44PrefDocs(const QString &nd, int g32, int sheet)
{
    if (G44PrintTextBuilder())
        G44PrintTextBuilder()(nd, g32, sheet);
}

// --- warehouses ---------------------------------------------------------------------------

QString TZRNSkladsPython::GetModuleName() const
{
    return QStringLiteral("gtd.nsi.sklads");
}

bool TZRNSkladsPython::SetResultValue(const QString &name, const QVariant &value)
{
    // The base class sees every result first. The two parts of the warehouse key are then kept in
    // globals, where SelectSklad finds them once the dialog has closed; other names are accepted
    // and need nothing more.
    TZRNNSIPython::SetResultValue(name, value);
    if (name == u"NLIC")
        SkladSelectedNlic = value.toString();
    else if (name == u"KODT")
        SkladSelectedKodt = value.toString();
    return true;
}

bool SelectSklad(const QString &kodt, const QString &nlic, QStringList *list, bool closeAfter, TDateTime date)
{
    TcdsTable *sklads = PickerReferenceTable(QStringLiteral("Sklads"));
    // Closes the table on every way out, including a cancelled dialog and an exception, but only
    // if the caller asked for it.
    struct TCloser
    {
        TcdsTable *table;
        bool close;
        ~TCloser()
        {
            if (close && table)
                table->Close();
        }
    } closer{sklads, closeAfter};
    // The licence number narrows the list only together with a code. Code A with number 5 gives
    // KODT=A and NLIC=5; number 5 alone gives no conditions and is handed to the dialog as its own
    // argument below.
    QStringList params;
    if (!kodt.isEmpty()) {
        params << QStringLiteral("KODT=") + kodt;
        if (!nlic.isEmpty())
            params << QStringLiteral("NLIC=") + nlic;
    }
    TZRNSkladsPython dialog;
    // A date of 0 means "no date" and is passed as a null QDateTime. On refusal the caller's list
    // is left untouched.
    if (!RunNsiSelectDialog(
            dialog, kodt.isEmpty() ? nlic : QString(), QStringLiteral("Справочник складов (мест доставки)"),
            params.isEmpty() ? nullptr : &params, true, date == 0 ? QDateTime() : DateTimeToQDateTime(date)))
        return false;
    // The choice itself stands without the table; only the owner, address, dates and list cannot
    // be filled.
    if (!sklads)
        return true;
    if (!sklads->Active())
        sklads->Open();
    // Both fields are needed to find the row. If it is not found the function still returns true,
    // because the user did choose.
    if (sklads->Locate(QStringLiteral("KODT;NLIC"), QVariantList{SkladSelectedKodt, SkladSelectedNlic})) {
        if (list) {
            list->clear();
            // Each entry has the form FIELD=value, covering all columns of the row, so the caller
            // can look values up by field name.
            for (int i = 0; i < sklads->FieldCount(); ++i)
                list->append(sklads->Fields(i)->FieldName() + u'=' + sklads->Fields(i)->AsString());
        }
        SkladOwner = G44PrefText(sklads, "OWNER");
        SkladAddress = G44PrefText(sklads, "ADRS");
        SkladDateBegin = sklads->FieldByName(QStringLiteral("DBEGIN"))->AsDateTime();
        SkladDateEnd = sklads->FieldByName(QStringLiteral("DEND"))->AsDateTime();
    }
    return true;
}

void ShowSkladClassifier(TDateTime date)
{
    // For browsing only: no conditions are passed and the dialog's result is ignored. As in
    // SelectSklad, a date of 0 means no date.
    TZRNSkladsPython dialog;
    RunNsiSelectDialog(dialog, QString(), QStringLiteral("Справочник складов (мест доставки)"), nullptr,
                       false, date == 0 ? QDateTime() : DateTimeToQDateTime(date));
}
