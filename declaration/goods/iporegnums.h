// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "declaration/declaration_global.h"

#include <QtCore/QDate>
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtWidgets/QDialog>

#include <functional>
#include <memory>

class QToolButton;
class TcdsTable;
class TDataSource;
class TDBGridEh;
class TField;

// The registrations of intellectual-property objects per goods item (IPODT
// of a customs declaration, IPOKDT of an adjustment version), the box 33
// sign they give the goods items (G332) and, for an adjustment, the marks of
// the goods items whose registrations it changed (a digest per item). Main thread.

// The sign of an item with a numbered record without SIGN ("И", from 1 April 2025 "W")
// and of an item without a numbered record (none, from 1 April 2025 "N"), by calculation date.
DECLARATION_EXPORT QString IpoNumberedSign(const QDate &calcDate);
DECLARATION_EXPORT QString IpoNoRecordSign(const QDate &calcDate);
// G332 of every goods item of the customs declaration from its IPODT rows.
DECLARATION_EXPORT void UpdateDeclGoodsSigns(const QString &nd, const QDate &calcDate);
// G332 of every goods item of the adjustment version from its IPOKDT rows,
// each change kept as a correction of G332.
DECLARATION_EXPORT void UpdateKdtGoodsSigns(const QString &nd, int npp, const QDate &calcDate);

// The MD5 digest of the item's registrations in the version ("|TRADEMARK|IPOMode|IPOCC|IPONum" per row).
DECLARATION_EXPORT bool IPOHash(const QString &nd, int npp, int g32, QString &digest);
// One digest per goods item 1..count; true when at least one was taken.
DECLARATION_EXPORT bool CollectIpoHashes(const QString &nd, int npp, int count, QStringList &digests);
// The "IPOHash" mark of the item kept in step with its registrations.
DECLARATION_EXPORT void MarkIpoCorrection(const QString &nd, int npp, int g32, const QString &oldDigest,
                                          const QString &newDigest);
// MarkIpoCorrection for every item 1..count whose digest differs from its earlier one.
DECLARATION_EXPORT void MarkIpoCorrections(const QString &nd, int npp, int count, const QStringList &earlier);
// An empty version takes the registrations of the last version with marks, or
// of the customs declaration; false when the current version is that last one.
DECLARATION_EXPORT bool PrepareKdtIpoTable(const QString &nd, int npp);

// The check of the scripts (gtd.modules.inpro.check_ipos) for one declaration.
class DECLARATION_EXPORT IIpoCheckResult
{
public:
    virtual ~IIpoCheckResult() = default;
    virtual int GetCount() = 0;
    // True while several numbers are offered for the trademark and none is chosen.
    virtual bool CheckTrademark(int g32, const QString &trademark) = 0;
    // The user's choice; true when one was written.
    virtual bool Select(int g32, const QString &trademark) = 0;
};
using TIpoCheck = std::function<std::shared_ptr<IIpoCheckResult>(const QString &nd)>;
// Replaces the check (tests); the default calls the script. Returns the previous one.
DECLARATION_EXPORT TIpoCheck SetIpoCheck(TIpoCheck check);
// "Подобраны рег. номера ОИС для %d ..." with the right word form.
DECLARATION_EXPORT QString IpoCheckMessage(int count);

// The scripts' dictionary choice of a register field (with the goods item's
// commodity code); true when it wrote the chosen row. Replaceable; the default says it is not built.
using TIpoDictionaryChoice =
    std::function<bool(TcdsTable *table, TField *field, const QString &g33, int declType)>;
DECLARATION_EXPORT TIpoDictionaryChoice SetIpoDictionaryChoice(TIpoDictionaryChoice choice);

// The Excel import of the host's import module into a table of the goods list
// (kind: the import kind); raises "Не загружен модуль импорта данных из Excel" without one.
struct IZRNXLSCustomize;
DECLARATION_EXPORT int LoadGoodsTableFromExcel(const QString &kind, TcdsTable *table,
                                               IZRNXLSCustomize *customize);

// The goods items chosen for "Скопировать другие товары" (an empty list: every
// other item); false when cancelled. Replaceable (tests); default: gtd.dialogs.g32_select.
using TIpoGoodsSelection = std::function<bool(const QString &nd, int current, QStringList &numbers)>;
DECLARATION_EXPORT TIpoGoodsSelection SetIpoGoodsSelection(TIpoGoodsSelection selection);

// "Регистрационные номера ОИС" over IPODT or IPOKDT.
class DECLARATION_EXPORT TfmIPORegNums : public QDialog
{
    Q_OBJECT
public:
    explicit TfmIPORegNums(TcdsTable *table, QWidget *parent = nullptr);
    ~TfmIPORegNums() override;

    TDBGridEh *Grid() const { return m_grid; }
    bool IsKdt() const { return m_kdt; }
    void UpdateActions();
    void DeleteRows();
    void CopyToOtherGoods();
    void LoadFromTOVG();
    void LoadFromExcel();
    void CheckIPOs();
    void SelectFromDictionary();
    // The choice cell of the current row: the script's choice when offered.
    void ChooseVariant();
    bool IsChoiceCell() const;
    // The close query and the signs (and, for a version, the marks) written.
    bool CanClose();
    void WriteSigns();
    QToolButton *Action(const QString &name) const;

protected:
    void done(int result) override;

private:
    void reloadAndLocate();
    TcdsTable *m_table;
    TDataSource *m_source;
    TDBGridEh *m_grid;
    bool m_kdt;
    QString m_nd;
    int m_npp = 0;
    QStringList m_oldHashes;
    std::shared_ptr<IIpoCheckResult> m_check;
    bool m_signsWritten = false;
};

// Shows the window over the table (IPODT or IPOKDT) and refreshes the goods
// table afterwards; raises "Не задана таблица регистрационных номеров ОИС" without one. Answers 1.
DECLARATION_EXPORT int EditIPORegNums(TcdsTable *table);
