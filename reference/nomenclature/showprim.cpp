// SPDX-License-Identifier: GPL-3.0-or-later
#include "reference/nomenclature/showprim.h"

#include "data/client/cdsquery.h"
#include "data/services/zrn_dbtools.h"
#include "framework/core/data3ini.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/grids/dbcontrols.h"
#include "framework/grids/gridlayout.h"
#include "framework/grids/zrn_grid.h"
#include "platform/db/dataset.h"
#include "platform/db/datasource.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "reference/classifiers/classform.h"
#include "reference/nomenclature/dm_tnved.h"
#include "reference/nomenclature/ratetexts.h"

#include <QtCore/QDate>
#include <QtCore/QScopeGuard>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolBar>
#include <QtWidgets/QVBoxLayout>

namespace {

// Builds a window listing the rate variants of one goods code, with the note of the current row
// below the grid, and returns the user's pick. ShowRateVariants drives it: LoadVariants fills an
// in-memory table from a query, Prepare restores the placement and applies the archive filter, and
// the modal run ends in a result code. Grid, memo and click handlers share the current row of that
// table. PRIM -1 marks the base row, and KIND holds the state of a row's dates, on which the
// filter works.
const QString s_showPrimSection = QStringLiteral("SH_PRIM");
// Memo height in pixels, used when the settings hold none or one too small to grab.
constexpr int ShowPrimMemoHeight = 78;

// The owner becomes the QObject parent and so deletes the action; the menu and the toolbar merely
// show it. An empty hint falls back to the text.
QAction *ShowPrimAction(QObject *owner, const QString &name, const QString &text, const QString &hint = {})
{
    auto *a = new QAction(text, owner);
    a->setObjectName(name);
    a->setToolTip(hint.isEmpty() ? text : hint);
    return a;
}

// CR LF, a lone CR and a lone LF each end one line; so does LF LF.
QString ShowPrimNoteLines(QString note)
{
    // Both line-end characters become one placeholder, so that a pair of them in any mix can be
    // folded by a single replacement. A BEL already in the note would turn into a line break too.
    const QChar bell(7);
    note.replace(u'\r', bell);
    note.replace(u'\n', bell);
    // The replacement does not rescan its own output: four marks (CR LF CR LF) become two, so one
    // blank line survives, and three (LF LF LF) also become two.
    note.replace(QString(2, bell), QString(bell));
    note.replace(bell, QStringLiteral("\r\n"));
    return note;
}

// The short name of a country in the classifier; empty when it has none.
QString ShowPrimCountryName(const QString &country)
{
    // Stays null unless the lookup fills it in, and null is returned as an empty string.
    QVariant name;
    ServerLookup(QStringLiteral("OKSMT"), QStringLiteral("KRNAIM"), QStringLiteral("KOD"), name, QString(),
                 {TVarRec(country)});
    return name.isNull() ? QString() : name.toString();
}

// A date of zero or below means "no date" and is stored as null, which keeps an open-ended period
// apart from a real date.
void ShowPrimSetDate(TField *target, TDateTime date)
{
    if (date > 0)
        target->SetAsDateTime(date);
    else
        target->Clear();
}

} // namespace

// Sorts a period against `now`: 1 in force, 2 not begun, 3 over, 4 what is left. A bound of zero
// or below is open. The begin counts as inside and the end as outside: with an end of 100, now
// 99.5 gives 1, now 100 gives 4 and now 100.5 gives 3. The list's filter keeps 0 to 2, so both 3
// and 4 count as archive.
int VariantKind(TDateTime now, TDateTime dateBegin, TDateTime dateEnd)
{
    if ((dateBegin <= 0 || dateBegin <= now) && (dateEnd <= 0 || now < dateEnd))
        return 1;
    // Tested before the end date, so a period whose end lies before its begin gives 2 while `now`
    // is still ahead of the begin.
    if (dateBegin > 0 && now < dateBegin)
        return 2;
    if (dateEnd > 0 && now > dateEnd)
        return 3;
    return 4;
}

TfmShowPrim::TfmShowPrim(QWidget *owner) : TDForm(owner)
{
    setObjectName(QStringLiteral("fmShowPrim"));
    setWindowTitle(QStringLiteral("Список вариантов ставок/признаков"));
    setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                   Qt::WindowCloseButtonHint);
    // Lets the form see keys before the focused grid does; FormKeyDown relies on it to catch
    // Enter.
    SetKeyPreview(true);
    resize(1278, 534);

    // The table has to exist with its fields before buildComponents, which binds the data source
    // to it and whose font handler reads m_prim.
    m_variants = std::make_unique<TDataSet>();
    TFieldDefs &defs = m_variants->FieldDefs();
    defs.Add(QStringLiteral("KIND"), ftSmallint);
    defs.Add(QStringLiteral("PRIM"), ftSmallint);
    // wide enough for the base row's "Для всех товаров" as well as a code
    defs.Add(QStringLiteral("CODEMIN"), ftString, 20);
    defs.Add(QStringLiteral("CODEMAX"), ftString, 10);
    defs.Add(QStringLiteral("MIN"), ftFloat);
    defs.Add(QStringLiteral("MAX"), ftFloat);
    defs.Add(QStringLiteral("TYPEMIN"), ftString, 4);
    defs.Add(QStringLiteral("TYPEMAX"), ftString, 4);
    defs.Add(QStringLiteral("SIGN"), ftString, 1);
    defs.Add(QStringLiteral("MIN2"), ftFloat);
    defs.Add(QStringLiteral("TYPEMIN2"), ftString, 4);
    defs.Add(QStringLiteral("SIGN2"), ftString, 1);
    defs.Add(QStringLiteral("DBEGIN"), ftDate);
    defs.Add(QStringLiteral("DEND"), ftDate);
    defs.Add(QStringLiteral("DOC_N"), ftString, 15);
    defs.Add(QStringLiteral("DOC_D"), ftDate);
    defs.Add(QStringLiteral("RATE"), ftString, 255);
    defs.Add(QStringLiteral("TAMPLAT"), ftString, 4);
    defs.Add(QStringLiteral("PREF"), ftString, 2);
    defs.Add(QStringLiteral("CU"), ftString, 4);
    defs.Add(QStringLiteral("COUNTRY"), ftString, 64);
    defs.Add(QStringLiteral("NOTE"), ftMemo);
    m_variants->AddIndex(QStringLiteral("INDEX1"), QStringLiteral("KIND;DBEGIN"), 0,
                         QStringLiteral("DBEGIN"));
    m_variants->CreateDataSet();
    // Rows are working copies that get rewritten in place, so no change log is kept for them.
    m_variants->SetLogChanges(false);
    // These pointers are looked up once and stay good across reloads, because LoadVariants empties
    // the rows and leaves the fields alone.
    m_kind = m_variants->FieldByName(QStringLiteral("KIND"));
    m_prim = m_variants->FieldByName(QStringLiteral("PRIM"));
    m_dateBegin = m_variants->FieldByName(QStringLiteral("DBEGIN"));
    m_dateEnd = m_variants->FieldByName(QStringLiteral("DEND"));
    // Runs while the table is filtered. A null KIND counts as 0, which keeps the base row visible,
    // since appendBaseRow leaves its KIND unset; kinds 3 and 4 are hidden.
    m_variants->OnFilterRecord = [this](TDataSet *, bool &accept) {
        const int kind = m_kind->IsNull() ? 0 : m_kind->AsInteger();
        accept = kind >= 0 && kind <= 2;
    };
    buildComponents();
}

TfmShowPrim::~TfmShowPrim()
{
    // Has to run here, while the grid and memo still exist; from a base class destructor virtual
    // calls would no longer reach this class.
    storeState();
    // The data source is a child object and outlives the member table: members are destroyed
    // first, children later in the QObject destructor. Without the detach it would be left
    // pointing at a deleted table.
    DataSource->SetDataSet(nullptr);
}

void TfmShowPrim::buildComponents()
{
    DataSource = new TDataSource(this);
    DataSource->setObjectName(QStringLiteral("DataSource"));
    DataSource->SetDataSet(m_variants.get());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *menu = new QMenuBar(this);
    menu->setObjectName(QStringLiteral("MainMenu"));
    QMenu *actions = menu->addMenu(QStringLiteral("Действия"));
    QMenu *notes = actions->addMenu(QStringLiteral("Примечания"));
    miSelect = ShowPrimAction(this, QStringLiteral("miSelect"), QStringLiteral("Выбор"));
    miShowDoc = ShowPrimAction(this, QStringLiteral("miShowDoc"), QStringLiteral("Просмотреть документ"));
    miClose = ShowPrimAction(this, QStringLiteral("miClose"), QStringLiteral("Выход"));
    notes->addAction(miSelect);
    notes->addAction(miShowDoc);
    notes->addSeparator();
    notes->addAction(miClose);
    layout->addWidget(menu);

    ToolBar = new QToolBar(this);
    ToolBar->setObjectName(QStringLiteral("ToolBar"));
    btnSelect = ShowPrimAction(this, QStringLiteral("btnSelect"), QStringLiteral("Выбор"),
                               QStringLiteral("Выбор примечания"));
    btnShowDoc = ShowPrimAction(this, QStringLiteral("btnShowDoc"), QStringLiteral("Документ"),
                                QStringLiteral("Посмотреть текст документа"));
    btnClose = ShowPrimAction(this, QStringLiteral("btnClose"), QStringLiteral("Выход"),
                              QStringLiteral("Выход без выбора"));
    btnFilter =
        ShowPrimAction(this, QStringLiteral("btnFilter"), QStringLiteral("Показать\\скрыть архивные"));
    btnFilter->setCheckable(true);
    // Hidden until Prepare decides whether this call of the window offers a choice.
    btnSelect->setVisible(false);
    for (QAction *a : {btnSelect, btnShowDoc, btnClose, btnFilter})
        ToolBar->addAction(a);
    layout->addWidget(ToolBar);

    Splitter = new QSplitter(Qt::Vertical, this);
    Splitter->setObjectName(QStringLiteral("Splitter"));
    DBGridEh = new TZRNGrid(Splitter);
    DBGridEh->setObjectName(QStringLiteral("DBGridEh"));
    DBGridEh->SetGridReadOnly(true);
    DBGridEh->SetRowSelect(true);
    DBGridEh->SetColor(TDBGridEh::InfoBackgroundColor());
    QFont gridFont(QStringLiteral("Tahoma"));
    gridFont.setPointSize(8);
    DBGridEh->setFont(gridFont);
    // the columns come before the open table, which would give one per field
    DBGridEh->AddColumn(QStringLiteral("CODEMIN"), QStringLiteral("Код с"), 80);
    DBGridEh->AddColumn(QStringLiteral("CODEMAX"), QStringLiteral("Код по"), 80);
    DBGridEh->AddColumn(QStringLiteral("RATE"), QStringLiteral("Ставка"), 250);
    DBGridEh->AddColumn(QStringLiteral("DBEGIN"), QStringLiteral("Дата начала"), 80);
    DBGridEh->AddColumn(QStringLiteral("DEND"), QStringLiteral("Дата окончания"), 90);
    DBGridEh->AddColumn(QStringLiteral("DOC_N"), QStringLiteral("Док. №"), 80);
    DBGridEh->AddColumn(QStringLiteral("DOC_D"), QStringLiteral("Док. дата"), 80);
    DBGridEh->AddColumn(QStringLiteral("COUNTRY"), QStringLiteral("Страна"), 80);
    DBGridEh->SetDataSource(DataSource);
    // the base row and the rows of the first note stand out
    DBGridEh->OnGetCellFont = [this](TDBGridEh *, TColumnEh *, QFont &font) {
        // Null is ruled out first so that a row without a note number is not taken for note 0.
        if (m_prim->IsNull())
            return false;
        const int prim = m_prim->AsInteger();
        if (prim != -1 && prim != 0)
            return false;
        font.setBold(true);
        return true;
    };
    DBMemo = new TDBMemo(Splitter);
    DBMemo->setObjectName(QStringLiteral("DBMemo"));
    DBMemo->setReadOnly(true);
    DBMemo->SetDataSource(DataSource);
    DBMemo->SetDataField(QStringLiteral("NOTE"));
    // Adding the widgets explicitly fixes their order, grid first and memo second, which the
    // stretch factor and both setSizes calls count on.
    Splitter->addWidget(DBGridEh);
    Splitter->addWidget(DBMemo);
    Splitter->setStretchFactor(0, 1);
    Splitter->setSizes({534 - 80, 80});
    layout->addWidget(Splitter, 1);

    connect(btnSelect, &QAction::triggered, this, &TfmShowPrim::btnSelectClick);
    connect(miSelect, &QAction::triggered, this, &TfmShowPrim::btnSelectClick);
    connect(btnShowDoc, &QAction::triggered, this, &TfmShowPrim::btnShowDocClick);
    connect(miShowDoc, &QAction::triggered, this, &TfmShowPrim::btnShowDocClick);
    connect(btnClose, &QAction::triggered, this, &TfmShowPrim::btnCloseClick);
    connect(miClose, &QAction::triggered, this, &TfmShowPrim::btnCloseClick);
    // Connected to `triggered`, which setChecked does not emit, so applyFilter can set the check
    // mark without coming back here.
    connect(btnFilter, &QAction::triggered, this, &TfmShowPrim::btnFilterClick);
    connect(DBGridEh, &QAbstractItemView::doubleClicked, this, &TfmShowPrim::btnSelectClick);
}

QString TfmShowPrim::GetSectionName() const
{
    return s_showPrimSection;
}

bool TfmShowPrim::GetHelpContext(QString &helpFile, int &command, int &data)
{
    helpFile = QStringLiteral("melkora.hlp");
    command = 1;
    data = 5500;
    return true;
}

void TfmShowPrim::SavePlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::SavePlacement(ini, section);
    SaveGridLayoutTo(ini, section, DBGridEh);
    // Height of the memo rather than of the grid, so that a window of another size next time gives
    // the difference to the grid.
    ini.WriteInteger(section, QStringLiteral("DBMemo"), DBMemo->height());
    ini.WriteString(section, QStringLiteral("ARCHIVE_FILTER"),
                    m_archiveFilter ? QStringLiteral("Да") : QStringLiteral("Нет"));
}

void TfmShowPrim::LoadPlacement(TZRNIniFile &ini, const QString &section)
{
    TDForm::LoadPlacement(ini, section);
    // Only the flag is read here; the table is not filtered until applyFilter runs. Without a
    // stored value archive rows are shown.
    m_archiveFilter = ini.ReadString(section, QStringLiteral("ARCHIVE_FILTER"), QStringLiteral("Нет")) ==
                      QStringLiteral("Да");
    LoadGridLayoutFrom(ini, section, DBGridEh, 23);
    int memo = ini.ReadInteger(section, QStringLiteral("DBMemo"), ShowPrimMemoHeight);
    // a memo squeezed below the splitter's handle could not be reached again
    if (memo < Splitter->handleWidth())
        memo = ShowPrimMemoHeight;
    // Leaves the grid at least 100 pixels in the requested sizes even if the splitter is not laid
    // out yet: height 30 and memo 78 give a total of 178, split 100 and 78; height 534 gives 456
    // and 78.
    const int total = std::max(Splitter->height(), memo + 100);
    Splitter->setSizes({total - memo, memo});
    // SavePlacement stores the memo's own height, so it is set directly too and does not wait for
    // the splitter's layout.
    DBMemo->resize(DBMemo->width(), memo);
}

// Adds the row for the rate that applies without a variant. `baseText` is shown as given with a
// suffix, so "5%" becomes "5% - (БАЗОВАЯ)". KIND is left null: the filter shows such a row, and
// the search in takeQueryRow passes over it.
void TfmShowPrim::appendBaseRow(int version, int kind, const QString &code, const QString &baseText)
{
    TRateInfo info;
    if (dm_tnved)
        dm_tnved->GetRateInfo(version, kind, code, info);
    TDataSet *t = m_variants.get();
    t->Append();
    // The mark by which btnSelectClick tells the base row from a variant, and which makes it bold.
    m_prim->SetAsInteger(-1);
    // A document number decides whether the base rate has a source of its own; without one the
    // code column says that it holds for all goods.
    if (!info.DocNumber.isEmpty()) {
        t->FieldByName(QStringLiteral("CODEMIN"))->SetAsString(info.CodeMin);
        t->FieldByName(QStringLiteral("DOC_N"))->SetAsString(info.DocNumber);
        ShowPrimSetDate(t->FieldByName(QStringLiteral("DOC_D")), info.DocDate);
    } else {
        t->FieldByName(QStringLiteral("CODEMIN"))->SetAsString(QStringLiteral("Для всех товаров"));
    }
    t->FieldByName(QStringLiteral("RATE"))->SetAsString(QStringLiteral("%1 - (БАЗОВАЯ)").arg(baseText));
    t->FieldByName(QStringLiteral("NOTE"))->SetAsString(ShowPrimNoteLines(info.Note));
    ShowPrimSetDate(m_dateBegin, info.DateBegin);
    ShowPrimSetDate(m_dateEnd, info.DateEnd);
    t->FieldByName(QStringLiteral("PREF"))->SetAsString(info.Pref);
    t->Post();
}

// Copies one query row into the table, by replacing a matching row or adding a new one, then works
// out RATE, COUNTRY and KIND. `now` comes from the caller, so that all rows of one load are judged
// at the same moment.
void TfmShowPrim::takeQueryRow(TDataSet *q, TDateTime now)
{
    TDataSet *t = m_variants.get();
    // A column missing from the query reads as empty text rather than raising an error.
    const auto text = [q](const char *name) {
        const TField *f = q->FindField(QLatin1String(name));
        return f ? f->AsString() : QString();
    };
    const TField *qPrim = q->FindField(QStringLiteral("PRIM"));
    // An invalid variant stands for a null note number, so that null matches null in the search
    // below and stays distinct from 0.
    const QVariant prim = qPrim && !qPrim->IsNull() ? QVariant(qPrim->AsInteger()) : QVariant();
    const QString cu = text("CU");
    // Taken from the row itself, not from the sign asked for in LoadVariants, as the search and
    // the rate text depend on the kind of this very row.
    const int sign = q->FieldByName(QStringLiteral("PRIZNAK"))->AsInteger();
    // a later row of the other countries' duty replaces the one of its note in force
    bool found = false;
    // A match needs the same CU, the same PRIM and KIND 1. The loop breaks with the cursor on the
    // match, and the Edit below relies on that position; rows with another KIND are kept and the
    // new one is added beside them.
    if (sign == 30)
        for (t->First(); !t->Eof(); t->Next())
            if (t->FieldByName(QStringLiteral("CU"))->AsString() == cu && !m_kind->IsNull() &&
                m_kind->AsInteger() == 1 &&
                (m_prim->IsNull() ? !prim.isValid() : prim == m_prim->AsInteger())) {
                found = true;
                break;
            }
    if (found)
        t->Edit();
    else
        t->Append();
    // Goes by the table's fields and looks each up by name, so extra query columns are ignored. A
    // field the query lacks is skipped: it stays null in an added row and keeps its old value in a
    // replaced one.
    for (int i = 0; i < t->FieldCount(); ++i) {
        TField *target = t->Fields(i);
        TField *source = q->FindField(target->FieldName());
        if (!source)
            continue;
        // Clearing matters when a row is replaced, as the old row's value would otherwise remain.
        if (source->IsNull())
            target->Clear();
        else if (target->DataType() == ftDate)
            ShowPrimSetDate(target, TnvedFieldDate(source));
        else
            target->SetAsVariant(source->AsVariant());
    }
    // Set after the copy loop, so that the composed text wins over a column of the same name in
    // the query.
    t->FieldByName(QStringLiteral("RATE"))
        ->SetAsString(BuildRateText(sign, text("MIN"), text("TYPEMIN"), text("MAX"), text("TYPEMAX"),
                                    text("MIN2"), text("TYPEMIN2"), text("PREF"), text("SIGN"), text("SIGN2"),
                                    QString(), text("TAMPLAT"), QString()));
    // Only a three-character CU is looked up as a country; with any other length the column is
    // left empty.
    t->FieldByName(QStringLiteral("COUNTRY"))
        ->SetAsString(cu.size() == 3 ? ShowPrimCountryName(cu) : QString());
    // Note -1 gets KIND 0 whatever its dates are, so the filter does not hide it. The others are
    // judged by the dates just copied, so this has to follow the loop.
    if (prim.isValid() && prim.toInt() == -1)
        m_kind->SetAsInteger(0);
    else
        m_kind->SetAsInteger(VariantKind(now, TnvedFieldDate(m_dateBegin), TnvedFieldDate(m_dateEnd)));
    t->Post();
}

// Refills the table from the nomenclature for one code and country. It can be called again, since
// old rows are dropped first. Throws when the nomenclature module does not exist, before the table
// is touched.
void TfmShowPrim::LoadVariants(int version, int kind, const QString &country, int indicator,
                               const QString &code, const QString &baseText)
{
    if (!dm_tnved)
        throw EZRNError(QStringLiteral("Модуль ТН ВЭД не создан"));
    const int sign = SignForCountry(kind, country);
    // Signs 15 and 30 come with any note number, null included; other signs need one above zero.
    QString extra = QStringLiteral(" AND ((PRIZNAK = 15 OR PRIZNAK = 30) OR (PRIM > 0))");
    // Indicator 2 with kind 11 or 16 narrows the rows to ISPRIM 2; every other combination also
    // takes rows where ISPRIM is null.
    extra += (kind == 11 || kind == 16) && indicator == 2
                 ? QStringLiteral(" AND (ISPRIM = 2)")
                 : QStringLiteral(" AND ((ISPRIM IS NULL) OR (ISPRIM = 2))");
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm_tnved->TnvedAll);
    // The order matters for sign 30: when several rows share CU and PRIM, a later one can
    // overwrite an earlier one in takeQueryRow.
    BuildTnvedAllQuery(q.get(), version, sign, code, 0, country, extra,
                       QStringLiteral("CU, CODEMIN, CODEMAX, PRIM DESC, DBEGIN DESC"), nullptr);
    q->OpenRows();

    TDataSet *t = m_variants.get();
    t->DisableControls();
    // Turns the controls back on even if loading throws; otherwise the grid and memo would stay
    // frozen.
    const auto enable = qScopeGuard([t] { t->EnableControls(); });
    // The filter is off while the table is emptied and filled, so that rows are handled whatever
    // their KIND, and its state is put back at the end.
    const bool filtered = t->Filtered();
    t->SetFiltered(false);
    t->EmptyDataSet();
    t->SetIndexFieldNames(QString());
    // Kinds 15 and 29 to 32 get no base row: 28 and 33 have one, 30 does not.
    if (kind != 15 && (kind < 29 || kind > 32))
        appendBaseRow(version, kind, code, baseText);
    // Sorts the rows by country first, then by date state and note, in place of the order in which
    // the query delivers them.
    t->SetIndexFieldNames(QStringLiteral("CU;KIND;PRIM;DBEGIN"));
    const TDateTime now = NowDateTime();
    for (q->First(); !q->Eof(); q->Next())
        takeQueryRow(q.get(), now);
    t->SetFiltered(filtered);
    t->First();
}

// Readies a loaded window for showing. The default title stays when the versions service is absent
// or does not know the version.
void TfmShowPrim::Prepare(int version, const QString &kindName, bool selectEnabled)
{
    if (const ComPtr<IZRNTnvedVersions> versions = HostService<IZRNTnvedVersions>()) {
        ComPtr<IZRNTnvedVersion> found;
        if (versions->FindByNumber(version, found.put()) && found)
            setWindowTitle(
                QStringLiteral("[%1] %2").arg(found->GetName(), QStringLiteral("Примечания по ") + kindName));
    }
    miSelect->setVisible(selectEnabled);
    btnSelect->setVisible(selectEnabled);
    // Has to come before applyFilter, so that the filter is applied with the flag as it stands
    // after the form is set up.
    Construct();
    applyFilter();
}

void TfmShowPrim::applyFilter()
{
    // Checked means that archive rows are hidden. The mark is set from the flag, so the button,
    // the table and the stored setting agree.
    btnFilter->setChecked(m_archiveFilter);
    m_variants->SetFiltered(m_archiveFilter);
    // The row that was current may just have been filtered out, so the cursor goes back to the
    // top.
    m_variants->First();
}

// Closes the window with the current row as the answer. On an empty list nothing happens and the
// window stays open. Buttons, double click and Enter all end up here.
void TfmShowPrim::btnSelectClick()
{
    TDataSet *t = m_variants.get();
    if (t->IsEmpty())
        return;
    if (!m_prim->IsNull() && m_prim->AsInteger() == -1) {
        // The base row has its own result code and leaves m_chosen as it was; the caller has to
        // take the rate from its base record.
        done(RateVariantBaseChosen);
        return;
    }
    const auto text = [t](const char *name) { return t->FieldByName(QLatin1String(name))->AsString(); };
    m_chosen.Min = text("MIN");
    m_chosen.Max = text("MAX");
    m_chosen.TypeMin = text("TYPEMIN");
    m_chosen.TypeMax = text("TYPEMAX");
    m_chosen.Sign = text("SIGN");
    m_chosen.Sign2 = text("SIGN2");
    m_chosen.TypeMin2 = text("TYPEMIN2");
    m_chosen.Min2 = text("MIN2");
    m_chosen.CU = text("CU");
    m_chosen.TamPlat = text("TAMPLAT");
    // The table has a single TAMPLAT column, so both parts of the rate get the same value.
    m_chosen.TamPlat2 = m_chosen.TamPlat;
    m_chosen.Pref = text("PREF");
    done(QDialog::Accepted);
}

// Passes on the document of the current row; for a base row without a document the number is empty
// and CODEMIN holds the "Для всех товаров" text instead of a code.
void TfmShowPrim::btnShowDocClick()
{
    TDataSet *t = m_variants.get();
    if (t->IsEmpty())
        return;
    const QString number = t->FieldByName(QStringLiteral("DOC_N"))->AsString();
    const TDateTime date = TnvedFieldDate(t->FieldByName(QStringLiteral("DOC_D")));
    ShowRateDocument(number, date, t->FieldByName(QStringLiteral("CODEMIN"))->AsString());
}

void TfmShowPrim::btnCloseClick()
{
    done(QDialog::Rejected);
}

void TfmShowPrim::btnFilterClick()
{
    // Flips the flag itself and lets applyFilter set the button, so the button's own toggle on the
    // click is not relied on.
    m_archiveFilter = !m_archiveFilter;
    applyFilter();
}

void TfmShowPrim::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        // Zero marks the key as used, so that it is not handled a second time after the choice.
        key = 0;
        btnSelectClick();
        return;
    }
    TDForm::FormKeyDown(key, shift);
}

// Prefers the host's document viewer and falls back to a message with number and date. An empty
// number then means a default value, and the date is not looked at.
void ShowRateDocument(const QString &number, TDateTime date, const QString &codeMin)
{
    if (const ComPtr<IZRNLegalDocumentViewer> viewer = HostService<IZRNLegalDocumentViewer>()) {
        viewer->ShowDocument(number, date, codeMin);
        return;
    }
    if (!number.isEmpty())
        ShowInfoMsgFmt(QStringLiteral("№ %s от %s"),
                       {number, DateTimeToQDate(date).toString(QStringLiteral("dd.MM.yyyy"))});
    else
        ShowInfoMsg(QStringLiteral("Значение по умолчанию..."));
}

// Runs the window once and returns its result code. `chosen` is written only on Accepted; after a
// cancel or a base row it keeps the caller's value, so the result has to be checked before it is
// used.
int ShowRateVariants(int version, int kind, const QString &kindName, const QString &country, int indicator,
                     bool selectEnabled, const QString &code, const QString &baseText, TRateVariant *chosen)
{
    TfmShowPrim window;
    // Loading comes first: if it throws, no window has been shown, and Prepare then filters rows
    // that are already there.
    window.LoadVariants(version, kind, country, indicator, code, baseText);
    window.Prepare(version, kindName, selectEnabled);
    const int result = RunReferenceDialog(&window);
    // Copied out before the return, as the window and its answer are gone once the function ends.
    if (result == QDialog::Accepted && chosen)
        *chosen = window.Chosen();
    return result;
}

int ShowRateVariantsForCountry(int version, int kind, const QString &kindName, const QString &country,
                               int indicator, const QString &code, const QString &baseText,
                               TRateVariant *chosen)
{
    return ShowRateVariants(version, kind, kindName, country, indicator, true, code, baseText, chosen);
}

// View for country 643 with the select commands hidden. No place for a variant is passed, so the
// caller learns the result code alone.
int ShowRateVariantsRu(int version, int kind, const QString &kindName, int indicator, const QString &code,
                       const QString &baseText)
{
    return ShowRateVariants(version, kind, kindName, QStringLiteral("643"), indicator, false, code, baseText);
}
