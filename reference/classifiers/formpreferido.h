// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "framework/grids/dbgrid.h"
#include "reference/classifiers/formklass.h"

#include <QtCore/QPointer>

// The classifier window with favourites, over a data set with the boolean
// field "PREFERIDO": the mark is a grid column ("Избранное"), the favourites
// may be shown alone (the index then starts with PREFERIDO and a range
// True..True keeps the favourites), and a row entered while they are shown
// becomes a favourite. The mode is kept with the window's state ("PREFERIDO"
// = "Да"/"Нет"); closing leaves the table unfiltered in the user's last
// sort order. Main thread.
class REFERENCE_EXPORT TFormPreferido : public TFormKlass
{
    Q_OBJECT

public:
    static inline const QString PreferidoField = QStringLiteral("PREFERIDO");

    explicit TFormPreferido(QWidget *owner = nullptr);
    ~TFormPreferido() override;

    QAction *PrefSepItem1 = nullptr, *prefmenuitem = nullptr, *PrefSepItem2 = nullptr,
            *preferidoitem = nullptr;
    // The favourites column; null until the window is constructed (or when
    // the caller cleared the grid's columns).
    TColumnEh *PreferidoColumn() const { return m_preferidoColumn; }

    bool FavouritesMode() const { return m_favourites; }
    void SetFavouritesMode(bool on);
    void preferidoitemClick();

    QString TransformSortFields(const QString &fields) override;
    void RefreshSort() override;
    bool IsSortColumn(TColumnEh *column) override;
    void AfterFilter(const QString &fields) override;
    bool IsSortableColumn(TColumnEh *column) override;
    void dsKlassStateChange() override;
    void FormDestroy() override;
    void SavePlacement(TZRNIniFile &ini, const QString &section) override;
    void LoadPlacement(TZRNIniFile &ini, const QString &section) override;
    // The saved state restored, the favourites column is added.
    void LoadState(const QString &section) override;
    void AfterConstruction();

private:
    bool m_favourites = false;
    QPointer<TColumnEh> m_preferidoColumn;
};
