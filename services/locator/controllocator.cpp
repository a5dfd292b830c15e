// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/locator/controllocator.h"

#include "framework/dialogs/zrn_dialogs.h"
#include "framework/windows/balloonhint.h"
#include "framework/core/hostserver.h"
#include "framework/core/windowkind.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "services/config/zrn_stringsadapter.h"
#include "services/python/pybridge.h"
#include "services/python/pyunload.h"
#include "services/python/zrn_unloadmap.h"

#include <utility>

namespace {

// Takes a document type and a node path, finds the record and field they stand for, and opens the
// matching window or editor there. LocateEx drives the work: the services object maps the path to
// a table, file code and field, LocateRecord collects the record's key values from the loaded
// unload maps, and OpenPlace chooses what to show. File code, goods number and position are passed
// along and may be replaced on the way, so the order of these steps matters. The key values stay
// in m_values for later queries, while the element, box and window names describe the place last
// opened. Everything that depends on the host goes through TLocatorServices, whose base version
// gives neutral answers or warnings where it has no editor.
bool locatorIn(int value, int low, int high)
{
    return value >= low && value <= high;
}

bool locatorAdjustmentCode(int code)
{
    // Decides in LocateRecord whether the dataset comes from KdtDatasetByExportName or from
    // ExportTable, and whether index field names serve directly as export names.
    return locatorIn(code, 131, 150) || code == 205;
}

// Surrounding blanks are accepted, but the rest must be a whole number: " 18 " gives 18, while
// "8B" and an empty text give the fallback.
int locatorNumber(const QString &text, int fallback = -1)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    return ok ? v : fallback;
}

// The first matching "NAME=value" line wins. The "=" belongs to the prefix, so a search for G32
// doesn't stop at "G32_1=5". An absent name and an empty value both give an empty string;
// locatorHas tells them apart.
QString locatorValue(const QStringList &lines, const QString &name)
{
    const QString prefix = name + QLatin1Char('=');
    for (const QString &line : lines)
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return line.mid(prefix.size());
    return QString();
}

bool locatorHas(const QStringList &lines, const QString &name)
{
    const QString prefix = name + QLatin1Char('=');
    for (const QString &line : lines)
        if (line.startsWith(prefix, Qt::CaseInsensitive))
            return true;
    return false;
}

// Kinds of the supplement editor that belong to the adjustment declaration.
bool locatorAdjustmentKind(int kind)
{
    // Of the fixed results of SupplementKind, those for file codes 135 to 147 fall in these ranges
    // and those for codes 6 to 12 and 74 to 76 don't. OpenPlace switches the adjustment mode by
    // this answer.
    return kind == 70 || locatorIn(kind, 161, 169) || locatorIn(kind, 171, 174) || kind == 178 ||
           locatorIn(kind, 180, 199) || kind == 205 || locatorIn(kind, 207, 209);
}

} // namespace

// ---- the default services ----

TLocatorServices::~TLocatorServices() = default;

QString TLocatorServices::StripedNodePath(const QString &nodePath)
{
    return CallScriptFunction(QStringLiteral("gtd.xmlmap.nodedesc"), QStringLiteral("stripednodepath"),
                              {nodePath})
        .str();
}

// A script result that doesn't convert to a number becomes 0, a code for which SupplementKind has
// no kind and OpenPlace no window.
int TLocatorServices::FileId(const QString &tableName)
{
    return CallScriptFunction(QStringLiteral("gtd.xmlmap.dbfnames"), QStringLiteral("get_file_id"),
                              {tableName})
        .toVariant()
        .toInt();
}

// An empty list stands for each kind of miss: a map without a Python object, a None result or an
// empty dictionary. LocateRecord takes it as the sign to try the next map.
QStringList TLocatorServices::GetFieldValues(IUnloadMap *map, const QString &table,
                                             const QStringList &exportNames, int elementNumber,
                                             int goodsNumber, int positionNumber)
{
    ComPtr<IPythonObjectHolder> holder;
    QVariant object;
    if (!Supports(map, holder) || holder->GetPythonObject(&object) != S_OK || !object.isValid())
        return {};
    const TPyObject result = CallScriptFunction(
        QStringLiteral("gtd.xmlmap.xmlvalues"), QStringLiteral("getfieldvalues"),
        {object, table, QVariant(exportNames), elementNumber, goodsNumber, positionNumber});
    if (result.isNull() || result.isNone() || result.size() <= 0)
        return {};
    return PyDictToStringList(result);
}

QString TLocatorServices::MappingTableName(const QString &, const QString &, int)
{
    return QString();
}

QStringList TLocatorServices::NodeDescription(const QString &, const QString &)
{
    return {};
}

QStringList TLocatorServices::ElementNumbers(const QString &, const QString &)
{
    return {};
}

QString TLocatorServices::MappingFieldName(const QString &, const QString &, int)
{
    return QString();
}

TDataSet *TLocatorServices::ExportTable(const QString &)
{
    return nullptr;
}

QString TLocatorServices::ExportFieldName(const QString &, const QString &field)
{
    return field;
}

namespace {

// The function-local static is built on the first call, so the setter can be used even during
// static initialisation of another source file.
TKdtExportTableRoutine &LocatorKdtExportTable()
{
    static TKdtExportTableRoutine routine;
    return routine;
}

TLocatorServicesFactory &LocatorServicesFactory()
{
    static TLocatorServicesFactory factory;
    return factory;
}

} // namespace

// Returns the factory that was set before, so a caller can put it back later. The factory is
// consulted only while a locator is being constructed; locators that already exist keep their
// services.
TLocatorServicesFactory SetLocatorServicesFactory(TLocatorServicesFactory factory)
{
    return std::exchange(LocatorServicesFactory(), std::move(factory));
}

TKdtExportTableRoutine SetKdtExportTableRoutine(TKdtExportTableRoutine routine)
{
    return std::exchange(LocatorKdtExportTable(), std::move(routine));
}

// Without a registered routine there is no dataset, and LocateRecord then goes on without index
// fields.
TDataSet *TLocatorServices::KdtDatasetByExportName(const QString &name)
{
    const TKdtExportTableRoutine &routine = LocatorKdtExportTable();
    return routine ? routine(name) : nullptr;
}

// Zero for a null or closed table keeps the loop in LocateRecord from reaching IndexFieldName,
// which uses the table without a check.
int TLocatorServices::IndexFieldCount(TDataSet *table)
{
    return table && table->Active() ? table->IndexFieldCount() : 0;
}

QString TLocatorServices::IndexFieldName(TDataSet *table, int position)
{
    return table->IndexFields(position)->FieldName();
}

QString TLocatorServices::DeclarationFieldName(const QString &, const QString &field)
{
    return field;
}

QString TLocatorServices::CustomsValueBoxName(const QString &field)
{
    return field;
}

QString TLocatorServices::CurrentDeclarationNumber()
{
    return QString();
}

int TLocatorServices::CustomsValueFormCode(int)
{
    return 0;
}

int TLocatorServices::CustomsValueWindowKind()
{
    return wkDtsMain;
}

int TLocatorServices::KdtCurrentGoodsNumber()
{
    return 0;
}

bool TLocatorServices::LocateAdditionalSheet(const QString &, int)
{
    return false;
}

bool TLocatorServices::LocateKdtGoods(const QString &, int, int)
{
    return false;
}

bool TLocatorServices::SetAdjustmentMode(bool)
{
    return false;
}

void TLocatorServices::EditOutsidePoint(int, const QString &, int, bool)
{
    ShowWarningMsg(QStringLiteral("Редактор дополнений недоступен"));
}

void TLocatorServices::EditGoodsDescription(int, int, const QString &, int)
{
    ShowWarningMsg(QStringLiteral("Редактор описания товара недоступен"));
}

void TLocatorServices::EditPaymentOrders(bool, int, const QString &)
{
    ShowWarningMsg(QStringLiteral("Редактор платёжных поручений недоступен"));
}

void TLocatorServices::WindowShown(int) {}

// Opens the window of the given kind through the host's window manager, then focuses the field if
// a name was given and the window supports IFocusField. WindowShown is called for any window
// obtained, whether or not a field was focused; if none came back, nothing more happens.
void TLocatorServices::ShowWindowAtField(int kind, const QString &fieldName, const QString &tableName)
{
    ComPtr<IZRNWindowManager> manager = HostService<IZRNWindowManager>();
    ComPtr<IZRNShowWindow> show;
    if (!manager || !Supports(manager, show)) {
        ShowWarningMsg(QStringLiteral("Окно не может быть открыто: нет диспетчера окон"));
        return;
    }
    ComPtr<IUnknown> window;
    show->ShowWindow(kind, window.put());
    if (ComPtr<IFocusField> focus; !fieldName.isEmpty() && window && Supports(window, focus))
        focus->FocusField(fieldName, tableName, 0);
    if (window)
        WindowShown(kind);
}

// ---- the locator ----

namespace {

// Services passed in come first, then those from the factory, then the base class. A factory that
// returns null also ends at the base class, so m_services starts out non-null, and the other
// methods use it unchecked.
std::unique_ptr<TLocatorServices> LocatorMadeServices(std::unique_ptr<TLocatorServices> services)
{
    if (!services && LocatorServicesFactory())
        services = LocatorServicesFactory()();
    return services ? std::move(services) : std::make_unique<TLocatorServices>();
}

} // namespace

TZRNControlLocator::TZRNControlLocator(std::unique_ptr<TLocatorServices> services)
    : m_services(LocatorMadeServices(std::move(services))), m_balloon(std::make_unique<TBalloonHint>())
{
    m_balloon->SetDefaultBalloonPosition(3);
}

TZRNControlLocator::~TZRNControlLocator() = default;

HRESULT TZRNControlLocator::ShowHint(QWidget *control, const QString &title, quint8 iconKind,
                                     const QString &text)
{
    m_balloon->ActivateHint(control, text, iconKind, title, 8000);
    return S_OK;
}

HRESULT TZRNControlLocator::CancelHint()
{
    m_balloon->CancelHint();
    return S_OK;
}

// The number is written even when the answer is S_FALSE, which means that no element of 1 or above
// is set, as after Reset or for a place on the main sheet.
HRESULT TZRNControlLocator::GetElementNumber(int *number)
{
    if (!number)
        return E_POINTER;
    *number = m_element;
    return m_element >= 1 ? S_OK : S_FALSE;
}

// Either pointer may be null; the ones given are cleared, so the caller doesn't read stale values.
HRESULT TZRNControlLocator::GetControlMessage(QString *text, int *iconKind)
{
    if (text)
        text->clear();
    if (iconKind)
        *iconKind = 0;
    return S_FALSE; // the locator keeps no message
}

HRESULT TZRNControlLocator::GetControlState(int *value)
{
    if (value)
        *value = 0;
    return S_FALSE;
}

// Clears the place but not m_values. OpenPlace calls this after LocateRecord has filled the
// values, and GetLocatedValue must still find them afterwards.
HRESULT TZRNControlLocator::Reset()
{
    m_element = 0;
    m_boxName.clear();
    m_windowName.clear();
    m_text1.clear();
    m_text2.clear();
    m_text3.clear();
    return S_OK;
}

QString TZRNControlLocator::GetLocatedValue(const QString &name)
{
    return locatorValue(m_values, name);
}

HRESULT TZRNControlLocator::GetLocatedValues(IZRNStrings **values)
{
    if (!values)
        return E_POINTER;
    *values = ComPtr<IZRNStrings>(TZRNStringsAdapter::CreateWrapping(&m_values)).Detach();
    return S_OK;
}

int TZRNControlLocator::Locate(const QString &documentType, const QString &nodePath)
{
    return LocateEx(documentType, nodePath, QString(), QString(), QString(), 0);
}

// Turns a file code and the node's group numbers into the kind of supplement editor, with 0 for
// none. For example, f 6 with v1 "21" gives 32, and f 12 with v2 "3" gives 53. Missing or
// non-numeric texts become -1 and match none of the listed numbers.
int TZRNControlLocator::SupplementKind(int f, const QString &v1, const QString &v2, int extraCode,
                                       TLocatorServices *services)
{
    const int n1 = locatorNumber(v1), n2 = locatorNumber(v2);
    switch (f) {
    case 6:
        return n1 == 18 ? 31 : n1 == 21 ? 32 : n1 == 29 ? 33 : 0;
    case 7:
    case 11:
        return 130;
    case 8:
        return 43;
    case 9:
        return 44;
    case 12:
        return n2 == 2 ? 52 : n2 == 3 ? 53 : n2 == 4 ? 54 : n2 == 10 ? 69 : 0;
    case 23: {
        // The caller's extra code has priority; the number from the node description is tried only
        // when that one yields no form code of 1 or above.
        const int code = services->CustomsValueFormCode(extraCode);
        return code >= 1 ? code : services->CustomsValueFormCode(n1);
    }
    case 74:
        return 65;
    case 75:
        return 53;
    case 76:
        return 54;
    case 135:
        return 180;
    case 136:
        return n1 == 18 ? 172 : n1 == 21 ? 173 : n1 == 29 ? 174 : 0;
    case 141:
        return 178;
    case 142:
        return n2 == 2 ? 164 : n2 == 3 ? 162 : n2 == 4 ? 163 : n2 == 10 ? 205 : 0;
    case 143:
        return 162;
    case 144:
        return 163;
    case 146:
        return 199;
    case 147:
        return 70;
    default:
        return 0;
    }
}

// Both exits return 0, so the result doesn't tell whether a place was found. An empty document
// type or stripped path ends the call before LocateRecord, leaving the values of the previous
// search in m_values.
int TZRNControlLocator::LocateEx(const QString &documentType, const QString &nodePath, const QString &text1,
                                 const QString &text2, const QString &text3, int extraCode)
{
    m_text1 = text1.trimmed();
    m_text2 = text2.trimmed();
    m_text3 = text3.trimmed();
    const QString d = documentType.trimmed();
    const QString stripped = nodePath.isEmpty() ? QString() : m_services->StripedNodePath(nodePath);
    if (d.isEmpty() || stripped.isEmpty())
        return 0;

    QString table = m_services->MappingTableName(d, stripped, 8);
    int f = m_services->FileId(table);
    const QStringList description = m_services->NodeDescription(d, stripped);
    QString v1, v2;
    // NGR and TYP_NGR go together. Without NGR, v1 holds NPOZ and v2 stays empty, so the kinds
    // chosen by v2 (codes 12 and 142) come out as 0.
    if (!locatorValue(description, QStringLiteral("NGR")).isEmpty()) {
        v1 = locatorValue(description, QStringLiteral("NGR"));
        v2 = locatorValue(description, QStringLiteral("TYP_NGR"));
    } else {
        v1 = locatorValue(description, QStringLiteral("NPOZ"));
    }

    int goods = -1, row = -1, element = 0;
    // For this document type no element numbers are read: goods and row stay -1 and element stays
    // 0.
    if (d != QLatin1String("1006082E")) {
        static const QStringList goodsNames = {QStringLiteral("SBRSSTC"), QStringLiteral("KBRTOVIZ"),
                                               QStringLiteral("DBRTOVAR"), QStringLiteral("D47"),
                                               QStringLiteral("KTDTOVAR")};
        static const QStringList rowNames = {QStringLiteral("KTDTOVG"), QStringLiteral("DBRTOVG"),
                                             QStringLiteral("KBRTOVG")};
        // This lookup gets the full nodePath, unlike the others, which get the stripped one. Lines
        // "DBRTOVAR=3", "DBRTOVG=2" and one with another name and value 4 give goods 3, row 2 and
        // element 4. If several lines fall in the same group, the last one counts.
        for (const QString &line : m_services->ElementNumbers(d, nodePath)) {
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq < 0)
                continue;
            const QString name = line.left(eq).trimmed().toUpper();
            const int value = locatorNumber(line.mid(eq + 1));
            if (goodsNames.contains(name))
                goods = value;
            else if (rowNames.contains(name))
                row = value;
            else
                element = value;
        }
    }

    // Must come before the file code is folded below. Code 142 with TYP_NGR 3 gives kind 162 here,
    // but after folding it would be 132 and give no kind.
    const int kind = SupplementKind(f, v1, v2, extraCode, m_services.get());
    const QString nd = m_services->CurrentDeclarationNumber();
    int position = 0;
    bool settled = false;
    // Related file codes are folded into one code and one table, both for the key search and for
    // OpenPlace. Code 24, for instance, is searched in SBRSSTC as 21. Codes 131 and 133 keep their
    // own code and table and take the general call below.
    if (locatorIn(f, 21, 25)) {
        LocateRecord(21, nd, position, goods, element, QStringLiteral("SBRSSTC"));
        f = 21;
        settled = true;
    } else if (locatorIn(f, 125, 128)) {
        LocateRecord(125, nd, position, goods, element, QStringLiteral("D47"));
        f = 125;
        settled = true;
    } else if (locatorIn(f, 131, 150)) {
        // Read before LocateRecord, which writes it as NPP when the maps supply neither that value
        // nor a position to use instead.
        position = m_services->KdtCurrentGoodsNumber();
        if (f != 131 && f != 133) {
            LocateRecord(132, nd, position, goods, element, QStringLiteral("KTDTOVAR"));
            f = 132;
            settled = true;
        }
    }
    if (!settled)
        LocateRecord(f, nd, position, goods, element, table);

    // Comes after LocateRecord, because that call may have replaced goods with the number found in
    // the map.
    if (goods > 0)
        m_services->LocateAdditionalSheet(nd, goods);
    const QString field = fieldNameFor(d, stripped, table, f, v1);
    OpenPlace(f, nd, row, element, kind, field, position, goods);
    return 0;
}

// Finds the name of the field to focus, in upper case. Both table and fileCode can be changed for
// the caller, so this has to run before OpenPlace receives the code.
QString TZRNControlLocator::fieldNameFor(const QString &documentType, const QString &strippedPath,
                                         QString &table, int &fileCode, const QString &v1)
{
    const QString mapped = m_services->MappingFieldName(documentType, strippedPath, 8);
    QString field = m_services->DeclarationFieldName(table, mapped);
    // The mapped name stands in when the declaration has no name of its own for the field.
    if (field.isEmpty())
        field = mapped;
    field = field.toUpper();
    const QString t = table.toUpper();
    if ((t == QLatin1String("DBRTOVAR") || t == QLatin1String("KTDTOVAR")) && field == QLatin1String("TEXT"))
        return QStringLiteral("G31_1");
    if (t == QLatin1String("SBRSSTC"))
        return m_services->CustomsValueBoxName(field).toUpper();
    if (t == QLatin1String("DCLLISTD")) {
        // Several columns are shown in one box, so their names are merged into the name of that
        // box.
        if (field == QLatin1String("L071") || field == QLatin1String("L072") ||
            field == QLatin1String("L073"))
            return QStringLiteral("G40");
        if (field == QLatin1String("QUER") || field == QLatin1String("QUERD"))
            return QStringLiteral("TYP");
    }
    if (t == QLatin1String("SBRDINFO") && field == QLatin1String("TEXT1")) {
        static const QStringList boxes = {QStringLiteral("7"), QStringLiteral("8B"), QStringLiteral("9A"),
                                          QStringLiteral("9B"), QStringLiteral("9C")};
        static const QStringList prints = {QStringLiteral("D07C_PRINT"), QStringLiteral("D08C_PRINT"),
                                           QStringLiteral("D09C_PRINT"), QStringLiteral("D09D_PRINT"),
                                           QStringLiteral("D09E_PRINT")};
        // The two lists run in parallel. With v1 " 9a" the index is 2, the field becomes
        // D09C_PRINT, and file code 20 sends OpenPlace to the customs value window. A v1 outside
        // the list leaves TEXT1 and the code unchanged.
        const int i = boxes.indexOf(v1.trimmed().toUpper());
        if (i >= 0) {
            table = QStringLiteral("SBRHEAD");
            fileCode = 20;
            return prints[i];
        }
    }
    return field;
}

// Rebuilds m_values as "NAME=value" lines for the record's index fields. The goods and position
// numbers go in as search arguments and may come back replaced by what was found; LocateEx passes
// them on to OpenPlace.
void TZRNControlLocator::LocateRecord(int fileCode, const QString &nd, int &positionNumber, int &goodsNumber,
                                      int elementNumber, const QString &table)
{
    m_values.clear();
    // For these codes m_values stays empty, without even ELEMENT_NUMBER, and both numbers are left
    // as they were.
    if (fileCode == 2 || fileCode == 3 || fileCode == 17 || fileCode == 121)
        return;
    TDataSet *ds = locatorAdjustmentCode(fileCode) ? m_services->KdtDatasetByExportName(table)
                                                   : m_services->ExportTable(table);
    QList<QPair<QString, QString>> keys; // index field = export name
    if (ds) {
        const bool ownNames = locatorIn(fileCode, 125, 128) || locatorAdjustmentCode(fileCode);
        for (int i = 0; i < m_services->IndexFieldCount(ds); ++i) {
            const QString index = m_services->IndexFieldName(ds, i);
            keys.append({index, ownNames ? index : m_services->ExportFieldName(table, index)});
        }
        QStringList names;
        // A field without an export name can't be asked for, but it stays in keys, so keyHas below
        // still sees it as part of the index.
        for (const auto &k : keys)
            if (!k.second.isEmpty())
                names.append(k.second);
        QStringList found;
        // The first map with a non-empty answer wins; values from different maps aren't mixed.
        for (const ComPtr<IUnloadMap> &map : UnloadMapList()) {
            found = m_services->GetFieldValues(map.get(), table, names, elementNumber, goodsNumber,
                                               positionNumber);
            if (!found.isEmpty())
                break;
        }
        // The map answers under export names, while m_values is keyed by the index field. If index
        // field g32 is exported as X, the line "X=3" is stored as "G32=3".
        for (const auto &k : keys)
            if (!k.second.isEmpty() && locatorHas(found, k.second))
                m_values.append(k.first.toUpper() + QLatin1Char('=') + locatorValue(found, k.second));
        // The current declaration number fills in only when the map gave no ND, so a found value
        // has priority.
        if (!locatorHas(m_values, QStringLiteral("ND")))
            m_values.append(QStringLiteral("ND=%1").arg(nd));
        if (!locatorHas(m_values, QStringLiteral("NPP")) && locatorHas(found, QStringLiteral("NPP")))
            m_values.append(QStringLiteral("NPP=") + locatorValue(found, QStringLiteral("NPP")));
    }

    // With notFirst set, the leading index field is passed over, so a D32 in that place doesn't
    // count.
    auto keyHas = [&keys](const QString &name, bool notFirst) {
        for (int i = notFirst ? 1 : 0; i < keys.size(); ++i)
            if (keys[i].first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    };
    // A goods number from the map replaces the one from the node path, with G32 before D32. If the
    // text isn't a number, the old value is kept as the fallback.
    if (locatorHas(m_values, QStringLiteral("G32")))
        goodsNumber = locatorNumber(locatorValue(m_values, QStringLiteral("G32")), goodsNumber);
    else if (locatorHas(m_values, QStringLiteral("D32")))
        goodsNumber = locatorNumber(locatorValue(m_values, QStringLiteral("D32")), goodsNumber);
    // Adds the goods number only where the index has such a field and the map didn't supply it.
    // With index fields ND and G32, goods 3 and no G32 found, the line is "G32=3".
    if (goodsNumber > 0 && keyHas(QStringLiteral("G32"), false) &&
        !locatorHas(m_values, QStringLiteral("G32")))
        m_values.append(QStringLiteral("G32=%1").arg(goodsNumber));
    else if (keyHas(QStringLiteral("D32"), true) && !locatorHas(m_values, QStringLiteral("D32")))
        m_values.append(QStringLiteral("D32=%1").arg(goodsNumber));

    // A position from G32_1 is used only if the caller had none above 0. Otherwise adjustment
    // codes get the position as NPP when it is still missing: position 4 adds "NPP=4".
    if (positionNumber <= 0 && locatorHas(m_values, QStringLiteral("G32_1")))
        positionNumber = locatorNumber(locatorValue(m_values, QStringLiteral("G32_1")), positionNumber);
    else if (!locatorHas(m_values, QStringLiteral("NPP")) && positionNumber >= 0 &&
             locatorAdjustmentCode(fileCode))
        m_values.append(QStringLiteral("%1=%2").arg(QStringLiteral("NPP")).arg(positionNumber));
    // Added even when there was no dataset, so past the early return the list is never empty.
    m_values.append(QStringLiteral("%1=%2").arg(QStringLiteral("ELEMENT_NUMBER")).arg(elementNumber));
}

void TZRNControlLocator::OpenPlace(int f, const QString &nd, int row, int elementNumber, int kind,
                                   const QString &field, int positionNumber, int goodsNumber)
{
    // Drops the place of the previous call, so a branch that opens nothing doesn't leave an old
    // element or window name behind.
    Reset();
    if (field.startsWith(QLatin1String("REC"))) {
        static const QList<std::tuple<QString, int, QString>> records = {
            {QStringLiteral("TECHD"), 7, QStringLiteral("G441")},
            {QStringLiteral("PREDD"), 8, QStringLiteral("G40_1")},
            {QStringLiteral("PLATR"), 4, QStringLiteral("G471")},
            {QStringLiteral("PLATV"), 5, QStringLiteral("GB1")},
            {QStringLiteral("TRANS"), 6, QStringLiteral("NTRANS")},
            {QStringLiteral("SUMPP"), 10, QStringLiteral("GB1")},
            {QStringLiteral("USL"), 13, QStringLiteral("GU10")}};
        const QString rest = field.mid(3);
        // A REC field names a whole record, and its ending replaces the file code. RECPLATR gives
        // f 4 and box G471, so the switch opens a declaration window; an unlisted ending leaves
        // 255, for which there is no case.
        f = 255;
        for (const auto &[name, code, box] : records)
            if (rest == name) {
                f = code;
                m_boxName = box;
            }
    }
    // A supplement kind takes precedence over the file code, and the switch below isn't reached.
    if (kind >= 1) {
        const bool adjustment = locatorAdjustmentKind(kind);
        // The call returns the former mode, which is restored after the editor. The mode is set
        // before the goods are located and holds while EditOutsidePoint runs.
        const bool previous = m_services->SetAdjustmentMode(adjustment);
        if (adjustment)
            m_services->LocateKdtGoods(nd, positionNumber, goodsNumber);
        const bool sheet = m_services->LocateAdditionalSheet(nd, goodsNumber);
        m_services->EditOutsidePoint(kind, field, elementNumber, sheet);
        Reset();
        m_services->SetAdjustmentMode(previous);
        return;
    }
    // The additional sheet is looked for only after the adjustment goods were found; both must
    // succeed.
    auto adjustmentGoods = [&] {
        return m_services->LocateKdtGoods(nd, positionNumber, goodsNumber) &&
               m_services->LocateAdditionalSheet(nd, goodsNumber);
    };
    switch (f) {
    case 2:
    case 5:
    case 17:
    case 121:
        m_element = 0;
        m_services->ShowWindowAtField(wkDeclMain, field, QString());
        break;
    case 3:
    case 4:
        // Set before the window opens, so GetElementNumber already answers for the new place
        // during opening. Goods 1 is on the main sheet and goods 3 on an additional one.
        m_element = goodsNumber;
        m_services->ShowWindowAtField(goodsNumber < 2 ? wkDeclMain : wkDeclAdditional, field, QString());
        break;
    case 10:
        m_services->EditPaymentOrders(false, elementNumber, field);
        Reset();
        break;
    case 14:
        m_element = goodsNumber;
        m_services->ShowWindowAtField(wkCardTs, field, QString());
        break;
    case 20:
    case 21:
    case 22:
    case 23:
        // Without a goods number the main customs value window opens and m_element stays 0; with
        // one, the services choose the window kind.
        if (goodsNumber > 0) {
            m_services->LocateAdditionalSheet(nd, goodsNumber);
            m_element = goodsNumber;
            m_services->ShowWindowAtField(m_services->CustomsValueWindowKind(), field, QString());
        } else {
            m_services->ShowWindowAtField(wkDtsMain, field, QString());
        }
        break;
    case 33:
    case 34:
    case 35:
        m_services->ShowWindowAtField(wkOpis, field, QString());
        break;
    case 73:
        m_services->EditGoodsDescription(goodsNumber, elementNumber, field, row);
        Reset();
        break;
    case 131:
    case 133:
        m_windowName = QStringLiteral("KDT");
        m_element = 0;
        m_services->ShowWindowAtField(wkKdtMain, field, m_windowName);
        break;
    case 132:
    case 148:
        // If the goods or the sheet can't be located, no window opens and the place stays reset.
        if (adjustmentGoods()) {
            m_windowName = QStringLiteral("KDT_DOB");
            m_element = goodsNumber;
            m_services->ShowWindowAtField(goodsNumber < 2 ? wkKdtMain : wkKdtAdditional, field, m_windowName);
        }
        break;
    case 134: {
        const bool previous = m_services->SetAdjustmentMode(true);
        m_services->EditPaymentOrders(true, elementNumber, field);
        Reset();
        m_services->SetAdjustmentMode(previous);
        break;
    }
    case 138:
    case 139: {
        const bool previous = m_services->SetAdjustmentMode(true);
        if (adjustmentGoods())
            m_services->EditGoodsDescription(goodsNumber, elementNumber, field, row);
        Reset();
        // Restored outside the condition, so the former mode returns even when the goods weren't
        // found.
        m_services->SetAdjustmentMode(previous);
        break;
    }
    default:
        break;
    }
}
