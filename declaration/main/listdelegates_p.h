// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QString>
#include <QtGui/QIcon>
#include <QtGui/QPixmap>

#include <functional>

class QStyledItemDelegate;
class TColumnEh;
class TDBGridEh;

// The pictures and cell delegates of the declaration list's grids. Private to
// declaration/main; main thread.

// Title images of the list grid, by index.
enum TTitleImage { tiPrinted = 0, tiExported = 1, tiAccepted = 2, tiInvoice = 3, tiLock = 4 };

// Column forms of the list grid beyond what the grid column keeps.
enum TColumnForm : int { cfBold = 1, cfCentred = 2, cfRight = 4, cfNoTitleButton = 8 };

// The title image `index` (a TTitleImage) of the list grid.
QIcon ListTitleImage(int index);
// The check box picture of a mark column in `state` (Qt::CheckState).
QPixmap ListCheckImage(int state);

// The delegate of the list grid's cells: status balls, lock, marks and the
// column forms `form` answers for a column. Owned by `grid`.
QStyledItemDelegate *NewListCellDelegate(TDBGridEh *grid, std::function<int(const TColumnEh *)> form);
// The delegate of the goods grid's cells: prices converted at `*rate` into
// `*currency` (both borrowed from the list window). Owned by `grid`.
QStyledItemDelegate *NewGoodsCellDelegate(TDBGridEh *grid, const double *rate, const QString *currency);
