// SPDX-License-Identifier: GPL-3.0-or-later
#include "report/manager/customreport.h"

#include "framework/core/hostserver.h"
#include "platform/db/dataset.h"
#include "platform/db/field.h"
#include "platform/error/zrnerror.h"

#include <QtCore/QDebug>
#include <QtCore/QUrl>
#include <QtGui/QDesktopServices>

namespace {

// Gives reports and report packages their common ground: reading the call's arguments, looking up
// data sets and fields by name, deciding which fields print, and opening an exported PDF.
// SetParams reads the arguments first, then the settings or, in a package, builds the contents. An
// unknown data set raises, while a missing field gives a default or empty text. Reports with items
// keep at most three numbers through AddItem and use them to locate records.
const QString &customReportOtherSection()
{
    static const QString s = QStringLiteral("Настройки\\Прочие");
    return s;
}

// One hook serves all reports. As a local static it is constructed at first use, so it can be
// installed at whatever point of startup.
TReportFieldPrintedHook &customReportFieldPrintedHook()
{
    static TReportFieldPrintedHook hook;
    return hook;
}

// ND and NPP of a print call's arguments.
void customReportReadKeys(IZRNArgs *args, QString &nd, int &npp)
{
    // `nd` is emptied even without arguments. `npp` is set only when its argument is there, to 0
    // if that does not read as an integer.
    nd.clear();
    if (!args)
        return;
    if (const ComPtr<IZRNArg> arg = args->FindItem(QStringLiteral("ND")))
        nd = arg->GetText();
    if (const ComPtr<IZRNArg> arg = args->FindItem(QStringLiteral("NPP"))) {
        int value = 0;
        npp = arg->GetInteger(&value) == S_OK ? value : 0;
    }
}

} // namespace

// Returns the former hook, so a caller can put it back. With an empty hook IsFieldPrinted passes
// every field.
TReportFieldPrintedHook SetReportFieldPrintedHook(TReportFieldPrintedHook hook)
{
    return std::exchange(customReportFieldPrintedHook(), std::move(hook));
}

// Only the exact text counts: a missing entry, "да" in lower case or no configuration at all is a
// no.
bool IsReportSettingYes(IZRNConfig *config, const QString &name)
{
    return config && config->ReadString(customReportOtherSection(), name, QString()) == u"Да";
}

void OpenPdfIfWanted(const QString &fileName)
{
    const ComPtr<IZRNConfig> config = HostService<IZRNConfig>();
    if (!IsReportSettingYes(config.get(), QStringLiteral("ОткрыватьPDF")))
        return;
    const ComPtr<IZRNReportManager> manager = HostService<IZRNReportManager>();
    const ComPtr<IZRNReportOptions> settings = manager ? manager.As<IZRNReportOptions>() : nullptr;
    // Without a manager, or with one that has no options, silent mode cannot be ruled out, so
    // nothing opens.
    if (!settings || settings->GetSilent() != 0)
        return;
    QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

// ---- TZRNCustomReport ----

TZRNCustomReport::TZRNCustomReport(const QString &name, const QString &blankType, const QString &blankField,
                                   TfrxReport *templateReport)
    : TZRNReport(name, blankType, blankField, templateReport), Config(HostService<IZRNConfig>())
{}

TZRNCustomReport::~TZRNCustomReport() = default;

HRESULT TZRNCustomReport::SetParams(IZRNArgs *args)
{
    ReadParams(args);
    ReadSettings();
    return S_OK;
}

TDataSet *TZRNCustomReport::AddDataSet(TDataSet *table, const QString &name)
{
    // Upper case here and in FindDataSet makes "Decl" and "DECL" the same set; the base class gets
    // the name as written.
    m_dataSetsByName.insert(name.toUpper(), table);
    return TZRNReport::AddDataSet(table, name);
}

TField *TZRNCustomReport::FindField(const QString &dataSetName, const QString &fieldName)
{
    // Runs before the field name is looked at, so an unknown set raises even with an empty field
    // name.
    TDataSet *table = FindDataSet(dataSetName);
    return fieldName.isEmpty() ? nullptr : table->FindField(fieldName);
}

void TZRNCustomReport::ReadParams(IZRNArgs *args)
{
    customReportReadKeys(args, ND, NPP);
}

void TZRNCustomReport::ReadSettings()
{
    UpperCase = IsSettingYes(QStringLiteral("ПечатьЗаглавнымиБуквами"));
}

QString TZRNCustomReport::GetFieldText(const QString &dataSetName, const QString &fieldName,
                                       const QString &defaultText)
{
    const TField *field = FindField(dataSetName, fieldName);
    // The default stands in for a missing field only; a field that is there but empty gives its
    // own empty text.
    return field ? field->Text() : defaultText;
}

QString TZRNCustomReport::GetFieldTextIfPrinted(const QString &dataSetName, const QString &fieldName,
                                                const QString &settingName)
{
    return IsFieldPrinted(fieldName, settingName) ? GetFieldText(dataSetName, fieldName, QString())
                                                  : QString();
}

HRESULT TZRNCustomReport::AfterExport(const QString &fileName)
{
    OpenPdfIfWanted(fileName);
    return S_OK;
}

TDataSet *TZRNCustomReport::FindDataSet(const QString &name) const
{
    TDataSet *table = m_dataSetsByName.value(name.toUpper());
    if (!table)
        throw EZRNError(QStringLiteral("Набор данных \"%1\" не найден.").arg(name));
    return table;
}

bool TZRNCustomReport::IsSettingYes(const QString &name)
{
    return IsReportSettingYes(Config.get(), name);
}

bool TZRNCustomReport::IsFieldPrinted(const QString &fieldName, const QString &settingName)
{
    // Without a setting name the key comes from the field: "G07" gives "ctG07".
    const QString key = settingName.isEmpty() ? QStringLiteral("ct") + fieldName : settingName;
    const TReportFieldPrintedHook &hook = customReportFieldPrintedHook();
    if (!hook) {
        static bool s_told = false;
        if (!std::exchange(s_told, true))
            qWarning().noquote() << "field-print settings are not installed: every field prints";
        return true;
    }
    return hook(GetSettingsType(), key);
}

QString TZRNCustomReport::JoinTwoNonEmpty(const QString &separator, const QString &first,
                                          const QString &second)
{
    // Two empty texts give an empty one, as `second` is returned; the separator appears only
    // between two non-empty texts.
    if (first.isEmpty())
        return second;
    if (second.isEmpty())
        return first;
    return first + separator + second;
}

QString TZRNCustomReport::LineBreaks(int count)
{
    return QStringLiteral("\r\n").repeated(qMax(0, count));
}

HRESULT TZRNCustomReport::QueryInterfaceMore(REFIID iid, void **object)
{
    if (iid == IID_IZRNExportNotify) {
        *object = static_cast<IZRNExportNotify *>(this);
        // Counts the reference the caller now holds and has to release. The cast above is needed
        // because the interface's base pointer can differ from `this`.
        AddRef();
        return S_OK;
    }
    return TZRNReport::QueryInterfaceMore(iid, object);
}

// ---- TZRNG32CustomReport ----

bool TZRNG32CustomReport::LocateItem(int position, const QString &dataSetName)
{
    if (!HasItem(position))
        return false;
    return FindDataSet(dataSetName)->FindKey({GetItem(position)});
}

bool TZRNG32CustomReport::GetItemNo(int position, int *itemNo)
{
    if (!HasItem(position))
        return false;
    *itemNo = GetItem(position);
    return true;
}

bool TZRNG32CustomReport::FindItem(int itemNo, TDataSet *table)
{
    return table->FindKey({itemNo});
}

// `*table` is set once the position is valid, even if no record matches; only a true result means
// that the table stands on the item's record.
bool TZRNG32CustomReport::LocateItemIn(int position, const QString &dataSetName, TDataSet **table)
{
    int itemNo = 0;
    if (!GetItemNo(position, &itemNo))
        return false;
    *table = FindDataSet(dataSetName);
    return FindItem(itemNo, *table);
}

QString TZRNG32CustomReport::GetItemFieldText(int position, const QString &dataSetName,
                                              const QString &fieldName)
{
    TDataSet *table = nullptr;
    if (!LocateItemIn(position, dataSetName, &table))
        return QString();
    const TField *field = table->FindField(fieldName);
    return field ? field->Text() : QString();
}

QString TZRNG32CustomReport::GetItemFieldTextIfPrinted(int position, const QString &dataSetName,
                                                       const QString &fieldName, const QString &settingName)
{
    return IsFieldPrinted(fieldName, settingName) ? GetItemFieldText(position, dataSetName, fieldName)
                                                  : QString();
}

bool TZRNG32CustomReport::HasItem(int position) const
{
    // Positions count from 1: with two items 1 and 2 pass, 0 and 3 do not.
    return !Items.isEmpty() && position >= 1 && position <= Items.size();
}

bool TZRNG32CustomReport::AddItem(int itemNo)
{
    // A fourth item is refused and the list stays as it was; repeated numbers are accepted.
    if (Items.size() >= 3)
        return false;
    Items.append(itemNo);
    return true;
}

QString TZRNG32CustomReport::ItemsText() const
{
    QStringList parts;
    for (int item : Items)
        parts << QString::number(item);
    return parts.join(QStringLiteral(", "));
}

QString TZRNG32CustomReport::ItemsFilter() const
{
    QStringList parts;
    for (int item : Items)
        parts << QStringLiteral("G32 = %1").arg(item);
    // Items 1 and 3 give "G32 = 1 OR G32 = 3". There are no brackets, so a caller adding an AND
    // condition has to put them round it.
    return parts.join(QStringLiteral(" OR "));
}

// ---- TZRNCustomPackage ----

TZRNCustomPackage::TZRNCustomPackage(const QString &name)
    : TZRNPackage(name), Config(HostService<IZRNConfig>())
{}

TZRNCustomPackage::~TZRNCustomPackage() = default;

HRESULT TZRNCustomPackage::SetParams(IZRNArgs *args)
{
    // The order matters: the old contents go first, so a repeated call starts afresh, Build() runs
    // with ND and NPP already read, and the base class gets the arguments once the package is
    // built.
    Clear();
    ReadParams(args);
    Build();
    return TZRNPackage::SetParams(args);
}

HRESULT TZRNCustomPackage::AfterExport(const QString &fileName)
{
    OpenPdfIfWanted(fileName);
    return S_OK;
}

void TZRNCustomPackage::ReadParams(IZRNArgs *args)
{
    customReportReadKeys(args, ND, NPP);
}

HRESULT TZRNCustomPackage::QueryInterfaceMore(REFIID iid, void **object)
{
    // The export notification is the one interface added here; other requests go to the base
    // class.
    if (iid == IID_IZRNExportNotify) {
        *object = static_cast<IZRNExportNotify *>(this);
        AddRef();
        return S_OK;
    }
    return TZRNPackage::QueryInterfaceMore(iid, object);
}
