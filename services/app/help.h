// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "services/services_global.h"

#include <QtCore/QString>

class QTextBrowser;
class QWidget;

// The program's help: its own HTML pages in the "help" folder beside the
// program, shown in one help browser window. A help file name keeps the
// system's form ("decl.chm", "file.chm::/topic.htm"); the page shown is the
// HTML file of the same base name in the help folder. Main thread.

// The page of a help file name: the part before "::"; an empty name is
// "decl.chm"; a name without folder lies in `programDir` + "help/"; the
// extension becomes ".html".
SERVICES_EXPORT QString ResolveHelpPage(const QString &helpFile, const QString &programDir);
// Shows the page in the help browser, at the anchor of the context number when
// the page has one. False when the page does not exist.
SERVICES_EXPORT bool ShowHelpPage(const QString &page, int context, QWidget *owner);
// The help browser once a page was shown (null before).
SERVICES_EXPORT QTextBrowser *HelpBrowser();
SERVICES_EXPORT void CloseHelpBrowser();
