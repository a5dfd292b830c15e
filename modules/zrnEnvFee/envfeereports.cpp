// SPDX-License-Identifier: GPL-3.0-or-later
#include "modules/zrnEnvFee/envfeereports.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstable.h"
#include "data/intf/zrn_recordintf.h"
#include "declaration/model/declrefdata.h"
#include "declaration/model/usersettings.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/strutils.h"
#include "modules/zrnEnvFee/envfeedm.h"
#include "modules/zrnEnvFee/envfeeintf.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "services/modules/programfolder.h"
#include "reference/registers/reg_tiintf.h"
#include "report/manager/zrn_reportintf.h"

#include <QtGui/QKeyEvent>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QDateEdit>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QGroupBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QVBoxLayout>

namespace envfee {

namespace {

// Builds the printed fee reports: a dialog collects the payer, period and signer, queries select
// the fee rows, and packages join report pages with the datasets they print. A package's Build
// posts open edits and then calls BuildMembers, which checks the data, asks for settings where
// needed and adds the pages. Reports take datasets by raw pointer, so tables made for one run are
// handed to Keep and live until the package is cleared or destroyed. Filters are added to the SQL
// as text with named parameters, and these must be bound before the query is opened.
const QString s_settingsSection = QStringLiteral("Forms\\TfmReportSettings");
const QString s_blankType = QStringLiteral("ЭКОСБОР");
// NULL and 0 both count as not deleted, so rows in which the mark was never set stay in the
// report. The text starts with AND and names Decl, so it fits only after a WHERE term in a query
// that joins that table.
const QString s_deletedFilter =
    QStringLiteral("AND ((Decl.DELETED IS NULL) OR (CAST(Decl.DELETED AS INTEGER) = 0))");

// The function-local static is built on first use, so the hook can be set at any time without
// depending on the order of static initialisation.
TReportSettingsRunner &ReportSettingsRunner()
{
    static TReportSettingsRunner s_runner;
    return s_runner;
}

// An empty hook means the dialog is run modally. A hook set through SetReportSettingsRunner gets
// the finished dialog instead and answers in the same result codes.
int RunReportSettings(TfmReportSettings &dialog)
{
    return ReportSettingsRunner() ? ReportSettingsRunner()(dialog) : dialog.exec();
}

// ReportConditions leaves out the terms for settings that are not given, so the parameters present
// differ from query to query. Looking for each name in the text keeps a parameter from being set
// that the query does not have.
void BindReportParams(TcdsQuery *q, const TEnvFeeReportSettings &s)
{
    const QString text = q->SQLText();
    if (text.contains(QStringLiteral(":G084C")))
        q->ParamByName(QStringLiteral("G084C"))->SetAsString(s.INN);
    if (text.contains(QStringLiteral(":BEGDATE")))
        q->ParamByName(QStringLiteral("BEGDATE"))->SetAsDateTime((s.BeginDate).startOfDay());
    if (text.contains(QStringLiteral(":ENDDATE")))
        q->ParamByName(QStringLiteral("ENDDATE"))->SetAsDateTime((s.EndDate).startOfDay());
}

QStringList ReportConditions(const TEnvFeeReportSettings &s, const QString &dateField)
{
    QStringList sql;
    // The mask tests one bit and ignores the others: a status of 18 (16 + 2) passes, a status of 2
    // does not.
    if (s.OnlyReleased)
        sql << QStringLiteral("AND Decl.Status & 16 = 16");
    if (!s.INN.isEmpty())
        sql << BuildPayerFilter(s);
    if (s.BeginDate.isValid())
        sql << QStringLiteral("AND %1 >= :BEGDATE").arg(dateField);
    if (s.EndDate.isValid())
        sql << QStringLiteral("AND %1 <= :ENDDATE").arg(dateField);
    return sql;
}

std::unique_ptr<TcdsQuery> OpenReportQuery(Tdm &dm, const QStringList &sql, const TEnvFeeReportSettings &s)
{
    std::unique_ptr<TcdsQuery> q = dm.DataQuery(sql.join(u'\n'));
    // Binding comes between making the query and opening it, as Open runs the statement with the
    // values set by then.
    BindReportParams(q.get(), s);
    q->Open();
    return q;
}

// Walks the whole dataset and then puts the cursor back, since the table may be the one shown on
// screen or the one the report is printing from. NULL adds nothing: values 10, NULL and 2.5 give
// 12.5. A missing field, a closed table or a null dataset gives 0.
double SumOfField(TDataSet *ds, const QString &field)
{
    TField *f = ds ? ds->FindField(field) : nullptr;
    if (!f || !ds->Active())
        return 0;
    double sum = 0;
    const TBookmark position = ds->GetBookmark();
    // Controls are detached for the walk, otherwise linked views would follow the cursor through
    // each row.
    ds->DisableControls();
    for (ds->First(); !ds->Eof(); ds->Next())
        sum += f->IsNull() ? 0 : f->AsFloat();
    if (ds->BookmarkValid(position))
        ds->GotoBookmark(position);
    ds->EnableControls();
    return sum;
}

// The payer rows of one INN (the caller keeps the subset).
std::unique_ptr<TcdsTable> PayerSubset(Tdm &dm, const QString &inn)
{
    // ENVFEEL is loaded for the current report number only if it is closed. The subset is then cut
    // by the pair of report number and INN, so the same payer in another report does not match.
    if (!dm.ENVFEEL->Active())
        dm.OpenForKeys(dm.ENVFEEL, {QStringLiteral("NPP")}, {dm.GetReportNumber()});
    std::unique_ptr<TcdsTable> subset = dm.ENVFEEL->CreateSubset(
        QStringLiteral("NPP;INN"), {TVarRec(dm.GetReportNumber().toInt()), TVarRec(inn)}, true, false, -1,
        false, true);
    // An empty subset is an error here, so callers can read payer fields from the result without
    // checking for rows.
    if (!subset || subset->IsEmpty())
        throw EZRNError(QStringLiteral("Сведения по экологическому сбору для ИНН: %1 отсутствуют!").arg(inn));
    return subset;
}

} // namespace

// --- settings dialog ---------------------------------------------------------------

TfmReportSettings::TfmReportSettings(QWidget *parent) : TDForm(parent)
{
    setObjectName(QStringLiteral("fmReportSettings"));
    setWindowTitle(QStringLiteral("Параметры отчета"));
    auto *layout = new QVBoxLayout(this);
    InnGroup = new QGroupBox(QStringLiteral(" ИНН организации/физ. лица (ИП) "), this);
    auto *inn = new QVBoxLayout(InnGroup);
    edINN = new QLineEdit(InnGroup);
    edINN->setObjectName(QStringLiteral("edINN"));
    // The filter is what lets eventFilter see a double click in the edit and open the organisation
    // list.
    edINN->installEventFilter(this);
    inn->addWidget(edINN);
    cbG08 = new QCheckBox(QStringLiteral("Гр. 8 Получатель"), InnGroup);
    cbG14 = new QCheckBox(QStringLiteral("Гр. 14 Декларант"), InnGroup);
    inn->addWidget(cbG08);
    inn->addWidget(cbG14);
    // one of the two is always ticked
    connect(cbG08, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            cbG14->setChecked(true);
    });
    connect(cbG14, &QCheckBox::toggled, this, [this](bool on) {
        if (!on)
            cbG08->setChecked(true);
    });
    layout->addWidget(InnGroup);

    PeriodGroup = new QGroupBox(QStringLiteral(" Период "), this);
    auto *period = new QFormLayout(PeriodGroup);
    edBegin = new QDateEdit(PeriodGroup);
    edEnd = new QDateEdit(PeriodGroup);
    for (QDateEdit *e : {edBegin, edEnd}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    }
    period->addRow(QStringLiteral("с"), edBegin);
    period->addRow(QStringLiteral("по"), edEnd);
    cbPeriodReleased =
        new QCheckBox(QStringLiteral("Только выпущенные ДТ с таможенным номером"), PeriodGroup);
    period->addRow(cbPeriodReleased);
    layout->addWidget(PeriodGroup);

    YearGroup = new QGroupBox(QStringLiteral(" Фильтр "), this);
    auto *year = new QFormLayout(YearGroup);
    edYear = new QSpinBox(YearGroup);
    edYear->setRange(2000, 2100);
    year->addRow(QStringLiteral("Год"), edYear);
    cbYearReleased = new QCheckBox(QStringLiteral("Только выпущенные ДТ с там. номером"), YearGroup);
    cbYearReleased->setObjectName(QStringLiteral("cbYearReleased"));
    year->addRow(cbYearReleased);
    layout->addWidget(YearGroup);

    auto *person = new QGroupBox(QStringLiteral(" ФИО лица, заполняющего отчетность "), this);
    auto *personForm = new QFormLayout(person);
    const char *labels[] = {"Фамилия", "Имя", "Отчество", "Должность"};
    for (int i = 0; i < 4; ++i) {
        edPerson[i] = new QLineEdit(person);
        edPerson[i]->setObjectName(QStringLiteral("edPerson%1").arg(i));
        personForm->addRow(QString::fromUtf8(labels[i]), edPerson[i]);
    }
    cbCEO = new QCheckBox(QStringLiteral("Ген. директор"), person);
    personForm->addRow(cbCEO);
    layout->addWidget(person);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *ok = buttons->addButton(QStringLiteral("Ok"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btOk"));
    buttons->addButton(QStringLiteral("Отмена"), QDialogButtonBox::RejectRole);
    // An EZRNError is caught inside the slot because exceptions must not pass through Qt's event
    // dispatch. The dialog stays open after the message, so the user can correct the input.
    connect(ok, &QPushButton::clicked, this, [this] {
        try {
            OkClick();
        } catch (const EZRNError &e) {
            ShowErrorMsg(e.message());
        }
    });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    loadValues();
}

TfmReportSettings::~TfmReportSettings() = default;

// Without stored values the period runs from 1 January to 31 December of the current year and the
// year is the current one. Dates are kept as ISO text, so reading them back does not depend on the
// display format.
void TfmReportSettings::loadValues()
{
    const int year = QDate::currentDate().year();
    QVariant v;
    ReadUserSettingVar(QStringLiteral("S"), s_settingsSection, QStringLiteral("BDATE"), v,
                       QDate(year, 1, 1).toString(Qt::ISODate));
    edBegin->setDate(QDate::fromString(v.toString(), Qt::ISODate));
    ReadUserSettingVar(QStringLiteral("S"), s_settingsSection, QStringLiteral("EDATE"), v,
                       QDate(year, 12, 31).toString(Qt::ISODate));
    edEnd->setDate(QDate::fromString(v.toString(), Qt::ISODate));
    ReadUserSettingVar(QStringLiteral("I"), s_settingsSection, QStringLiteral("YEAR"), v, year);
    // The spin box clamps to its range, so a stored 1990 would show as 2000.
    edYear->setValue(v.toInt());
    edINN->setText(ReadUserSettingString(s_settingsSection, QStringLiteral("INN"), QString()));
    // One stored flag feeds both boxes, because only one of the period and year groups is offered
    // at a time; StoreValues writes back the box that belongs to the group in use.
    const bool released = ReadUserSettingBool(s_settingsSection, QStringLiteral("G07"), true);
    cbPeriodReleased->setChecked(released);
    cbYearReleased->setChecked(released);
    cbG08->setChecked(ReadUserSettingBool(s_settingsSection, QStringLiteral("G08"), true));
    cbG14->setChecked(ReadUserSettingBool(s_settingsSection, QStringLiteral("G14"), true));
    const char *keys[] = {"NAME", "SURNAME", "PATRONYMIC", "POSITION"};
    for (int i = 0; i < 4; ++i)
        edPerson[i]->setText(ReadUserSettingString(s_settingsSection, QLatin1String(keys[i]), QString()));
    cbCEO->setChecked(ReadUserSettingBool(s_settingsSection, QStringLiteral("ISCEO"), false));
}

void TfmReportSettings::StoreValues()
{
    WriteUserSettingString(s_settingsSection, QStringLiteral("BDATE"), edBegin->date().toString(Qt::ISODate));
    WriteUserSettingString(s_settingsSection, QStringLiteral("EDATE"), edEnd->date().toString(Qt::ISODate));
    WriteUserSettingVar(QStringLiteral("I"), s_settingsSection, QStringLiteral("YEAR"), edYear->value());
    WriteUserSettingString(s_settingsSection, QStringLiteral("INN"), edINN->text());
    WriteUserSettingBool(s_settingsSection, QStringLiteral("G07"),
                         PeriodGroup->isVisibleTo(this) ? cbPeriodReleased->isChecked()
                                                        : cbYearReleased->isChecked());
    WriteUserSettingBool(s_settingsSection, QStringLiteral("G08"), cbG08->isChecked());
    WriteUserSettingBool(s_settingsSection, QStringLiteral("G14"), cbG14->isChecked());
    const char *keys[] = {"NAME", "SURNAME", "PATRONYMIC", "POSITION"};
    for (int i = 0; i < 4; ++i)
        WriteUserSettingString(s_settingsSection, QLatin1String(keys[i]), edPerson[i]->text());
    WriteUserSettingBool(s_settingsSection, QStringLiteral("ISCEO"), cbCEO->isChecked());
}

// The INN is demanded only while the year group is offered, since the year report is made for one
// payer; the period list may cover all of them. The check stands before StoreValues, so refused
// input is not saved.
void TfmReportSettings::OkClick()
{
    if (YearGroup->isVisibleTo(this) && edINN->text().trimmed().isEmpty())
        throw EZRNError(QStringLiteral("Для формирования отчета выберите организацию или физ. лицо"));
    StoreValues();
    accept();
}

// Looks up the organisation by the part of the text before " - ", so a field already filled by an
// earlier choice can be used to search again. A cancelled or failed selection leaves the field as
// it was.
void TfmReportSettings::SelectPayer()
{
    const ComPtr<IZRNReg_ti> reg = HostService<IZRNReg_ti>();
    ComPtr<IZRNDataRecord> record;
    if (!reg ||
        reg->SelectOrganisation(edINN->text().section(QStringLiteral(" - "), 0, 0).trimmed(), QString(), 0,
                                record.put(),
                                QStringLiteral("Выберите организацию из справочника")) != S_OK ||
        !record)
        return;
    const QVariantMap org = RecordValues(record.get());
    // The edit now holds "INN - name", for instance "1234567890 - Firm". Readers must cut it at "
    // - " as EnvFeeAskSettings does; the whole text would match no INN in the database.
    edINN->setText(org.value(QStringLiteral("INN")).toString().trimmed() + QStringLiteral(" - ") +
                   org.value(QStringLiteral("ZAYV")).toString().trimmed());
}

void TfmReportSettings::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    if (key == Qt::Key_F4 && focusWidget() == edINN) {
        // Zeroing the key marks it as handled, and the base class is not called for it.
        key = 0;
        SelectPayer();
        return;
    }
    TDForm::FormKeyDown(key, shift);
}

bool TfmReportSettings::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == edINN && event->type() == QEvent::MouseButtonDblClick) {
        SelectPayer();
        return true;
    }
    return TDForm::eventFilter(watched, event);
}

namespace {

// Fills s only when the dialog is accepted; on cancel the caller's settings stay untouched. The
// flag period chooses between the date range and the year, and hide removes the INN group and the
// date range.
bool EnvFeeAskSettings(QWidget *owner, TEnvFeeReportSettings &s, bool hide, bool period)
{
    TfmReportSettings dialog(owner);
    // Visibility is set before the dialog runs because OkClick and StoreValues decide by it which
    // checks apply and which box is saved.
    dialog.YearGroup->setVisible(!period);
    dialog.PeriodGroup->setVisible(period && !hide);
    dialog.InnGroup->setVisible(!hide);
    if (RunReportSettings(dialog) != QDialog::Accepted)
        return false;
    // Cuts the name off: "1234567890 - Firm" gives "1234567890", and a bare number comes through
    // unchanged.
    s.INN = dialog.edINN->text().section(QStringLiteral(" - "), 0, 0).trimmed();
    if (period) {
        if (!hide) {
            s.BeginDate = dialog.edBegin->date();
            s.EndDate = dialog.edEnd->date();
            // A zero year makes EnvFeePeriodText describe the two dates and not a year.
            s.Year = 0;
            s.OnlyReleased = dialog.cbPeriodReleased->isChecked();
        } else {
            // Invalid dates switch off the date conditions in ReportConditions, and the heading
            // falls back to the year.
            s.BeginDate = s.EndDate = QDate();
            s.Year = dialog.edYear->value();
            s.OnlyReleased = dialog.cbYearReleased->isChecked();
        }
    } else {
        s.BeginDate = dialog.edBegin->date();
        s.EndDate = dialog.edEnd->date();
        s.Year = dialog.edYear->value();
        s.OnlyReleased = !hide && dialog.cbYearReleased->isChecked();
    }
    s.ByRecipient = dialog.cbG08->isChecked();
    s.ByDeclarant = dialog.cbG14->isChecked();
    s.PersonLastName = dialog.edPerson[0]->text();
    s.PersonFirstName = dialog.edPerson[1]->text();
    s.PersonPatronymic = dialog.edPerson[2]->text();
    s.PersonPosition = dialog.edPerson[3]->text();
    s.PersonIsCEO = dialog.cbCEO->isChecked();
    return true;
}

} // namespace

bool AskPeriodSettings(QWidget *owner, TEnvFeeReportSettings &settings, bool hide)
{
    return EnvFeeAskSettings(owner, settings, hide, true);
}

bool AskYearSettings(QWidget *owner, TEnvFeeReportSettings &settings, bool hide)
{
    return EnvFeeAskSettings(owner, settings, hide, false);
}

// Answers the former hook, so a caller can put it back afterwards. Passing an empty one restores
// the modal dialog.
TReportSettingsRunner SetReportSettingsRunner(TReportSettingsRunner runner)
{
    return std::exchange(ReportSettingsRunner(), std::move(runner));
}

// --- queries -----------------------------------------------------------------------

QString BuildPayerFilter(const TEnvFeeReportSettings &settings)
{
    QStringList terms;
    if (settings.ByRecipient)
        terms << QStringLiteral("Decl.G084C = :G084C");
    if (settings.ByDeclarant)
        terms << QStringLiteral("Decl.G144C = :G084C");
    return terms.isEmpty() ? QString() : QStringLiteral(" AND (%1)").arg(terms.join(QStringLiteral(" OR ")));
}

// The fee table's own ND stands for the declaration's: a second ND column
// would make the result's field names clash.
std::unique_ptr<TcdsQuery> OpenGoodsReportQuery(Tdm &dm, const TEnvFeeReportSettings &s, bool grouped)
{
    // The joins are LEFT, but the WHERE terms on ENVFEE1 drop declarations without a matching fee
    // row, so only declarations with goods in the current report remain.
    QStringList sql{QStringLiteral("SELECT Decl.G07, ENVFEE1.* FROM Decl"),
                    QStringLiteral("LEFT JOIN ENVFEEH ON ENVFEEH.ND = Decl.ND"),
                    QStringLiteral("LEFT JOIN ENVFEE1 ON ENVFEE1.ND = Decl.ND AND ENVFEE1.NPP = ENVFEEH.NPP"),
                    QStringLiteral("WHERE ENVFEE1.ND IS NOT NULL"),
                    QStringLiteral("AND ENVFEE1.NPP = %1").arg(dm.GetReportNumber().toInt()),
                    s_deletedFilter,
                    QStringLiteral("AND Decl.G011 = 'ИМ'")};
    sql << ReportConditions(s, QStringLiteral("Decl.G542"));
    // Grouped output needs the rows of one NGR next to each other within a declaration; plain
    // output follows G32 alone. The order clause has to come after the conditions, which continue
    // the WHERE.
    sql << (grouped ? QStringLiteral("ORDER BY Decl.ND, ENVFEE1.NGR, ENVFEE1.G32")
                    : QStringLiteral("ORDER BY Decl.ND, ENVFEE1.G32"));
    return OpenReportQuery(dm, sql, s);
}

std::unique_ptr<TcdsQuery> OpenPackagingReportQuery(Tdm &dm, const TEnvFeeReportSettings &s, bool grouped)
{
    QStringList sql{QStringLiteral("SELECT Decl.G07, ENVFEE2.* FROM Decl"),
                    QStringLiteral("LEFT JOIN ENVFEE2 ON ENVFEE2.ND = Decl.ND"),
                    QStringLiteral("WHERE ENVFEE2.ND IS NOT NULL"),
                    QStringLiteral("AND ENVFEE2.NPP = %1").arg(dm.GetReportNumber().toInt()),
                    s_deletedFilter,
                    QStringLiteral("AND Decl.G011 = 'ИМ'")};
    sql << ReportConditions(s, QStringLiteral("Decl.G542"));
    sql << (grouped ? QStringLiteral("ORDER BY Decl.ND, ENVFEE2.PKGROUP, ENVFEE2.G32")
                    : QStringLiteral("ORDER BY Decl.ND, ENVFEE2.G32"));
    return OpenReportQuery(dm, sql, s);
}

// Reads the rows of the current report without touching Decl, so no settings apply and nothing
// needs binding. The constant G07 column gives the result the same field names as
// OpenGoodsReportQuery, so a consumer can take either.
std::unique_ptr<TcdsQuery> OpenGoodsReportRows(Tdm &dm, bool grouped)
{
    std::unique_ptr<TcdsQuery> q = dm.DataQuery(
        QStringLiteral("SELECT CAST('' AS CHAR(23)) AS G07, ENVFEE1.*\nFROM ENVFEE1\nWHERE\n"
                       "NPP = %1\n%2")
            .arg(dm.GetReportNumber().toInt())
            .arg(grouped ? QStringLiteral("ORDER BY NGR, G32") : QStringLiteral("ORDER BY G32")));
    q->Open();
    return q;
}

// The packaging counterpart of OpenGoodsReportRows, with the same constant G07 column; grouping
// goes by PKGROUP here, not NGR.
std::unique_ptr<TcdsQuery> OpenPackagingReportRows(Tdm &dm, bool grouped)
{
    std::unique_ptr<TcdsQuery> q = dm.DataQuery(
        QStringLiteral("SELECT CAST('' AS CHAR(23)) AS G07, ENVFEE2.*\nFROM ENVFEE2\nWHERE\n"
                       "NPP = %1\n%2")
            .arg(dm.GetReportNumber().toInt())
            .arg(grouped ? QStringLiteral("ORDER BY PKGROUP, G32") : QStringLiteral("ORDER BY G32")));
    q->Open();
    return q;
}

// --- report documents --------------------------------------------------------------

// The fee's templates are files of the program's blanks folder
// (envfee_general.xml for EFGENERAL), not columns of the table of blanks.
TEFReport::TEFReport(const QString &caption, const QString &reportName)
    : TZRNReport(caption, s_blankType, QString()),
      m_templateFile(ModuleProgramFolder() +
                     QStringLiteral("Blanks/envfee_%1.xml").arg(reportName.mid(2).toLower()))
{
    Functions = {QStringLiteral("function SUMFIELD(DataSet, Field: String): Extended")};
}

QString TEFReport::GetTemplateFile()
{
    return m_templateFile;
}

// Serves function calls made by the template. Names are compared trimmed and in upper case, so the
// template may write them in any case. An unknown dataset gives 0.0, while an unknown function or
// too few arguments give an empty string.
QVariant TEFReport::CallFunction(const QString &name, const QVariant &params)
{
    const QVariantList args = params.toList();
    if (name.trimmed().toUpper() == u"SUMFIELD" && args.size() >= 2) {
        const QString dataSet = args[0].toString().trimmed().toUpper();
        TZRNDataSetList *list = DataSetList();
        for (int i = 0; list && i < list->GetCount(); ++i) {
            const ComPtr<IZRNDataSet> ds = list->GetItem(i);
            if (ds && ds->GetName().toUpper() == dataSet)
                if (auto *wrapped = dynamic_cast<TZRNDataSet *>(ds.get()))
                    return SumOfField(wrapped->Table(), args[1].toString());
        }
        return 0.0;
    }
    return QVariant(QString());
}

// Only an empty KPP together with a 15-character OGRN, the length used for sole proprietors, makes
// the payer not a legal entity. A 13-character OGRN, or no OGRN at all, still counts as a legal
// entity.
bool EnvFeeIsLegalEntity(const TDataSet *payer)
{
    return !(EnvFeeText(payer, "KPP").isEmpty() && EnvFeeText(payer, "OGRN").size() == 15);
}

// The payer is held as a raw pointer and read again whenever CONTACT is called, so the table must
// live as long as this report. The package sees to that through Keep, or passes a table owned by
// the Tdm.
TEFGeneralInfo::TEFGeneralInfo(TDataSet *payer, const TEnvFeeReportSettings &settings, bool legalEntity)
    : TEFReport(QStringLiteral("Основные сведения"), QStringLiteral("EFGENERAL")), m_payer(payer),
      m_settings(settings), m_legalEntity(legalEntity)
{
    AddDataSet(payer, QStringLiteral("EFH"));
    // The names are added to the base class's list, so SUMFIELD remains declared beside them. Each
    // one declared here needs its branch in CallFunction.
    Functions << QStringLiteral("function LE(V1, V2: String): String")
              << QStringLiteral("function CONTACT: String") << QStringLiteral("function PERIOD: String");
}

QString EnvFeeContactText(const TDataSet *payer, const TEnvFeeReportSettings &s)
{
    return JoinNonEmptyArray(QStringLiteral(", "),
                             {EnvFeeText(payer, "PHONE"), EnvFeeText(payer, "EMAIL"), s.PersonPosition,
                              s.PersonLastName, s.PersonFirstName, s.PersonPatronymic});
}

QString EnvFeePeriodText(const TEnvFeeReportSettings &s)
{
    // The year is tested first because the year dialog fills in the dates as well. Year 2024 gives
    // "за 2024 год"; with year 0 both dates must be valid, otherwise the text is empty.
    if (s.Year)
        return QStringLiteral("за %1 год").arg(s.Year);
    if (s.BeginDate.isValid() && s.EndDate.isValid())
        return QStringLiteral("за период с %1 по %2")
            .arg(s.BeginDate.toString(QStringLiteral("dd.MM.yyyy")),
                 s.EndDate.toString(QStringLiteral("dd.MM.yyyy")));
    return QString();
}

QString TEFGeneralInfo::CONTACT() const
{
    return EnvFeeContactText(m_payer, m_settings);
}

QString TEFGeneralInfo::PERIOD() const
{
    return EnvFeePeriodText(m_settings);
}

QVariant TEFGeneralInfo::CallFunction(const QString &name, const QVariant &params)
{
    const QString n = name.trimmed().toUpper();
    const QVariantList args = params.toList();
    // QVariantList::value answers an empty variant past the end, so a call with missing arguments
    // passes empty strings and does not fail.
    if (n == u"LE")
        return LE(args.value(0).toString(), args.value(1).toString());
    if (n == u"CONTACT")
        return CONTACT();
    if (n == u"PERIOD")
        return PERIOD();
    return TEFReport::CallFunction(name, params);
}

// --- packages ----------------------------------------------------------------------

TEFCustomPackage::TEFCustomPackage(const GUID &type, Tdm &dm)
    : TZRNCustomPackage(QStringLiteral("Экологический сбор")), m_type(type), m_dm(dm)
{}

// The package answers to its own report type as if it were an interface identifier, handing out
// its IZRNPackage. One class can thus serve several report types, told apart by the GUID given to
// the constructor.
HRESULT TEFCustomPackage::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == m_type) {
        *object = static_cast<IZRNPackage *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNCustomPackage::QueryInterfaceMore(iid, object);
}

HRESULT TEFCustomPackage::Clear()
{
    const HRESULT result = TZRNCustomPackage::Clear();
    // The kept tables go after the base class has cleared, because the reports point into them.
    m_kept.clear();
    return result;
}

void TEFCustomPackage::Build()
{
    // A row still being edited is posted first, so that the report includes what the user has just
    // typed. Active is tested before State, so closed tables are skipped.
    for (TcdsTable *t : {m_dm.ENVFEEH, m_dm.ENVFEE1, m_dm.ENVFEE2})
        if (t->Active() && (t->State() == dsEdit || t->State() == dsInsert))
            t->Post();
    BuildMembers();
}

void TEFCustomPackage::AddMember(const ComPtr<TZRNReport> &report)
{
    Add(static_cast<IZRNReport *>(report.get()));
}

// Takes over ownership only; the table object does not move in memory, so pointers already given
// to reports stay valid.
void TEFCustomPackage::Keep(std::unique_ptr<TcdsTable> table)
{
    m_kept.push_back(std::move(table));
}

TENVFEEReport::TENVFEEReport(Tdm &dm) : TEFCustomPackage(CLSID_ENVFEEReport, dm) {}

// Prints from the live tables of the Tdm, not from queries, so it shows the rows loaded at that
// moment and asks for no settings. The Tdm owns these tables, hence no Keep. A page is added only
// for a table with rows; with neither there is nothing to print and the build stops.
void TENVFEEReport::BuildMembers()
{
    const bool goods = m_dm.ENVFEE1->Active() && !m_dm.ENVFEE1->IsEmpty();
    const bool packaging = m_dm.ENVFEE2->Active() && !m_dm.ENVFEE2->IsEmpty();
    if (!goods && !packaging)
        throw EZRNError(QStringLiteral("Отсутствуют данные для печати!"));
    AddMember(
        MakeCom<TEFGeneralInfo>(m_dm.ENVFEEL, TEnvFeeReportSettings(), EnvFeeIsLegalEntity(m_dm.ENVFEEL)));
    if (goods) {
        auto report =
            MakeCom<TEFReport>(QStringLiteral("Информация о товарах, упаковке"), QStringLiteral("EFSHORT1"));
        report->AddDataSet(m_dm.ENVFEE1, QStringLiteral("EF1"));
        AddMember(report);
    }
    if (packaging) {
        auto report =
            MakeCom<TEFReport>(QStringLiteral("Информация об упаковке"), QStringLiteral("EFSHORT2"));
        report->AddDataSet(m_dm.ENVFEE2, QStringLiteral("EF2"));
        AddMember(report);
    }
}

TENVFEEList::TENVFEEList(Tdm &dm) : TEFCustomPackage(CLSID_ENVFEEList, dm) {}

// Cancelling the dialog or finding no declaration ends the build with an exception, so no page is
// added before both checks have passed.
void TENVFEEList::BuildMembers()
{
    m_dm.CheckPayerTable();
    TEnvFeeReportSettings s;
    if (!AskPeriodSettings(nullptr, s, false))
        throw EZRNError(QStringLiteral("Операция прервана пользователем"));
    // DISTINCT is needed because the two fee tables are joined side by side: a declaration with 3
    // goods rows and 2 packaging rows comes out 6 times and must be listed once.
    QStringList sql{QStringLiteral("SELECT DISTINCT Decl.ND, Decl.Abbr, Decl.G07 FROM Decl"),
                    QStringLiteral("LEFT JOIN ENVFEEH ON ENVFEEH.ND = Decl.ND"),
                    QStringLiteral("LEFT JOIN ENVFEE1 ON ENVFEE1.ND = Decl.ND AND ENVFEE1.NPP = ENVFEEH.NPP"),
                    QStringLiteral("LEFT JOIN ENVFEE2 ON ENVFEE2.ND = Decl.ND AND ENVFEE2.NPP = ENVFEEH.NPP"),
                    QStringLiteral("WHERE (ENVFEE1.ND IS NOT NULL OR ENVFEE2.ND IS NOT NULL)"),
                    QStringLiteral("AND (ENVFEEH.NPP = %1)").arg(m_dm.GetReportNumber().toInt()),
                    s_deletedFilter,
                    QStringLiteral("AND Decl.G011 = 'ИМ'")};
    sql << ReportConditions(s, QStringLiteral("ENVFEEH.G542")) << QStringLiteral("ORDER BY Decl.ND");
    std::unique_ptr<TcdsQuery> list = OpenReportQuery(m_dm, sql, s);
    if (list->IsEmpty())
        throw EZRNError(QStringLiteral("Не найдено ни одной декларации, соответствующей критериям поиска"));
    // The payer page needs one particular payer, so it is left out when the list covers all of
    // them. PayerSubset throws if the INN has no row in this report.
    if (!s.INN.isEmpty()) {
        std::unique_ptr<TcdsTable> payer = PayerSubset(m_dm, s.INN);
        AddMember(MakeCom<TEFGeneralInfo>(payer.get(), s, EnvFeeIsLegalEntity(payer.get())));
        Keep(std::move(payer));
    }
    std::unique_ptr<TcdsQuery> goods = OpenGoodsReportQuery(m_dm, s, false);
    std::unique_ptr<TcdsQuery> packaging = OpenPackagingReportQuery(m_dm, s, false);
    auto report =
        MakeCom<TEFReport>(QStringLiteral("Информация о товарах, упаковке"), QStringLiteral("EFLIST"));
    report->AddDataSet(list.get(), QStringLiteral("NDList"));
    report->AddDataSet(goods.get(), QStringLiteral("EF1"));
    report->AddDataSet(packaging.get(), QStringLiteral("EF2"));
    AddMember(report);
    // The local pointers give the queries away only after the report has taken their addresses;
    // without Keep they would be destroyed on return while the report still points to them.
    Keep(std::move(list));
    Keep(std::move(goods));
    Keep(std::move(packaging));
}

TENVFEEYear::TENVFEEYear(Tdm &dm) : TEFCustomPackage(CLSID_ENVFEEYear, dm) {}

void TENVFEEYear::BuildMembers()
{
    m_dm.CheckPayerTable();
    TEnvFeeReportSettings s;
    if (!AskYearSettings(nullptr, s, false))
        throw EZRNError(QStringLiteral("Операция прервана пользователем"));
    // The dialog lets the year report through only with an INN, which both the payer subset and
    // the query below rely on.
    std::unique_ptr<TcdsTable> payer = PayerSubset(m_dm, s.INN);
    AddMember(MakeCom<TEFGeneralInfo>(payer.get(), s, EnvFeeIsLegalEntity(payer.get())));
    Keep(std::move(payer));
    // Rows alike in every grouped column are folded into one and their amounts added: two rows of
    // the same code, rate and note with MASS 10 and 15 print as one with 25. A column added to the
    // SELECT without SUM must be added to GROUP BY too.
    std::unique_ptr<TcdsQuery> goods = OpenYearQuery(
        m_dm, s, false,
        QStringLiteral(
            "SELECT G33, G312C, NGR, ENVFEE1.NOTE, RECSTD, RATE, SUM(MASS) AS MASS, SUM(RECMASS) AS "
            "RECMASS, SUM(SUMMA) AS SUMMA"),
        QStringLiteral("ENVFEE1"), QStringLiteral("GROUP BY G33, G312C, NGR, ENVFEE1.NOTE, RECSTD, RATE"),
        QStringLiteral("ORDER BY NGR, G33"));
    std::unique_ptr<TcdsQuery> packaging = OpenYearQuery(
        m_dm, s, false,
        QStringLiteral("SELECT PKVID, PKNAME, TNVCODE, PKCODE, PKABBR, PKGROUP, GRNAME, RECSTD, RATE, KOEF, "
                       "SUM(PKWEIGHT) AS PKWEIGHT, SUM(RECWEIGHT) AS RECWEIGHT, SUM(SUMMA) AS SUMMA"),
        QStringLiteral("ENVFEE2"),
        QStringLiteral(
            "GROUP BY PKVID, PKNAME, TNVCODE, PKCODE, PKABBR, PKGROUP, GRNAME, RECSTD, RATE, KOEF"),
        QStringLiteral("ORDER BY PKGROUP, PKCODE"));
    // One empty query is acceptable, as both datasets go to the same page; only when both are
    // empty is there nothing to print.
    if (goods->IsEmpty() && packaging->IsEmpty())
        throw EZRNError(QStringLiteral("Отсутствуют данные для печати"));
    auto report =
        MakeCom<TEFReport>(QStringLiteral("Информация о товарах, упаковке"), QStringLiteral("EFYEAR"));
    report->AddDataSet(goods.get(), QStringLiteral("EF1"));
    report->AddDataSet(packaging.get(), QStringLiteral("EF2"));
    AddMember(report);
    Keep(std::move(goods));
    Keep(std::move(packaging));
}

// The caller supplies the column list, grouping and order, and this function the joins and filter
// between them. With reportMode the report number alone selects the rows and the settings are
// ignored; otherwise the payer, the year and the state of the declaration count as well.
std::unique_ptr<TcdsQuery> OpenYearQuery(Tdm &dm, const TEnvFeeReportSettings &s, bool reportMode,
                                         const QString &select, const QString &table, const QString &groupBy,
                                         const QString &orderBy)
{
    const QString number = QString::number(dm.GetReportNumber().toInt());
    QStringList sql{
        select, QStringLiteral("FROM %1").arg(table),
        QStringLiteral("LEFT JOIN ENVFEEH ON ENVFEEH.ND = %1.ND AND ENVFEEH.NPP = %1.NPP").arg(table)};
    if (reportMode) {
        sql << QStringLiteral("WHERE ENVFEEH.NPP = %1").arg(number);
    } else {
        // Decl is joined only in this branch, because only its conditions use that table.
        sql << QStringLiteral("LEFT JOIN Decl ON Decl.ND = %1.ND").arg(table)
            << QStringLiteral("WHERE ENVFEEH.INN = :INN")
            << QStringLiteral("AND (ENVFEEH.NPP = %1)").arg(number)
            << QStringLiteral("AND ENVFEEH.G542 BETWEEN :D1 AND :D2")
            << QStringLiteral("AND ((Decl.DELETED IS NULL) OR (CAST(Decl.DELETED AS INTEGER) = 0)) AND "
                              "(Decl.G011 = 'ИМ')");
        if (s.OnlyReleased)
            sql << QStringLiteral("AND Decl.Status & 16 = 16");
    }
    sql << groupBy << orderBy;
    std::unique_ptr<TcdsQuery> q = dm.DataQuery(sql.join(u'\n'));
    // The three parameters exist only in the text built without reportMode, so they are set under
    // the same condition. Year 2024 binds 2024-01-01 and 2024-12-31, and BETWEEN includes both
    // bounds.
    if (!reportMode) {
        q->ParamByName(QStringLiteral("INN"))->SetAsString(s.INN);
        q->ParamByName(QStringLiteral("D1"))->SetAsDateTime(QDate(s.Year, 1, 1).startOfDay());
        q->ParamByName(QStringLiteral("D2"))->SetAsDateTime(QDate(s.Year, 12, 31).startOfDay());
    }
    q->Open();
    return q;
}

// Printing goes through the report manager by type, so the packages must have been registered when
// the module connected. A missing manager is raised as an error for the calling menu action to
// deal with.
void RunEnvFeeReportType(const GUID &type)
{
    const ComPtr<IZRNReportManager> manager = HostService<IZRNReportManager>();
    if (!manager)
        throw EZRNError(QStringLiteral("Интерфейс IZRNPrintManager не поддерживается"));
    manager->PrintReportType(type, nullptr);
}

} // namespace envfee
