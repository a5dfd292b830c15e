// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/zrn_configmanager.h"

#include <tuple>

#include "platform/error/zrnerror.h"
#include "platform/registry/registry.h"
#include "platform/registry/secret.h"
#include "services/config/configregistry_p.h"
#include "services/config/namevaluelist.h"
#include "services/config/programsettings.h"
#include "services/config/settingsdialog.h"

#include <QtCore/QLoggingCategory>
#include <QtWidgets/QApplication>

#include <algorithm>

// Reads and writes settings under one registry root key, keeps the setting pages that modules
// register, and opens the settings dialog over them. ReadString and WriteString send one section
// to the ProgramSettings list and the others to the registry under keyOf, with non-empty values of
// protected names stored in protected form. RegisterSetting fills m_sections, which the dialog can
// read through GetSection and GetPageProvider. A bound strings object is filled from its settings
// section when bound and written back by the destructor.
Q_LOGGING_CATEGORY(lcConfig, "decldesk.config")

namespace {

// Served from the program settings list, never from the registry; the
// comparison is exact, so another spelling reaches the registry.
const QString s_cfgOtherSettings = QStringLiteral("Настройки\\Прочие");

TSettingsDialogRunner &cfgDialogRunner()
{
    static TSettingsDialogRunner s_runner;
    return s_runner;
}

void cfgLogError(const QString &text)
{
    qCWarning(lcConfig).noquote() << text;
}

} // namespace

// Hands back the earlier runner so that the caller can put it back later; an empty runner makes
// ShowSettings open the real dialog again.
TSettingsDialogRunner SetSettingsDialogRunner(TSettingsDialogRunner runner)
{
    return std::exchange(cfgDialogRunner(), std::move(runner));
}

// Empty parts are dropped, so "\Software\App\" becomes "Software\App"; keyOf and GetFullKey rely
// on a root without outer separators.
TZRNConfigManager::TZRNConfigManager(const QString &rootKey)
    : m_rootKey(rootKey.split(u'\\', Qt::SkipEmptyParts).join(u'\\'))
{}

TZRNConfigManager::~TZRNConfigManager()
{
    m_sections.clear();
    if (!m_bound)
        return;
    ComGuard(
        [&]() -> HRESULT {
            WriteSettingsSection(keyOf(s_cfgOtherSettings), TextToList(m_bound->GetText()), false);
            return S_OK;
        },
        cfgLogError);
    m_bound = nullptr;
}

QString TZRNConfigManager::keyOf(const QString &section) const
{
    return m_rootKey + u'\\' + section;
}

// ---------------------------------------------------------------------------
// IZRNConfigBinding

HRESULT TZRNConfigManager::BindStrings(IZRNStrings *strings)
{
    // A null pointer just unbinds. Replacing an object does not write its text back; only the
    // destructor does that, for the object bound last.
    m_bound = strings;
    return m_bound ? LoadBoundStrings() : S_OK;
}

// The copy made from m_bound adds a reference and Detach passes it to the caller, who has to
// release it; m_bound keeps its own.
HRESULT TZRNConfigManager::GetBoundStrings(IZRNStrings **strings)
{
    if (!strings)
        return E_POINTER;
    *strings = ComPtr<IZRNStrings>(m_bound).Detach();
    return S_OK;
}

HRESULT TZRNConfigManager::LoadBoundStrings()
{
    if (!m_bound)
        return S_OK;
    return ComGuard(
        [&]() -> HRESULT {
            m_bound->SetText(ListText(ReadSettingsSection(keyOf(s_cfgOtherSettings))));
            return S_OK;
        },
        cfgLogError);
}

// ---------------------------------------------------------------------------
// IZRNConfigPages

int TZRNConfigManager::GetSectionCount()
{
    return int(m_sections.size());
}

HRESULT TZRNConfigManager::GetSection(int index, QString *name, IUnknown **image, QString *pages)
{
    if (name)
        name->clear();
    if (image)
        *image = nullptr;
    if (pages)
        pages->clear();
    return ComGuard([&]() -> HRESULT {
        if (index < 0 || index >= GetSectionCount())
            return E_FAIL;
        const TSectionInfo &s = *m_sections[size_t(index)];
        QStringList names;
        // A page without a name is left out of the text but keeps its place in Pages, so it still
        // counts in the pageIndex of GetPageProvider.
        for (const auto &p : s.Pages)
            if (!p->Name.isEmpty())
                names.append(p->Name);
        if (name)
            *name = s.Name;
        if (image)
            *image = ComPtr<IUnknown>(s.Image).Detach();
        if (pages)
            *pages = names.join(QStringLiteral("\r\n"));
        return S_OK;
    });
}

HRESULT TZRNConfigManager::GetPageProvider(int sectionIndex, int pageIndex, IZRNSettingsPage **page)
{
    if (!page)
        return E_POINTER;
    *page = nullptr;
    return ComGuard([&]() -> HRESULT {
        if (sectionIndex < 0 || sectionIndex >= GetSectionCount())
            return E_FAIL;
        const TSectionInfo &s = *m_sections[size_t(sectionIndex)];
        if (pageIndex < 0 || pageIndex >= int(s.Pages.size()) || !s.Pages[size_t(pageIndex)]->Provider)
            return E_FAIL;
        return s.Pages[size_t(pageIndex)]->Provider->QueryInterface(IID_IZRNSettingsPage,
                                                                    reinterpret_cast<void **>(page));
    });
}

// ---------------------------------------------------------------------------
// IZRNSettingsDialog

HRESULT TZRNConfigManager::ShowSettings(const QString &sectionCaption, int index)
{
    // This reference keeps the manager alive while exec runs its own event loop, where other
    // holders may let go of it.
    ComPtr<IZRNConfigPages> pages(static_cast<IZRNConfigPages *>(this));
    return ComGuard(
        [&]() -> HRESULT {
            if (cfgDialogRunner()) {
                cfgDialogRunner()(sectionCaption, index, pages.get());
                return S_OK;
            }
            TfmSystem dialog(QApplication::activeWindow(), sectionCaption, index, pages.get());
            dialog.exec();
            return S_OK;
        },
        cfgLogError);
}

// ---------------------------------------------------------------------------
// IZRNConfig

QString TZRNConfigManager::ReadString(const QString &section, const QString &ident,
                                      const QString &defaultValue)
{
    if (section == s_cfgOtherSettings) {
        const QStringList &list = ProgramSettings();
        const int i = IndexOfName(list, ident);
        return i < 0 ? defaultValue : ValueOfItem(list[i]);
    }
    // The default stays in place when the key or value is missing, the type is not handled, or
    // binary data is not a protected secret.
    QString result = defaultValue;
    ComGuard(
        [&]() -> HRESULT {
            TRegistry reg;
            if (!reg.OpenKey(u'\\' + keyOf(section), false))
                return S_FALSE;
            // the type and the value in one read of the registry file
            TRegValue value;
            if (!reg.ReadValue(ident, &value))
                return S_OK;
            switch (value.type) {
            case TRegDataType::rdString:
                result = value.data.toString();
                break;
            case TRegDataType::rdInteger:
                result = QString::number(value.data.toInt());
                break;
            case TRegDataType::rdBinary:
                if (IsProtectedSecret(value.data.toByteArray()))
                    result = reg.ReadProtectedString(ident);
                break;
            default:
                break;
            }
            return S_OK;
        },
        cfgLogError);
    return result;
}

HRESULT TZRNConfigManager::WriteString(const QString &section, const QString &ident, const QString &value)
{
    if (section == s_cfgOtherSettings) {
        SetListValue(ProgramSettings(), ident, value);
        return S_OK;
    }
    return ComGuard(
        [&]() -> HRESULT {
            TRegistry reg;
            reg.OpenKey(u'\\' + keyOf(section), true);
            // An empty value is written as a plain string even under a protected name, and
            // ReadString then returns it through its rdString case.
            if (IsProtectedSettingName(ident) && !value.isEmpty())
                reg.WriteProtectedString(ident, value);
            else
                reg.WriteString(ident, value);
            return S_OK;
        },
        cfgLogError);
}

// Plain values are grouped by key and written in one WriteKeysValues call; the rest go through
// WriteString afterwards. If the grouped write fails, none of the rest is tried. If a single write
// fails, those before it stay written, so a failure does not mean that nothing changed.
HRESULT
TZRNConfigManager::WriteSections(const QList<QPair<QString, QList<QPair<QString, QString>>>> &sections)
{
    QList<QPair<QString, QList<TRegValue>>> keys;
    QList<std::tuple<QString, QString, QString>> oneByOne;
    for (const auto &[section, pairs] : sections) {
        QList<TRegValue> values;
        for (const auto &[ident, value] : pairs) {
            // This test has to match the branches of WriteString: a value that belongs in
            // ProgramSettings or in protected form would otherwise land in the registry as plain
            // text.
            if (section == s_cfgOtherSettings || (IsProtectedSettingName(ident) && !value.isEmpty()))
                oneByOne.append({section, ident, value});
            else
                values.append(TRegValue::String(ident, value));
        }
        if (!values.isEmpty())
            keys.append({u'\\' + keyOf(section), values});
    }
    const HRESULT hr = ComGuard(
        [&]() -> HRESULT {
            if (!keys.isEmpty())
                TRegistry().WriteKeysValues(keys);
            return S_OK;
        },
        cfgLogError);
    if (FAILED(hr))
        return hr;
    for (const auto &[section, ident, value] : oneByOne)
        if (const HRESULT one = WriteString(section, ident, value); FAILED(one))
            return one;
    return S_OK;
}

HRESULT TZRNConfigManager::Save()
{
    // Writes nothing itself: it opens the dialog with no caption and index 0, which is section 0,
    // tab 0 (0 / 100 and 0 % 100).
    return ShowSettings(QString(), 0);
}

HRESULT TZRNConfigManager::RegisterSetting(const QString &path, IUnknown *image, IUnknown *page)
{
    return ComGuard(
        [&]() -> HRESULT {
            // The path reads "section/page:order": "Reports/Print:20" gives section Reports, page
            // Print, order 20. The colon is looked for only after the slash, so "Reports:20" is a
            // whole section name. A missing or non-numeric order counts as 0.
            const qsizetype slash = path.indexOf(u'/');
            const QString sectionName = slash < 0 ? path : path.left(slash);
            const QString rest = slash < 0 ? QString() : path.mid(slash + 1);
            const qsizetype colon = rest.indexOf(u':');
            const QString pageName = colon < 0 ? rest : rest.left(colon);
            bool ok = false;
            int order = colon < 0 ? 0 : rest.mid(colon + 1).trimmed().toInt(&ok);
            if (!ok)
                order = 0;

            TSectionInfo *section = findSection(sectionName);
            if (!section) {
                m_sections.push_back(std::make_unique<TSectionInfo>());
                section = m_sections.back().get();
                section->Name = sectionName;
            }
            if (image)
                section->Image = image;
            if (page) {
                section->Pages.push_back(
                    std::make_unique<TPageInfo>(TPageInfo{pageName, ComPtr<IUnknown>(page), order}));
                // A stable sort keeps registration order among equal numbers: A:10, B:5, C:10 end
                // as B, A, C. Page indexes obtained before a registration may therefore point to
                // another page after it.
                std::stable_sort(section->Pages.begin(), section->Pages.end(),
                                 [](const auto &a, const auto &b) { return a->Order < b->Order; });
            }
            return S_OK;
        },
        cfgLogError);
}

TSectionInfo *TZRNConfigManager::findSection(const QString &name) const
{
    for (const auto &s : m_sections)
        if (s->Name.compare(name, Qt::CaseInsensitive) == 0)
            return s.get();
    return nullptr;
}

QString TZRNConfigManager::GetFullKey(const QString &name)
{
    QString key;
    // With root "Software\App\Main", "..\Common" becomes "Software\App\Common". Only one leading
    // step is resolved; a second "..\" stays in the key as it is.
    if (name.startsWith(QLatin1String("..\\"))) {
        // One level above the root: the same for every profile.
        const qsizetype last = m_rootKey.lastIndexOf(u'\\');
        key = (last < 0 ? QString() : m_rootKey.left(last)) + u'\\' + name.mid(3);
    } else {
        key = keyOf(name);
    }
    QString text;
    ComGuard(
        [&]() -> HRESULT {
            text = ListText(ReadSettingsSection(key));
            return S_OK;
        },
        cfgLogError);
    return text;
}

HRESULT TZRNConfigManager::EraseSection(const QString &name)
{
    return ComGuard(
        [&]() -> HRESULT {
            TRegistry reg;
            reg.DeleteKey(u'\\' + keyOf(name));
            return S_OK;
        },
        cfgLogError);
}

// The stamp is asked for HKEY_CURRENT_USER as a whole, not for m_rootKey, so a new stamp alone
// does not prove that a setting of this manager changed.
quint64 TZRNConfigManager::GetChangeStamp()
{
    return RegistryChangeStamp(HKEY_CURRENT_USER);
}
