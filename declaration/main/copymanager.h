// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"
#include "framework/forms/udform.h"
#include "platform/modulekit/zrn_stringsintf.h"
#include "platform/modulekit/zrnmodule.h"

#include <QtCore/QStringList>

#include <functional>

class QCheckBox;
class QPushButton;
class QStandardItem;
class TZRNCheckListBox;

// The copy manager: the dialog in which the user chooses what of a
// declaration travels with its copy, and the choice the copy command reads
// back group by group. The choices are kept per user under "CopyManager".

inline constexpr GUID CLSID_ZRNCopyManager = MakeGUID("{9D2B16F1-6386-4D40-8575-2CAB5864D903}");

COM_INTERFACE(IZRNCopyManager, IUnknown, "{F8183879-0FA7-4E4C-9909-183D11D547EB}");
struct IZRNCopyManager : IUnknown
{
    // Shows the dialog for the declaration: 0 on OK (the selection filled),
    // 1 on Cancel (the selection empty).
    virtual int SelectDocuments(const QString &nd) = 0;
    // The selection of the last confirmed dialog.
    virtual HRESULT GetSelection(IZRNStrings **strings) = 0;
    // Whether the identifier stands in the selection (exact text).
    virtual bool IsSelected(const QString &id) = 0;
};

// One copyable group of the dialog: offered when its table holds rows of the
// declaration (with the further keys and values, ";"-separated), or always
// without a table; checked by default unless the user chose otherwise.
struct TDocInfo
{
    const char *id;
    const char *caption;
    const char *table;
    const char *keys;
    const char *values;
    bool checked;
};
DECLARATION_EXPORT const QList<TDocInfo> &CopyMainDocuments();
DECLARATION_EXPORT const QList<TDocInfo> &CopyOtherDocuments();
// The groups that depend on the goods items: enabled only with "Все товары".
DECLARATION_EXPORT const QStringList &CopyGoodsDependentIds();

// "Выберите документы для копирования".
class DECLARATION_EXPORT TfmCopy : public TDForm
{
    Q_OBJECT

public:
    TfmCopy(QWidget *owner, const QString &nd);
    ~TfmCopy() override;

    QString GetSectionName() const override;
    void LoadState(const QString &section) override;
    void SaveState(const QString &section) override;
    // The checked, enabled items in tree order, behind the as-is option and
    // before that the all-goods option when they are checked; true when any.
    bool GetSelection(QStringList &list) const;

    QCheckBox *cbAllGoods() const { return m_allGoods; }
    QCheckBox *cbCopyAsIs() const { return m_asIs; }
    TZRNCheckListBox *List() const { return m_list; }
    QPushButton *btnCheckAll() const { return m_checkAll; }
    QPushButton *btnOK() const { return m_ok; }
    QPushButton *btnCancel() const { return m_cancel; }

    // How the dialog is shown (tests answer it); default: exec().
    using TRunner = std::function<int(TfmCopy &dialog)>;
    static TRunner SetRunner(TRunner runner);
    int Run();

private:
    void AddDocument(QStandardItem *group, const TDocInfo &info);
    void ApplyGoodsEnabling();
    void SaveChoices();

    QString m_nd;
    QCheckBox *m_allGoods;
    QCheckBox *m_asIs;
    TZRNCheckListBox *m_list;
    QPushButton *m_checkAll;
    QPushButton *m_ok;
    QPushButton *m_cancel;
    bool m_saved = false;
};

// "Менеджер копирования декларации" 1.0.
class DECLARATION_EXPORT TZRNCopyManager : public TZRNModule, public IZRNCopyManager
{
public:
    TZRNCopyManager() = default;
    void Initialize() override;

    HRESULT QueryInterface(REFIID iid, void **object) override
    {
        return TZRNModule::QueryInterface(iid, object);
    }
    ULONG AddRef() override { return TZRNModule::AddRef(); }
    ULONG Release() override { return TZRNModule::Release(); }

    int SelectDocuments(const QString &nd) override;
    HRESULT GetSelection(IZRNStrings **strings) override;
    bool IsSelected(const QString &id) override;

protected:
    HRESULT QueryInterfaceMore(REFIID iid, void **object) override;

private:
    QStringList m_selection;
};

// Registers "TZRNCopyManager" among the host's internal classes (once).
DECLARATION_EXPORT void RegisterCopyManagerClass();
