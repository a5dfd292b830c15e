// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>

class TTBCustomItem;
class QWidget;

// The menu view as it was before it learned to build a level in one pass: an
// action made and set up per item as the item joins, every change of an item
// set on its action again. Kept only as the menus benchmark's baseline.
class TBeforeItemView : public QObject
{
public:
    TBeforeItemView(TTBCustomItem *root, QWidget *host);
    ~TBeforeItemView() override;

    struct TLevel;

private:
    std::unique_ptr<TLevel> m_top;
};
