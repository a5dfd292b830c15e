// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "pymodules/pymodules_global.h"

#include <QtWidgets/QDialog>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

// "Параметры импорта данных": the import settings of the free-form window
// for Excel workbooks and Word documents, in three modes: 0 both pages, 1
// the Excel page, 2 the Word page. Setters select a button or list entry and
// tick boxes; getters read them back, so that what was set is what is read
// when nothing changed. Main thread.
class FREEDOC_EXPORT TfrmImportParams : public QDialog
{
    Q_OBJECT

public:
    // Restrictions: the Excel one disables the Excel page's import choice,
    // the Word one the Word page's new, replace and append buttons.
    enum : unsigned { rsExcel = 128, rsWord = 256 };

    explicit TfrmImportParams(QWidget *parent = nullptr, int mode = 0);
    int Mode() const { return m_mode; }
    void SetMode(int mode);
    void SetRestrictions(unsigned bits);

    // The Excel page. Import choices: 0 new document, 1 replace, 2 append.
    void SetExcelImport(int choice);
    int ExcelImport() const;
    void SetExcelSheets(int choice);
    int ExcelSheets() const;
    void SetExcelRows(int choice);
    int ExcelRows() const;
    void SetExcelCells(bool join);
    bool ExcelCells() const;
    void SetExcelAsk(bool ask);
    bool ExcelAsk() const;
    void SetExcelPasCnv(bool on, bool enabled);
    bool ExcelPasCnv() const;

    // The Word page. Import choices: 0 new, 1 replace, 2 append, 3 at the caret.
    void SetWordImport(int choice);
    int WordImport() const;
    // 0 tables stay tables, else the separator's character code.
    void SetWordTables(int code);
    int WordTables() const;
    void SetWordLineBreaks(int mode);
    int WordLineBreaks() const { return m_lineBreaks; }
    void SetWordBullet(QChar ch);
    QChar WordBullet() const;
    void SetBulletIndent(int code);
    int BulletIndent() const;
    void SetLevelIndent(int code);
    int LevelIndent() const;
    void SetTextIndent(int code);
    int TextIndent() const;
    void SetWordTitles(bool on);
    bool WordTitles() const;
    void SetWordAsk(bool ask);
    bool WordAsk() const;
    // The bullet list in the font of the document's base text.
    void SetListFont(const QFont &font);

    void SetFileLabels(bool on);
    bool FileLabels() const;
    // Shown only for a window with a Python controller; enabled in mode 0 only.
    void SetNewConverterShown(bool shown);
    void SetNewConverter(bool on, bool enabled);
    bool NewConverter() const;

    QTabWidget *Pages() const { return m_pages; }
    QWidget *ExcelPage() const { return m_excelPage; }
    QWidget *WordPage() const { return m_wordPage; }
    QGroupBox *ExcelImportGroup() const { return m_excelImport; }
    QAbstractButton *WordImportButton(int choice) const;
    QPushButton *SeparatorButton() const { return m_separatorButton; }
    QLabel *SeparatorLabel() const { return m_separatorLabel; }
    QCheckBox *PasCnvBox() const { return m_pasCnv; }
    QCheckBox *NewConverterBox() const { return m_newConverter; }
    QComboBox *LevelList() const { return m_levelList; }
    QComboBox *TextList() const { return m_textList; }

    static QString BulletChars();
    static QString LevelChars();
    static QString TextChars();

private:
    void pickSeparator();
    void updateSeparator();

    int m_mode = 0;
    QTabWidget *m_pages;
    QWidget *m_excelPage;
    QWidget *m_wordPage;
    QGroupBox *m_excelImport;
    QButtonGroup *m_excelImportButtons;
    QButtonGroup *m_sheetButtons;
    QButtonGroup *m_rowButtons;
    QCheckBox *m_cells;
    QCheckBox *m_excelNoAsk;
    QCheckBox *m_pasCnv;
    QButtonGroup *m_wordImportButtons;
    QCheckBox *m_titles;
    QButtonGroup *m_tableButtons;
    QPushButton *m_separatorButton;
    QLabel *m_separatorLabel;
    QChar m_separator = u'\t';
    int m_lineBreaks = 0;
    QComboBox *m_bulletList;
    QButtonGroup *m_bulletIndentButtons;
    QButtonGroup *m_levelButtons;
    QComboBox *m_levelList;
    QChar m_level = u' ';
    QButtonGroup *m_textButtons;
    QComboBox *m_textList;
    QChar m_text = u' ';
    QCheckBox *m_wordNoAsk;
    QCheckBox *m_fileLabels;
    QCheckBox *m_newConverter;
};
