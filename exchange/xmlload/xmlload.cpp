// SPDX-License-Identifier: GPL-3.0-or-later
// Loading declarations from XML files: the files, the target of each, the
// deletions before a file and the file's one transaction.
#include "exchange/xmlload/xmlload.h"

#include "data/client/cdsquery.h"
#include "data/client/cdstransaction.h"
#include "declaration/main/listintf.h"
#include "declaration/main/mainintf.h"
#include "declaration/main/newdecl.h"
#include "declaration/model/dd.h"
#include "declaration/model/dm.h"
#include "declaration/model/listdata.h"
#include "declaration/model/listservices.h"
#include "exchange/excel/excelimport.h"
#include "exchange/unload/declexport.h"
#include "exchange/xmlload/mapobject.h"
#include "exchange/xmlload/xmlmapobject.h"
#include "exchange/xmlload/xmlselect.h"
#include "framework/core/data3ini.h"
#include "framework/core/hostserver.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/util/docnumber.h"
#include "platform/db/dberrors.h"
#include "platform/db/dbtypes.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"
#include "platform/modulekit/zrn_tlb.h"
#include "services/python/pybridge.h"

#include <QtCore/QDebug>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QScopeGuard>
#include <QtCore/QXmlStreamReader>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QVBoxLayout>

namespace {

// Loads XML files into the declaration tables of `dm`. LoadXmlFiles takes a list or asks the user,
// and FindMainDeclFile tells whether the files make up one declaration with its parts or are to be
// loaded separately. LoadDeclWithParts and LoadEachFile then settle the target number and pass
// each file to LoadXmlIntoDecl, which checks the file before writing, clears old rows, runs the
// script and commits, or rolls back and rereads the tables. Many steps rely on the current record
// of dm->Decl, which LocateDecl moves, so their order matters.
const QString s_xmlLoadSection = QStringLiteral("Gtd");
const QString s_xmlLoadRemembered = QStringLiteral("{C110ED37-88C4-41AC-9ED3-3C69BDB4D2AF}");

// No list counts as not having the kind; callers that treat a missing list differently test for it
// themselves.
bool XmlLoadHas(const QStringList *kinds, const char *kind)
{
    return kinds && kinds->contains(QLatin1String(kind));
}

// Narrower than the test in RemovePartsBeforeLoad, which also takes R.048 and a missing list of
// kinds for a declaration.
bool XmlLoadIsDeclFile(const QStringList &kinds)
{
    return kinds.contains(QStringLiteral("1006043E")) || kinds.contains(QStringLiteral("1006107E"));
}

// Empty unless SetRunner has put something in; empty means the dialog is shown to the user.
TfmXMLLoadConfig::TRunner &XmlLoadConfigRunner()
{
    static TfmXMLLoadConfig::TRunner runner;
    return runner;
}

// Reads the number from the current record, relying on NewDeclaration to leave dm->Decl on the one
// it made. An empty result tells callers that no declaration was made.
QString XmlLoadNewDeclarationDefault()
{
    if (!NewDeclaration(true, -1, true))
        return QString();
    return dm->Decl->FieldByName(QStringLiteral("ND"))->AsString();
}

// Holds a callable function at all times, since SetXmlNewDeclaration replaces an empty one by the
// default; callers therefore invoke it without a test.
TXmlNewDeclaration &XmlLoadNewDeclarationHook()
{
    static TXmlNewDeclaration make = XmlLoadNewDeclarationDefault;
    return make;
}

// A new declaration for a load: made, and its dates G542 and G5421 cleared.
QString XmlLoadNewDeclaration()
{
    const QString nd = XmlLoadNewDeclarationHook()();
    // A number that cannot be located is still returned, just with its dates untouched.
    if (nd.isEmpty() || !dm->LocateDecl(nd))
        return nd;
    TcdsTable *decl = dm->Decl;
    decl->Edit();
    // Once cleared, G542 no longer shows the day of the load; XmlLoadTakeFileDate fills it when
    // the file gives a date.
    decl->FieldByName(QStringLiteral("G542"))->Clear();
    decl->FieldByName(QStringLiteral("G5421"))->Clear();
    decl->Post();
    return nd;
}

// The main window's busy state around a set of files.
class TXmlLoadBusy
{
public:
    TXmlLoadBusy() : m_updatable(HostService<IZRNUpdatable>())
    {
        if (m_updatable)
            m_updatable->BeginUpdate();
    }
    // Runs on exceptions too, so a failed file does not leave the main window frozen.
    ~TXmlLoadBusy()
    {
        if (m_updatable)
            m_updatable->EndUpdate();
    }
    // A copy would call EndUpdate a second time for one BeginUpdate.
    TXmlLoadBusy(const TXmlLoadBusy &) = delete;
    TXmlLoadBusy &operator=(const TXmlLoadBusy &) = delete;

private:
    ComPtr<IZRNUpdatable> m_updatable;
};

// An empty number means nothing was loaded, and the user's selection stays where it is.
void XmlLoadSelectDecl(const QString &nd)
{
    if (nd.isEmpty())
        return;
    if (const ComPtr<IZRNSelectND> select = HostService<IZRNSelectND>())
        select->SelectND(nd);
}

// Besides answering, moves dm->Decl to the record when it is found. The out values are written
// only in that case, so callers set them beforehand.
bool XmlLoadDeclExists(const QString &nd, bool *deleted = nullptr, bool *locked = nullptr)
{
    if (!dm->LocateDecl(nd))
        return false;
    if (deleted)
        *deleted = dm->Decl->FieldByName(QStringLiteral("DELETED"))->AsBoolean();
    if (locked)
        *locked = dm->IsDeclBlocked(nd);
    return true;
}

// Whether a declaration not marked deleted has the number in box 7 (letter
// case ignored).
bool XmlLoadFoundInG07(const QString &number)
{
    // A query of its own, so the search does not move the current record of dm->Decl.
    std::unique_ptr<TcdsQuery> q = TcdsQuery::CreateFromTable(dm->Decl);
    q->ConvertQuotes = false;
    q->SetSQLText(QStringLiteral("SELECT \"DELETED\" FROM \"%1\" WHERE UPPER(\"G07\") = UPPER(:G07)")
                      .arg(dm->Decl->TableName));
    q->ParamByName(QStringLiteral("G07"))->SetValue(number);
    q->Open();
    // Several rows can carry the number; one that is not deleted is enough.
    for (q->First(); !q->Eof(); q->Next())
        if (!q->Fields(0)->AsVariant().toBool())
            return true;
    return false;
}

// The tables whose controls the file's tables held off, let go.
void XmlLoadWakeTables(TXmlLoadState &state)
{
    for (TcdsTable *t : std::as_const(state.quiet))
        t->EnableControls();
    // Emptied so that a second call, from the error path of LoadXmlIntoDecl, does not enable the
    // same controls twice.
    state.quiet.clear();
}

// The open tables of the declaration read again after a rollback.
void XmlLoadReloadTables()
{
    // Runs inside a catch block, so errors of a single table are swallowed below: one escaping
    // would replace the error that made the load fail and would leave the remaining tables unread.
    for (TcdsTable *t : dm->GetDeclTables()) {
        if (!t || !t->Active())
            continue;
        // A half-edited record is dropped before the refresh, as its values belong to the rolled
        // back load.
        if (t->State() == dsEdit || t->State() == dsInsert)
            t->Cancel();
        if (t->BatchMode()) {
            try {
                t->EndBatchPost();
            } catch (const std::exception &) {
                // the rows go with the rollback; the refresh below reads what stays
            }
        }
        try {
            t->RefreshTable(false);
        } catch (const std::exception &) {
            // a table the database cannot read now is read when next opened
        }
    }
}

// The declaration's date of box 54 as the file gives it, not the day of the load.
void XmlLoadTakeFileDate(const QString &nd, const TXmlFileFacts &facts)
{
    // Expects the form 2024-03-05. An empty or malformed date leaves the box as it is.
    const QDate date = QDate::fromString(facts.date, Qt::ISODate);
    if (!date.isValid() || !dm->LocateDecl(nd))
        return;
    TcdsTable *decl = dm->Decl;
    TField *g542 = decl->FieldByName(QStringLiteral("G542"));
    // An equal date causes no edit, so the record is not posted without need. Null is tested
    // first, as it has no date to compare.
    if (!g542->IsNull() && DateTimeToQDate(g542->AsDateTime()) == date)
        return;
    decl->Edit();
    g542->SetAsDateTime(QDateToDateTime(date));
    decl->Post();
}

} // namespace

QString GetInXMLPathSetting(const QString &section, const QString &defaultValue)
{
    return ReadUserSettingText(section, QStringLiteral("InXMLPath"), defaultValue);
}

void SetInXMLPathSetting(const QString &section, const QString &path)
{
    WriteUserSettingText(section, QStringLiteral("InXMLPath"), path);
}

// Returns the previous function, so a caller can put it back afterwards. An empty argument
// restores the default.
TXmlNewDeclaration SetXmlNewDeclaration(TXmlNewDeclaration make)
{
    if (!make)
        make = XmlLoadNewDeclarationDefault;
    return std::exchange(XmlLoadNewDeclarationHook(), std::move(make));
}

// --- the dialog -----------------------------------------------------------------------------

TfmXMLLoadConfig::TfmXMLLoadConfig(const QString &text, QWidget *parent) : TDForm(parent)
{
    // The name is also the settings section: the constructor reads cbNew from it and AskLoadConfig
    // writes it back, so renaming the form loses the remembered choice.
    setObjectName(QStringLiteral("fmXMLLoadConfig"));
    setWindowTitle(QStringLiteral("Настройки загрузки файлов XML"));
    auto *layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("Label1"));
    m_label->setWordWrap(true);
    m_over = new QCheckBox(QStringLiteral("Загрузить поверх текущей декларации"), this);
    m_over->setObjectName(QStringLiteral("cbOver"));
    m_new = new QCheckBox(QStringLiteral("Добавить новую декларацию"), this);
    m_new->setObjectName(QStringLiteral("cbNew"));
    m_load = new QPushButton(QStringLiteral("Загрузить"), this);
    m_load->setObjectName(QStringLiteral("btnLoad"));
    m_load->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Отмена"), this);
    m_cancel->setObjectName(QStringLiteral("btnCancel"));
    // An empty text means the question concerns the current declaration; otherwise it holds the
    // number already found in the database.
    if (text.isEmpty()) {
        m_label->setText(QStringLiteral("Вы собираетесь загрузить XML документ в программу. Выберите одно из "
                                        "следующих действий"));
    } else {
        m_label->setText(QStringLiteral("ДТ с №%1 уже есть в БД. Для загрузки XML документа в программу "
                                        "выберите одно из следующих действий")
                             .arg(text));
        m_over->setText(QStringLiteral("Загрузить поверх существующей декларации"));
    }
    layout->addWidget(m_label);
    layout->addWidget(m_over);
    layout->addWidget(m_new);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_load);
    buttons->addWidget(m_cancel);
    layout->addLayout(buttons);
    // With nothing stored the default is "Да", which ticks the new declaration.
    const bool isNew = ReadData3String(objectName(), QStringLiteral("cbNew"), QStringLiteral("Да")) == u"Да";
    m_new->setChecked(isNew);
    m_over->setChecked(!isNew);
    // `clicked` fires for the user's clicks and not for setChecked, so Tick can change both boxes
    // without calling itself again.
    connect(m_over, &QCheckBox::clicked, this, [this] { Tick(m_over); });
    connect(m_new, &QCheckBox::clicked, this, [this] { Tick(m_new); });
    connect(m_load, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    Construct();
}

TfmXMLLoadConfig::~TfmXMLLoadConfig() = default;

// Makes the boxes act like radio buttons. Clicking the ticked box ticks it again, so one choice
// always remains. It covers each check box on the form, so one added for another purpose would
// join the group.
void TfmXMLLoadConfig::Tick(QCheckBox *box)
{
    for (QCheckBox *other : findChildren<QCheckBox *>())
        other->setChecked(other == box);
}

TfmXMLLoadConfig::TRunner TfmXMLLoadConfig::SetRunner(TRunner runner)
{
    return std::exchange(XmlLoadConfigRunner(), std::move(runner));
}

// A runner gets the dialog itself, may set its boxes, and returns a dialog code such as
// QDialog::Accepted in place of exec().
int TfmXMLLoadConfig::Run()
{
    const TRunner &runner = XmlLoadConfigRunner();
    return runner ? runner(*this) : exec();
}

// False means the user gave up. `over` can still be true then, when the second question was
// declined, so callers must test the result before the flags.
bool AskLoadConfig(bool &isNew, bool &over, const QString &text)
{
    isNew = false;
    over = false;
    TdmList *list = GetListData();
    // With no declarations there is nothing to overwrite, so a new one is chosen without asking.
    if (!list || list->IsEmpty()) {
        isNew = true;
        return true;
    }
    QString section;
    {
        TfmXMLLoadConfig dialog(text);
        if (dialog.Run() != QDialog::Accepted)
            return false;
        isNew = dialog.cbNew()->isChecked();
        over = dialog.cbOver()->isChecked();
        section = dialog.objectName();
    }
    // after the dialog has gone: saving its placement rewrites its section
    WriteData3String(section, QStringLiteral("cbNew"), isNew ? QStringLiteral("Да") : QStringLiteral("Нет"));
    // Adding a declaration changes no existing data and needs no second question; overwriting
    // does.
    if (!over)
        return true;
    return AskYesNoRememberedValue(
        QStringLiteral("Данные в текущей декларации будут изменены.\r\nЗагрузить ДТ ВМЕСТО существующей"),
        s_xmlLoadRemembered, QStringLiteral("Внимание!"), idYes);
}

// --- the target -----------------------------------------------------------------------------

bool DecideLoadTarget(QString &nd)
{
    // `nd` goes in as the number the file names, possibly empty, and comes out as the number to
    // load into. On false it must not be used.
    bool isNew = false, over = false;
    if (!nd.isEmpty()) {
        bool deleted = false, locked = false;
        // A deleted or locked declaration is not offered for overwriting under its own number; it
        // goes on to the search by box 7 instead.
        if (XmlLoadDeclExists(nd, &deleted, &locked) && !deleted && !locked) {
            if (!AskLoadConfig(isNew, over, nd))
                return false;
        } else {
            // the number may stand in box 7 with a two-digit year
            const QString customs = ReformatDocNumberYear(nd, 2);
            // Here `nd` is kept as it came, and LoadXmlIntoDecl creates the record if there is
            // none. If the number belongs to a locked declaration, that method refuses it.
            if (!XmlLoadFoundInG07(customs))
                return true; // the number is free: the file makes its own declaration
            if (!AskLoadConfig(isNew, over, QStringLiteral("%1 (таможенный) ").arg(customs)))
                return false;
        }
    } else if (!AskLoadConfig(isNew, over)) {
        return false;
    }
    // When the number was found above, XmlLoadDeclExists has already moved dm->Decl to it, so the
    // current declaration is the one the question named.
    const QString current = dm->Decl->Active() && !dm->Decl->IsEmpty()
                                ? dm->Decl->FieldByName(QStringLiteral("ND"))->AsString()
                                : QString();
    // With no current declaration the choice to overwrite falls through to making a new one.
    if (over && !current.isEmpty()) {
        if (dm->IsDeclBlocked(current))
            throw EZRNError(
                QStringLiteral("Невозможно перезаписать текущую декларацию. Декларация заблокирована."));
        nd = current;
        return true;
    }
    // The file's number is dropped in favour of the new declaration's own; an empty one means none
    // was made, and the load is called off.
    nd = XmlLoadNewDeclaration();
    return !nd.isEmpty();
}

// --- what a file holds ----------------------------------------------------------------------

const QStringList &XmlLoadAlbumVersions()
{
    // Compared as exact text and also listed in the refusal messages, so another version is
    // admitted by adding it here.
    static const QStringList versions{QStringLiteral("5.23.0")};
    return versions;
}

// Reads the file once as a stream and collects what XmlFileRefusal, RemovePartsBeforeLoad and
// XmlLoadTakeFileDate need, before the database is touched.
TXmlFileFacts ScanXmlFile(const QString &filePath)
{
    static const QStringList documents{QStringLiteral("ESADout_CU"), QStringLiteral("DTSout_CU"),
                                       QStringLiteral("DTSout"), QStringLiteral("KDTout_CU")};
    static const QString prefix = QStringLiteral("urn:customs.ru:Information:CustomsDocuments:");
    static const QStringList datePath{QStringLiteral("ESADout_CU"), QStringLiteral("FilledPerson"),
                                      QStringLiteral("SigningDetails"), QStringLiteral("SigningDate")};
    TXmlFileFacts facts;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        return facts; // the script says what it cannot read
    QXmlStreamReader xml(&file);
    // the path of local names from the nearest customs document down
    QStringList path;
    int goods = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD) {
            facts.hasDoctype = true;
            return facts;
        }
        if (token == QXmlStreamReader::StartElement) {
            const QString name = xml.name().toString();
            // A customs document restarts the path wherever it stands, so an envelope around it
            // does not matter to the path tests below.
            if (documents.contains(name)) {
                path = QStringList{name};
                goods = 0;
                const QString ns = xml.namespaceUri().toString();
                // A namespace ending in ESADout_CU:5.23.0 on an element ESADout_CU gives 5.23.0.
                // When the part before the version differs from the element's name, the version
                // stays empty and XmlFileRefusal rejects the file.
                const QString version = ns.startsWith(prefix) && ns.section(u':', -2, -2) == name
                                            ? ns.section(u':', -1)
                                            : QString();
                facts.documents.append({name, version});
                const QString kind = xml.attributes().value(QStringLiteral("DocumentModeID")).toString();
                if (!kind.isEmpty() && !facts.kinds.contains(kind))
                    facts.kinds.append(kind);
                continue;
            }
            if (path.isEmpty())
                continue;
            path.append(name);
            // Counts goods exactly two levels below the declaration. The count restarts with each
            // document and the largest is kept: declarations with 3 and 5 goods give 5, as the
            // limit applies to one declaration.
            if (name == u"ESADout_CUGoods" && path.size() == 3 && path[0] == u"ESADout_CU")
                facts.goods = std::max(facts.goods, ++goods);
            // Takes the first date and cuts off the time: 2024-03-05T10:00:00 becomes 2024-03-05.
            if (path == datePath && facts.date.isEmpty())
                facts.date = xml.readElementText().trimmed().left(10);
            // readElementText has already consumed the end tag, so the branch below will not see
            // it; without this the path would stay one level too deep.
            if (xml.tokenType() == QXmlStreamReader::EndElement)
                path.removeLast();
        } else if (token == QXmlStreamReader::EndElement && !path.isEmpty()) {
            // The document's own end tag empties the path, and elements after it are skipped until
            // the next customs document.
            path.removeLast();
        }
    }
    // A file cut off in the middle ends up here too, since the reader reports a premature end as
    // an error.
    if (xml.hasError()) {
        facts.wellFormed = false;
        facts.parserError = xml.errorString();
        facts.line = xml.lineNumber();
        facts.column = xml.columnNumber();
    }
    return facts;
}

// Returns the message for the user, or an empty text when there is no objection. Well-formedness
// comes first because the facts of a broken file are incomplete.
QString XmlFileRefusal(const QString &filePath, const TXmlFileFacts &facts)
{
    const QString name = QFileInfo(filePath).fileName();
    if (!facts.wellFormed) {
        // The parser's own wording goes to the log; the user's message gives the line and column.
        qWarning().noquote() << "XML load:" << filePath << "line" << facts.line << "column" << facts.column
                             << facts.parserError;
        return QStringLiteral(
                   "Файл %1 не является правильным XML-документом: ошибка в строке %2, столбце %3.\r\n"
                   "Файл повреждён или записан не полностью: получите или выгрузите его заново.")
            .arg(name)
            .arg(facts.line)
            .arg(facts.column);
    }
    const QString supported = XmlLoadAlbumVersions().join(QStringLiteral(", "));
    for (const auto &[document, version] : facts.documents) {
        if (version.isEmpty())
            return QStringLiteral("Файл %1 не загружен: в документе %2 не указана версия альбома форматов "
                                  "(пространство имён документа). Загружаются версии: %3.")
                .arg(name, document, supported);
        if (!XmlLoadAlbumVersions().contains(version))
            return QStringLiteral("Файл %1 не загружен: документ %2 версии альбома форматов %3 программа не "
                                  "загружает. Загружаются версии: %4.")
                .arg(name, document, version, supported);
    }
    // The limit itself is still accepted.
    if (facts.goods > XmlLoadMaxGoodsItems)
        return QStringLiteral(
                   "Файл %1 не загружен: в декларации %2 товаров, а в одной декларации их может быть "
                   "не больше %3.")
            .arg(name)
            .arg(facts.goods)
            .arg(XmlLoadMaxGoodsItems);
    return QString();
}

// --- one file -------------------------------------------------------------------------------

void RemovePartsBeforeLoad(const QStringList *kinds, const QString &nd)
{
    // A file without a list of kinds counts as a whole declaration.
    const bool decl = !kinds || XmlLoadHas(kinds, "1006043E") || XmlLoadHas(kinds, "1006107E") ||
                      XmlLoadHas(kinds, "R.048");
    // A part replaces just its own rows, and the first matching kind decides. Other kinds delete
    // nothing.
    if (!decl) {
        if (XmlLoadHas(kinds, "1006003E"))
            dm->DeleteDeclDocs(nd);
        else if (XmlLoadHas(kinds, "1006082E"))
            dm->DeleteCardsAndFees(nd);
        else if (XmlLoadHas(kinds, "1006111E"))
            dm->DeleteKdtRecords(nd);
        return;
    }
    // DeleteDeclRows takes no number and works on the current record, so the declaration must be
    // located first; going on after a failed search could empty another one.
    if (!dm->LocateDecl(nd))
        return;
    // every row of the declaration but its head; the other document that
    // belongs to the inventory stays
    dm->DeleteDeclRows(false, true);
}

// Loads one file as a unit: its changes are committed together or rolled back, and the error goes
// on to the caller.
void LoadXmlIntoDecl(const QString &filePath, const QString &nd, const QStringList *kinds)
{
    if (!dm)
        throw EZRNError(QStringLiteral("Нет модуля данных декларации"));
    TcdsTable *decl = dm->Decl;
    if (!decl->Active())
        decl->Open();
    // Checked before the scan and the transaction, so a locked declaration is left alone.
    if (XmlLoadDeclExists(nd) && dm->IsDeclBlocked(nd))
        throw EZRNError(
            QStringLiteral("Невозможно перезаписать текущую декларацию. Декларация заблокирована."));
    // what the file holds decides, before anything is written
    const TXmlFileFacts facts = ScanXmlFile(filePath);
    if (const QString refusal = XmlFileRefusal(filePath, facts); !refusal.isEmpty())
        throw EZRNError(refusal);
    // a dropped file names its kinds itself: a customs value declaration is not a declaration
    if (!kinds && !facts.kinds.isEmpty())
        kinds = &facts.kinds;
    // Shared with the map object, which records here what must be undone or shown once the script
    // has ended.
    auto state = std::make_shared<TXmlLoadState>();
    {
        TcdsTransaction transaction(decl);
        try {
            if (XmlLoadDeclExists(nd)) {
                RemovePartsBeforeLoad(kinds, nd);
            } else {
                // Held just while the head row is created; the guard lifts it even if Append or
                // Post throws.
                dm->PushChangeLock(true);
                const auto unlock = qScopeGuard([] { dm->PopChangeLock(); });
                decl->Append();
                decl->FieldByName(QStringLiteral("ND"))->SetAsString(nd);
                decl->Post();
            }
            // The deletions or the append may have moved the current record, and the steps below
            // expect it on this declaration.
            if (!dm->LocateDecl(nd))
                throw EZRNError(QStringLiteral("Декларация %1 не найдена").arg(nd));
            {
                // The inner block drops this reference to the map object before its state is
                // examined.
                const TPyObject map = CreateXMLMapObject(nd, kinds, state);
                RunXmlLoadScript(filePath, nd, map, 0, false);
            }
            // Runs after the script, so the file's date wins over whatever the load has put into
            // box 54.
            XmlLoadTakeFileDate(nd, facts);
            XmlLoadWakeTables(*state); // a table the script did not end
            if (state->busy) {
                // the script ended without endunload: the load is not complete
                dm->PopChangeLock();
                // Cleared before the throw, or the handler below would release the change lock a
                // second time.
                state->busy = false;
                throw EZRNError(QStringLiteral("Файл %1 загружен не полностью").arg(filePath));
            }
            transaction.Commit();
        } catch (...) {
            XmlLoadWakeTables(*state);
            if (state->busy) {
                dm->PopChangeLock();
                state->busy = false;
            }
            // The rollback must precede the reload, which is meant to read the restored rows.
            transaction.Rollback();
            XmlLoadReloadTables();
            // Goes back to the declaration after the refresh; one created by this load went with
            // the rollback and is simply not found.
            dm->LocateDecl(nd);
            throw;
        }
    }
    // Shown after the commit, so no transaction stays open while the message waits for the user.
    // These messages do not undo the load.
    if (!state->fieldMessages.isEmpty())
        ShowErrorMsg(state->fieldMessages.join(QStringLiteral("\r\n\r\n")));
    if (const ComPtr<IZRNDeclListView> list = HostService<IZRNDeclListView>()) {
        list->AddHighlight(nd);
        list->Reload();
    }
}

// --- sets of files --------------------------------------------------------------------------

bool FindMainDeclFile(const QList<TXmlFileEntry> &entries, int &pos, int &off)
{
    // True means the files belong to one declaration. `pos` becomes the first declaration file and
    // `off` the first other file with kind 1006003E, each -1 when there is none. A declaration
    // plus a documents file gives true with pos 0 and off 1; a single declaration file gives
    // false; a single part gives true with pos -1.
    pos = -1;
    off = -1;
    bool decl = false;
    bool result = false;
    static const QStringList parts{QStringLiteral("1006044E"), QStringLiteral("1006112E"),
                                   QStringLiteral("1006003E"), QStringLiteral("1006082E"),
                                   QStringLiteral("1006111E")};
    for (int i = 0; i < entries.size(); ++i) {
        const TXmlFileEntry &e = entries[i];
        if (e.kinds) {
            const QStringList &kinds = *e.kinds;
            const bool isDecl = XmlLoadIsDeclFile(kinds);
            if (isDecl) {
                if (pos < 0)
                    pos = i;
            } else if (off < 0 && kinds.contains(QStringLiteral("1006003E"))) {
                off = i;
                result = true;
            }
            // Describes the latest entry that has kinds, so in {declaration, part} it is false
            // again by the time the part sets `result`, and the test below does not fire.
            decl = isDecl;
            if (!result && !isDecl)
                for (const QString &k : parts)
                    if (kinds.contains(k))
                        result = true;
        }
        // In {declaration, part, declaration} the third entry is not `pos`, so the set is not one
        // declaration and its files are loaded separately.
        if (decl && result && i != pos)
            return false;
    }
    return result;
}

int LoadDeclWithParts(const QString &folder, const QList<TXmlFileEntry> &entries, int pos, int off)
{
    // Just the 1006003E file's entry supplies a number to start from; otherwise DecideLoadTarget
    // asks about the current declaration.
    QString nd = off >= 0 ? entries[off].nd : QString();
    if (!DecideLoadTarget(nd))
        return 0;
    // Begun after the questions, so the window is not held while dialogs are open.
    TXmlLoadBusy busy;
    // Declared after `busy`, so it runs first on leaving: the declaration is selected while
    // updates are still held, also when a file fails.
    const auto select = qScopeGuard([&nd] { XmlLoadSelectDecl(nd); });
    const auto load = [&](const TXmlFileEntry &e) {
        LoadXmlIntoDecl(QDir(folder).filePath(e.fileName), nd, e.kinds ? &*e.kinds : nullptr);
    };
    // The declaration goes first because loading it deletes all rows but the head; loaded later,
    // it would wipe out the parts.
    if (pos >= 0)
        load(entries[pos]);
    for (int i = 0; i < entries.size(); ++i)
        if (i != pos)
            load(entries[i]);
    // Counts declarations, not files: one declaration with three parts is 1.
    return 1;
}

int LoadEachFile(const QString &folder, const QList<TXmlFileEntry> &entries)
{
    const int n = int(entries.size());
    // One confirmation covers the set; each file then gets a new declaration with no question
    // about its target.
    if (n > 1 &&
        !AskYesNo(
            QStringLiteral("Выбрано %1 ДТ для загрузки.\r\nВсе ДТ будут добавлены в БД\r\nВыполнить загрузку")
                .arg(n)))
        return 0;
    TXmlLoadBusy busy;
    int count = 0;
    QString last;
    const auto select = qScopeGuard([&last] { XmlLoadSelectDecl(last); });
    for (const TXmlFileEntry &e : entries) {
        const QString path = QDir(folder).filePath(e.fileName);
        // Missing files are passed over and not counted.
        if (!QFileInfo::exists(path))
            continue;
        QString nd;
        if (n == 1) {
            nd = e.nd;
            if (!DecideLoadTarget(nd))
                break;
        } else {
            nd = XmlLoadNewDeclaration();
            // Ends the whole set. Files loaded so far stay, as each was committed in its own
            // transaction.
            if (nd.isEmpty())
                break;
        }
        if (nd.isEmpty())
            continue;
        LoadXmlIntoDecl(path, nd, e.kinds ? &*e.kinds : nullptr);
        // Reached after a successful load only; an error leaves the loop and the remaining files
        // are not tried.
        ++count;
        last = nd;
    }
    return count;
}

// No value means asking the user for files, while an empty list means there is nothing to do.
int LoadXmlFiles(const std::optional<QStringList> &files)
{
    QList<TXmlFileEntry> entries;
    QString folder;
    int count = 0;
    // Reports on each way out, errors included, and reads the variables by reference at that
    // moment. Three files of which one is missing give 2 of 3.
    const auto tell = qScopeGuard([&] {
        if (!XmlLoadSingleFile())
            ShowInfoMsgFmt(QStringLiteral("Обработано %d ДТ из %d файлов"), {count, int(entries.size())});
    });
    if (!files) {
        // The dialog opens in the last input folder, else in the output folder, else in the root
        // of drive C.
        const QString start = GetInXMLPathSetting(
            s_xmlLoadSection, GetOutPathSetting(s_xmlLoadSection, QStringLiteral("c:\\")));
        if (!SelectXMLFilesToLoad(start, QString(), folder, true, {}, true, entries))
            return 0;
        SetInXMLPathSetting(s_xmlLoadSection, folder);
    } else {
        if (files->isEmpty())
            return 0;
        // Entries keep file names alone, so the listed files are expected in the folder of the
        // first one.
        folder = QFileInfo(files->first()).absolutePath();
        for (const QString &f : *files)
            entries.append({QFileInfo(f).fileName(), QString(), std::nullopt});
    }
    // Set before loading starts, because RunXmlLoadScript passes it on to the script.
    SetXmlLoadSingleFile(entries.size() == 1);
    int pos = -1, off = -1;
    if (FindMainDeclFile(entries, pos, off))
        count = LoadDeclWithParts(folder, entries, pos, off);
    else
        count = LoadEachFile(folder, entries);
    return count;
}

void InstallXmlLoad()
{
    RegisterMapObjectFunctions();
    RegisterXmlSelectFunction();
    // Loads straight into the given number without asking about the target; the file's kinds are
    // read from the file itself.
    AddSystemFunction(
        QStringLiteral("load_gtd"), QStringLiteral("ss"),
        [](const TPyArgs &a) -> QVariant {
            LoadXmlIntoDecl(a.text(0), a.text(1), nullptr);
            return QVariant();
        },
        QStringLiteral("load_gtd(file_path, nd)"));
    // An empty list from the declaration list stands for "ask the user" and has to become nullopt,
    // since LoadXmlFiles returns at once for an empty list.
    DeclListServices().LoadXmlDeclarations = [](const QStringList &files) {
        if (files.isEmpty())
            LoadXmlFiles(std::nullopt);
        else
            LoadXmlFiles(files);
    };
}
