// SPDX-License-Identifier: GPL-3.0-or-later
#include "framework/forms/uiloader.h"

#include <QtUiTools/QUiLoader>
#include <QtWidgets/QWidget>

QWidget *DecldeskLoadUiForm(QIODevice *device, QWidget *parent, QString *error)
{
    QUiLoader loader;
    QWidget *root = loader.load(device, parent);
    if (!root && error)
        *error = loader.errorString();
    return root;
}
