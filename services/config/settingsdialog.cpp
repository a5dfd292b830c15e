// SPDX-License-Identifier: GPL-3.0-or-later
#include "services/config/settingsdialog.h"

#include "framework/controls/btchkbox.h"
#include "framework/dialogs/dialogservice.h"
#include "framework/dialogs/zrn_dialogs.h"
#include "framework/core/data3ini.h"
#include "framework/util/zrn_sysutils.h"
#include "framework/windows/dockpanel.h"
#include "framework/windows/zrn_windowintf.h"
#include "services/config/namevaluelist.h"
#include "services/config/neighbourservices.h"
#include "services/config/programsettings.h"
#include "services/config/settingsaccessors.h"
#include "services/config/zrn_configmanager.h"
#include "services/dialogs/scriptdialogs.h"
#include "services/python/pybridge.h"
#include "services/tools/zrn_image.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QEvent>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtGui/QGuiApplication>
#include <QtGui/QIcon>
#include <QtGui/QKeyEvent>
#include <QtGui/QPalette>
#include <QtGui/QAction>
#include <QtWidgets/QApplication>
#include <QtWidgets/QButtonGroup>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFormLayout>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QSpinBox>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QTabBar>
#include <QtWidgets/QTabWidget>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace {

// A kind decides three things that have to agree: which control buildControls creates for a row,
// how loadRow fills it, and how ApplyControls writes it back. The last two use static_cast on the
// control, so a new kind has to be handled in all three places.
enum class TSetKind {
    Yes,        // on only for "Да"
    Plus,       // on unless "Нет"
    Text,       // written through SetOrAddValue: an empty text stays as a line
    Decimal,    // a decimal text, written only when not empty
    Int,        // spin editor with default and range
    Folder,     // a folder text
    Combo,      // the text of the chosen item
    ComboIndex, // the index of the chosen item, higher values show the last
    IntFlag,    // a check box over a number: ticked for `def`, writes lo/hi
    AlwaysYes,  // a hidden check box written "Да"
    ListOpt,    // a declaration-list option
    ListInt,    // a declaration-list number
    Code,       // box-44 document codes, stored when chosen
    Rates,      // "ПлатежиМРОТ"
};

// One setting in the window. The row does not hold its value: buildControls turns the row into a
// control stored under the key, and loadRow and ApplyControls find the control by that key. A key
// may therefore appear in the table only once, since a second one would replace the first in
// m_controls.
struct TSetRow
{
    // Index into s_sdlgSections. The same number is the id of the section button and the position
    // of the page in the stack.
    int sec;
    const char *tab;
    const char *key;
    TSetKind kind;
    // With a null caption, sdlgCaptionOfKey makes the caption from the key.
    const char *caption = nullptr;
    // The meaning of the three numbers depends on the kind. For Int and ListInt they are the
    // default and the range of the spin box. For IntFlag, lo is the number written when ticked and
    // hi the one written when not ticked, so lo can be the larger: 2 and 1, or 3 and 0. A negative
    // def means that a number other than 0 ticks the box.
    int def = 0;
    int lo = 0;
    int hi = 0;
};

using K = TSetKind;

// Tabs whose values are loaded and written but not shown.
bool sdlgHiddenTab(int sec, const QString &tab)
{
    // Tab names repeat between sections ("ДТС" is in 1 and 4), so the section has to be compared
    // as well. The controls of these tabs stay in m_controls, which is why updateDependents can
    // still untick boxes on the "Врем. декларации" tab that are not on view.
    return (sec == 1 && tab == u"DBF") || (sec == 3 && tab == u"Врем. декларации") ||
           (sec == 4 && tab == u"КДТ");
}

// The position is the section number, so the order has to match TSetRow::sec and the pictures
// below. buildControls reads both arrays up to BuiltInSections, and each needs an entry for every
// one of these sections.
const char *const s_sdlgSections[] = {"Работа программы", "Форматы выгрузки", "Автозаполнение",
                                      "Расчеты",          "Печать",           "Прочие"};
// Names with "PNG" in them make sdlgResourcePicture look under :/png/ and not under :/bmp/.
const char *const s_sdlgPictures[] = {"PNG_PROGRAM",    "PNG_FORMATS", "PNG_AUTOCOMPLETE",
                                      "PNG_CALCULATOR", "PNG_PRINTER", "PNG_OTHER"};

// The table drives building, loading and writing. Its order is visible: controls appear in row
// order, and a tab is created when its first row is met, so moving rows can move tabs and change
// the tab indexes that callers pass to the window.
const std::vector<TSetRow> &sdlgRows()
{
    // Built on the first call and then shared. The rows keep plain pointers to string literals, so
    // they stay valid for the whole run.
    static const std::vector<TSetRow> rows = {
        // Работа программы
        {0, "Общие настройки", "РабочийКаталог", K::Folder, "Рабочий каталог"},
        {0, "Общие настройки", "ВременныйКаталог", K::Folder, "Временный каталог"},
        {0, "Общие настройки", "РаботаКлиентНаСтарте", K::Yes},
        {0, "Общие настройки", "АвтоподсветкаПолей", K::Yes},
        {0, "Общие настройки", "УвеличениеРазмеров1", K::Yes, "Масштабировать данные на экране"},
        {0, "Общие настройки", "УвеличениеРазмеров", K::Combo, "Масштаб"},
        {0, "Общие настройки", "HideCalculator", K::Yes, "Скрыть калькулятор"},
        {0, "Общие настройки", "SILENT_MODE", K::Yes, "Тихий режим"},
        {0, "Общие настройки", "ТНВЭДАдресПримечаний", K::Text, "Адрес страницы примечаний ТН ВЭД"},
        {0, "Список деклараций", "Отправитель", K::ListOpt},
        {0, "Список деклараций", "Получатель", K::ListOpt},
        {0, "Список деклараций", "Декларант1", K::ListOpt, "Декларант"},
        {0, "Список деклараций", "КоличествоТоваров", K::ListOpt},
        {0, "Список деклараций", "КТС", K::ListOpt},
        {0, "Список деклараций", "ДТС", K::ListOpt},
        {0, "Список деклараций", "ВидДТ", K::ListOpt, "Вид ДТ"},
        {0, "Список деклараций", "НомерДекларации", K::ListOpt},
        {0, "Список деклараций", "Дата", K::ListOpt},
        {0, "Список деклараций", "Статус", K::ListOpt},
        {0, "Список деклараций", "Контракт", K::ListOpt, "Номер контракта "},
        {0, "Список деклараций", "ТранспортДок", K::ListOpt, "Транспортные док."},
        {0, "Список деклараций", "АктДляОтчета", K::ListOpt, "Номер акта для отчета"},
        {0, "Список деклараций", "ТранспСредствоПриОтправлении", K::ListOpt,
         "Транспортное средство при отправлении"},
        {0, "Список деклараций", "ТранспСредствоНаГранице", K::ListOpt, "Транспортное средство на границе"},
        {0, "Список деклараций", "Комментарий", K::ListOpt},
        {0, "Список деклараций", "МестоХранения", K::ListOpt},
        {0, "Список деклараций", "СрокПодачиЭД", K::ListOpt, "Срок подачи ЭД"},
        {0, "Список деклараций", "Графа2", K::ListOpt, "Графа 2"},
        {0, "Список деклараций", "Графа8", K::ListOpt, "Графа 8"},
        {0, "Список деклараций", "Графа9", K::ListOpt, "Графа 9"},
        {0, "Список деклараций", "Графа14", K::ListOpt, "Графа 14"},
        {0, "Список деклараций", "Все", K::ListOpt, "Все"},
        {0, "Список деклараций", "Импорт", K::ListOpt},
        {0, "Список деклараций", "Экспорт", K::ListOpt},
        {0, "Список деклараций", "ВремВвоз", K::ListOpt, "Временный ввоз"},
        {0, "Список деклараций", "ДКД", K::ListOpt},
        {0, "Список деклараций", "Период", K::ListOpt},
        {0, "Список деклараций", "ОграничениеСписка", K::ListOpt},
        {0, "Список деклараций", "ОграничениеМесяц", K::ListInt, "Месяцев", 6, 0, 999},
        {0, "Список деклараций", "ОграничениеСпискаРабМесто", K::ListOpt, "Ограничение по рабочему месту"},
        {0, "Список деклараций", "СписокТоваров", K::ListOpt, "Показывать список товаров"},
        {0, "Excel", "МеханизмExcel", K::ComboIndex, "Механизм Excel"},
        {0, "Excel", "LOAD_LAST_FILE", K::Yes, "Загружать последний файл"},
        // Форматы выгрузки
        {1, "XML", "XML_Контейнер", K::Plus, "XML-контейнер"},
        {1, "XML", "XML_НеПерезаписывать", K::Plus, "Не перезаписывать XML"},
        {1, "XML", "XML_НеФильтроватьПрефиксы", K::Yes, "Не фильтровать префиксы"},
        {1, "XML", "UnloadOptionalNumericElements", K::Yes, "Выгружать необязательные числовые элементы"},
        {1, "XML", "XML_невыгружатьDBF", K::AlwaysYes},
        {1, "Параметры", "ВыгружатьНульЕслиРубли2", K::Plus, "Выгружать ноль, если рубли"},
        {1, "Параметры", "Нумеровать", K::Yes},
        {1, "Параметры", "НеВыгружатьДатуРубли", K::Yes},
        {1, "Параметры", "ВыгружатьВОбщих2", K::Plus, "Выгружать в общих"},
        {1, "Параметры", "ВыгружатьОргТовар", K::Yes},
        {1, "Параметры", "Гр31_2_частьмест", K::Yes, "Графа 31.2: часть мест"},
        {1, "Параметры", "ВыгружатьАльтернативнуюЧасть", K::Plus},
        {1, "Параметры", "НеОбновлятьТаблицыПередВыгрузкой", K::Yes},
        {1, "Параметры", "ТДВыгружатьГр22вГр12", K::Plus, "ТД: выгружать графу 22 в графу 12"},
        {1, "Параметры", "UnloadIPO", K::Yes, "Выгружать ИПО"},
        {1, "Параметры", "ЗаменятьПризнакПредоставленияХ", K::Plus},
        {1, "Параметры", "IdentificationMeansUnloadMethod", K::IntFlag, "Выгружать средства идентификации", 2,
         2, 1},
        {1, "Параметры", "ВыгружатьКод00ДляРазныхСтран", K::Plus},
        {1, "Параметры", "UNLOAD_DECLPP", K::Yes, "Выгружать ДТ ПП"},
        {1, "Параметры", "UnloadG451", K::Yes, "Выгружать графу 45.1"},
        {1, "Параметры", "UnloadTrademark", K::Yes, "Выгружать товарный знак"},
        {1, "Параметры", "G312Break", K::Plus, "Разбивать графу 31.2"},
        {1, "ДТС", "ВыгружатьЧастьДТС1_1", K::Yes, "Выгружать часть 1 ДТС-1"},
        {1, "ДТС", "ВыгружатьДТС1иАрхива", K::Plus, "Выгружать ДТС-1 и архив"},
        {1, "ДТС", "ПодтверждатьВыгрузкуДТС1иАрхива", K::Yes, "Подтверждать выгрузку ДТС-1 и архива"},
        {1, "ДТС", "ВыгружатьДТС2_2_17", K::Plus, "Выгружать ДТС-2, графу 2.17"},
        {1, "ДТС", "Unload6InsteadOfAsterisk", K::Plus, "Выгружать 6 вместо *"},
        {1, "КДТ", "ВыгружатьКДТG312_устарел", K::Yes, "Выгружать графу 31.2 КДТ (устарело)"},
        {1, "КДТ", "ВопросВыгрКДТ_устарел", K::Yes, "Спрашивать о выгрузке КДТ (устарело)"},
        {1, "КДТ", "ПолностьюВыгрКДТG31_устарел", K::Yes, "Полностью выгружать графу 31 КДТ (устарело)"},
        {1, "Опись", "ВыгружатьОписьARCHDOCID", K::Yes},
        {1, "Опись", "ВыгрДокОписьЭД", K::Yes, "Выгружать документы описи ЭД"},
        {1, "DBF", "Выгрузка_АРМ_ТИ", K::Combo, "АРМ ТИ"},
        {1, "DBF", "Выгрузка_ДОСТАВКА", K::Combo, "Доставка"},
        {1, "DBF", "Выгрузка_Вывоз_ГТД", K::Combo, "Вывоз ГТД"},
        {1, "Совместимость", "СовместимостьПривязанные", K::Yes},
        {1, "Совместимость", "СовместимостьНомерДекларации", K::Yes},
        {1, "Совместимость", "СовместимостьНеПроверятьАрхивы", K::Yes},
        {1, "Совместимость", "СовместимостьВОднойВерсии", K::Yes},
        {1, "Совместимость", "СовместимостьОтметкиОВыпуске", K::Yes},
        {1, "Совместимость", "СовместимостьМЧД", K::Yes},
        {1, "EEC", "EEC_INDMARK", K::Plus, "Признак индикации"},
        {1, "EEC", "EEC_SETT_TO_CITY", K::Plus, "Населенный пункт в город"},
        {1, "EEC", "EEC_PACKAGEQUANTITY", K::Plus, "Количество упаковок"},
        // Автозаполнение
        {2, "Номера декларации", "ДекларантТаможенныйПост", K::Text, "Код таможенного поста"},
        {2, "Номера декларации", "ДекларантРабочееМесто", K::Text, "Рабочее место"},
        {2, "Номера декларации", "ДекларантМестоТаможенногоОформления", K::Text,
         "Пост таможенного оформления"},
        {2, "Номера декларации", "NotValidateBlockWorkPlace", K::Yes,
         "Разблокировать декларации независимо от рабочего места"},
        {2, "Прочие", "КопироватьБезИзменений", K::Plus},
        {2, "Прочие", "ЗаписыватьФизОбъем", K::Yes, "Записывать физический объем"},
        {2, "Прочие", "СтавитьС", K::Yes, "Ставить \"С\""},
        {2, "Прочие", "Считать41По31", K::Yes, "Считать графу 41 по графе 31"},
        {2, "Прочие", "ЗаполнятьНаименТовара", K::Plus, "Заполнять наименование товара"},
        {2, "Прочие", "ПечататьСсылкуНаГрафу14", K::Plus},
        {2, "Прочие", "FillGBFromG9", K::Yes, "Заполнять графу Б из графы 9"},
        {2, "Прочие", "ПечататьСсылкуНаГрафу2б", K::Yes, "Печатать ссылку на графу 2б"},
        {2, "Прочие", "Считать42По31", K::Yes, "Считать графу 42 по графе 31"},
        {2, "Прочие", "DTS_G1_FROM_G2", K::Yes, "ДТС: графа 1 из графы 2"},
        // Расчеты
        {3, "Особенности", "УНставкаРНБ", K::Yes, "УН: ставка РНБ"},
        {3, "Особенности", "ДобавлятьУМ", K::Yes, "Добавлять УМ"},
        {3, "Особенности", "ИУПрефГГ", K::Plus, "ИУ: преф. ГГ"},
        {3, "Особенности", "РасчетГр46ПоДатеЗаявления", K::Yes, "Расчет графы 46 по дате заявления"},
        {3, "Особенности", "НеРасчитыватьНулевуюПошлину30", K::Plus},
        {3, "Особенности", "ПошлинаВТиИРОднойСтрокой", K::Yes, "Пошлина в ТиИР одной строкой"},
        {3, "Особенности", "PRZ30_SHOW_ALL_COUNTRIES", K::Yes, "Преференции 30: все страны"},
        {3, "Сборы", "СборыПериодические", K::Yes},
        {3, "Сборы", "КомпСборыВОбеспеч", K::Plus, "Сборы в обеспечении"},
        {3, "Сборы", "ОсноваСборовПП724", K::IntFlag, "Основа сборов по ПП 724", -1, 3, 0},
        {3, "Параметры", "ПенипоВидам", K::Yes, "Пени по видам"},
        {3, "Параметры", "ИспользоватьВесБруттовОснове", K::Yes, "Использовать вес брутто в основе"},
        {3, "Параметры", "ИМ72ТолькоСборы", K::Plus, "ИМ 72: только сборы"},
        {3, "Параметры", "ТолькоКоличествоМест", K::Plus},
        {3, "Параметры", "ПП500", K::Plus, "ПП 500"},
        {3, "Параметры", "УНПошлинаСлабСтраны", K::Yes, "УН: пошлина слаборазвитых стран"},
        {3, "Параметры", "НулевыеПлатежи", K::Yes},
        {3, "Параметры", "ВопросОбИзмГр6", K::Yes, "Вопрос об изменении графы 6"},
        {3, "Параметры", "ДопПроверкиПередРасчетом", K::Yes, "Дополнительные проверки перед расчетом"},
        {3, "Параметры", "CHECK_G41", K::Yes, "Проверять графу 41"},
        {3, "Врем. декларации", "ЗаполнятьГрафуВПоПлатежам", K::Yes, "Заполнять графу В по платежам"},
        {3, "Врем. декларации", "СчитатьВремДеклГрафа45ВДолларах", K::Yes,
         "Временная декларация: графа 45 в долларах"},
        {3, "Врем. декларации", "НачислятьПлатежиДТ", K::Yes,
         "Рассчитывать декларацию как обычную (при отсутствии ставок обеспечения)"},
        {3, "Врем. декларации", "СуммаГрафыВ", K::Yes, "Сумма графы В"},
        {3, "Врем. декларации", "СуммаГрафы47", K::Yes},
        {3, "Врем. декларации", "Суммировать10в98", K::Yes,
         "Суммировать пошлину, акциз, НДС под кодом 98 в графе 47"},
        {3, "Врем. декларации", "ПисатьВсеОтдельноПод98", K::Yes,
         "Записывать все платежы отдельно в графе 47 под кодом 98"},
        {3, "Реимпорт, ИМ40_53/ИМ40_70", "РеимпортРасчетДата", K::Yes, "Расчет по дате заполнения ДТ"},
        {3, "Реимпорт, ИМ40_53/ИМ40_70", "РеимпортРасчетДатаНДС", K::Yes, "НДС по дате заполнения ДТ"},
        {3, "Ставки/Величины", "ПлатежиМРОТ", K::Rates, "Платежи МРОТ"},
        {3, "Ставки/Величины", "ТочностьОкругления42", K::Int, "Точность округления графы 42", 2, 0, 10},
        {3, "Ставки/Величины", "ОкруглятьОсновуСборов2", K::Plus, "Округлять основу сборов"},
        {3, "Ставки/Величины", "ОкруглятьОсновуСборовЗначение", K::Int, "Знаков", 2, 0, 10},
        {3, "Ставки/Величины", "СПДепозит", K::Text, "Способ платежа депозита"},
        {3, "Ставки/Величины", "КоэффициентЛС", K::Decimal, "Коэффициент л.с."},
        {3, "Ставки/Величины", "КоэффициентЛСЗнак", K::Int, "Знаков коэффициента л.с.", 2, 0, 10},
        {3, "Ставки/Величины", "ПроцентыЗаРассрочку360_2", K::Plus, "Проценты за рассрочку (360 дней)"},
        {3, "Ставки/Величины", "ПениКоличествоДней", K::Int, "Количество дней для пени", 360, 1, 366},
        {3, "Ставки/Величины", "G41Round", K::Yes, "Округлять графу 41"},
        {3, "Ставки/Величины", "G41Precision", K::Int, "Знаков графы 41", 3, 0, 10},
        // Печать
        {4, "Общие", "НеПечататьКурсРубля", K::Yes},
        {4, "Общие", "ПечатьНомераВГрафе54", K::Plus},
        {4, "Общие", "ИспользоватьДатуИзГрафы54", K::Yes},
        {4, "Общие", "ГоловнаяНаОднойСтроке2011", K::Yes},
        {4, "Общие", "ДописыватьНомераЛистов", K::Yes},
        {4, "Общие", "УчитыватьХарактерСделаки", K::Plus, "Учитывать характер сделки"},
        {4, "Общие", "ПечатьЗаглавнымиБуквами", K::Plus},
        {4, "Общие", "ОборотнаяАвтоматически", K::Plus},
        {4, "Общие", "ПечататьВсеКДТ", K::Yes},
        {4, "Общие", "ПечататьВсеДТС", K::Yes},
        {4, "Общие", "ОткрыватьPDF", K::Yes, "Открывать PDF"},
        {4, "Общие", "PRINT_NTRANS", K::Yes, "Печатать номера транспорта"},
        {4, "Общие", "PRINT_ALL_MARKS", K::Yes, "Печатать все отметки"},
        {4, "Общие", "PRINT_ALL_SERIALS", K::Yes, "Печатать все серийные номера"},
        {4, "Графа 31", "ПечататьСловоМест", K::Yes},
        {4, "Графа 31", "ГрузМестаОбщийТовар", K::Yes, "Грузовые места на общий товар"},
        {4, "Графа 31", "СчитатьПоКоличествуПаллет", K::Yes},
        {4, "Графа 31", "СчитатьПоКолУпаковки", K::Yes, "Считать по количеству упаковок"},
        {4, "Графа 31", "МаксимальнаяДлинаНаименованияГр31", K::Int, "Длина наименования в графе 31", 0, 0,
         9999},
        {4, "Графа 31", "КоличествоГрупп", K::Int, "Количество групп", 0, 0, 9999},
        {4, "Графа 31", "Всего31", K::Yes, "Всего в графе 31"},
        {4, "Графа 31", "ПечататьНаименованияГр31", K::Yes, "Печатать наименования в графе 31"},
        {4, "Графа 31", "ПечататьХарактеристики", K::Plus},
        {4, "Графа 31", "ХарактеристикиСНовойСтроки", K::Yes},
        {4, "Графа 31", "ПечатьИТС", K::Yes, "Печать ИТС"},
        {4, "Графа 31", "УказыватьКонтВ31", K::Plus, "Указывать контейнеры в графе 31"},
        {4, "Дополнения к ДТ", "ВсеВОсновной", K::Plus},
        {4, "Дополнения к ДТ", "Графа40ОборотВОсновной", K::Yes},
        {4, "Дополнения к ДТ", "Графа31ОборотВОсновной", K::Yes},
        {4, "Дополнения к ДТ", "Графа44ОборотВОсновной", K::Yes},
        {4, "Дополнения к ДТ", "Графа33ОборотВОсновной", K::Yes},
        {4, "Дополнения к ДТ", "ОборотВсеНаОбщПоТоварам", K::Yes, "Оборот: все на общем по товарам"},
        {4, "Дополнения к ДТ", "ПечатьГрафы18ВСтолбик", K::Plus},
        {4, "Дополнения к ДТ", "ПолнаяПечать", K::Yes, "Всех граф"},
        {4, "Дополнения к ДТ", "ПодавлятьПовторы", K::Yes},
        {4, "Дополнения к ДТ", "ПечататьНомерПервогоДокумента", K::Plus},
        {4, "Дополнения к ДТ", "ДобавлятьГрафу31", K::Yes},
        {4, "Дополнения к ДТ", "Гр30Дополнение", K::Yes, "Графа 30 в дополнении"},
        {4, "Дополнения к ДТ", "Гр47Дополнение", K::Yes, "Графа 47 в дополнении"},
        {4, "Дополнения к ДТ", "TABLE_OUTSIDE", K::Yes, "Таблица вне формы"},
        {4, "Дополнения к ДТ", "NO_GROUP_DESCR", K::Yes, "Не печатать описания групп"},
        {4, "Дополнения к ДТ", "MAX_GROUPNAME_LEN", K::Int, "Длина наименования группы", 60, 0, 1024},
        {4, "ДТС", "G44_4DTS", K::Code, "Коды документов 04", 4},
        {4, "ДТС", "G44_3DTS", K::Code, "Коды документов 03", 3},
        {4, "ДТС", "G44_8DTS", K::Code, "Коды документов 08", 4},
        {4, "ДТС", "СМГРАФУ2АДТС", K::Yes, "См. графу 2а ДТС"},
        {4, "ДТС", "ДТС2НомераКонтр", K::Plus, "ДТС-2: номера контрактов"},
        {4, "ДТС", "ДТС2НомераКоммДок", K::Yes, "ДТС-2: номера коммерческих документов"},
        {4, "ДТС", "ДТСЗаполнятьГр2Б", K::Yes, "Не заполнять графу 2б ДТС"},
        {4, "ДТС", "ПорядокПечатиДТСРазн", K::AlwaysYes, "Печатать в порядке товаров"},
        {4, "КДТ", "ПечатьКДТГрB", K::Plus, "Печать КДТ, графа B"},
        // Прочие
        {5, "", "НеОбъединятьтовары", K::Plus, "Не объединять товары"},
        {5, "", "СтавкиПечататьПолностью", K::Plus},
        {5, "", "ДляПустыхЗначенийНоль", K::Plus},
        {5, "", "НеУчитыватьВОписи", K::Plus},
        {5, "", "НесколькоОписей", K::Yes},
        {5, "", "КДТ_READONLY", K::Plus, "КДТ только для чтения"},
        {5, "", "ОбращениеДобавлять44", K::Plus, "Обращение: добавлять графу 44"},
        {5, "", "РасчетПени", K::Yes},
        {5, "", "PP_ENABLED", K::Yes, "Платежные поручения"},
        {5, "", "HASHCALC", K::Yes, "Контрольные суммы"},
    };
    return rows;
}

// "НеПечататьКурсРубля" -> "Не печатать курс рубля", "ВсеВОсновной" -> "Все в
// основной": the caption of a key that has no caption of its own. Words start
// at a capital after a small letter, at the last capital of a run followed by
// a small letter, between letters and digits and at "_"; later words in
// capitals stay (abbreviations), the others are written small.
QString sdlgCaptionOfKey(const QString &key)
{
    // "Графа40ОборотВОсновной" is cut into "Графа", "40", "Оборот", "В", "Основной" and gives
    // "Графа 40 оборот в основной". "КТС" is not cut, because none of its capitals is followed by
    // a small letter.
    QStringList words;
    QString word;
    for (qsizetype i = 0; i < key.size(); ++i) {
        const QChar c = key[i];
        if (c == u'_') {
            // The check keeps a leading or doubled "_" from adding an empty word, which would show
            // as an extra space in the caption. std::exchange hands over the finished word and
            // leaves an empty one to go on with.
            if (!word.isEmpty())
                words.append(std::exchange(word, QString()));
            continue;
        }
        // At either end of the key the neighbour is a null character, which is no letter and no
        // digit, so the tests below need no separate case for the ends.
        const QChar prev = i > 0 ? key[i - 1] : QChar();
        const QChar next = i + 1 < key.size() ? key[i + 1] : QChar();
        // The second half of the test separates a one-letter word from the next word. In
        // "ВОсновной" the "О" follows a capital and comes before a small letter, so "В" ends
        // there, while the letters of "МЧД" stay together.
        const bool start = c.isUpper() && (prev.isLower() || (prev.isUpper() && next.isLower()));
        if (!word.isEmpty() && prev != u'_' && (start || c.isDigit() != prev.isDigit()))
            words.append(std::exchange(word, QString()));
        word += c;
    }
    if (!word.isEmpty())
        words.append(word);
    // Starts at 1 because the first word keeps its capital.
    for (qsizetype i = 1; i < words.size(); ++i) {
        QString &w = words[i];
        // One-letter words are made small only when they are in this set. The "Х" that ends
        // "ЗаменятьПризнакПредоставленияХ" is not in it and stays a capital.
        const bool preposition = w.size() == 1 && QStringView(u"ВСОКУИ").contains(w[0]);
        if (preposition || (w.size() > 1 && w[0].isUpper() && w.mid(1) == w.mid(1).toLower()))
            w = w.toLower();
    }
    return words.join(u' ');
}

// Captions in the table are UTF-8 literals. An empty but non-null caption would be used as it is,
// since only a null pointer leads to the derived text.
QString sdlgRowCaption(const TSetRow &row)
{
    return row.caption ? QString::fromUtf8(row.caption) : sdlgCaptionOfKey(QString::fromUtf8(row.key));
}

// The kinds shown as a TBitCheckBox. buildControls creates the box by this test, and loadRow and
// ApplyControls cast to it without a check, so a check-box kind left out here would get a line
// edit and the casts would be wrong.
bool sdlgIsFlag(TSetKind kind)
{
    return kind == K::Yes || kind == K::Plus || kind == K::IntFlag || kind == K::AlwaysYes ||
           kind == K::ListOpt;
}

QString sdlgYesNo(bool on)
{
    return on ? QStringLiteral("Да") : QStringLiteral("Нет");
}

// Keeps the line with an empty value, as the dialog's text fields do.
void sdlgSetOrAdd(QStringList &list, const QString &name, const QString &value)
{
    // A negative index means that the name is not in the list yet. An existing line is replaced
    // where it stands, so the order of the list does not change.
    const int i = IndexOfName(list, name);
    const QString item = name + u'=' + value;
    if (i < 0)
        list.append(item);
    else
        list[i] = item;
}

// A key other than the three export formats gets the scale list, which serves
// "УвеличениеРазмеров".
const QStringList &sdlgComboItems(const QString &key)
{
    static const QStringList scales = {QStringLiteral("100%"), QStringLiteral("110%"), QStringLiteral("125%"),
                                       QStringLiteral("150%")};
    if (key == u"Выгрузка_АРМ_ТИ")
        return ArmTiUnloadFormats();
    if (key == u"Выгрузка_ДОСТАВКА")
        return DeliveryUnloadFormats();
    if (key == u"Выгрузка_Вывоз_ГТД")
        return ExportUnloadFormats();
    return scales;
}

// The item chosen when the stored text is none of the list's.
int sdlgComboDefault(const QString &key)
{
    // These positions agree with the format numbers that the accessors give for an unlisted text:
    // 31 + 3 = 34 for "Выгрузка_ДОСТАВКА", 6 + 1 = 7 for "Выгрузка_Вывоз_ГТД" and 49 + 0 = 49 for
    // "Выгрузка_АРМ_ТИ". Changing one side alone would make the window show another format than
    // the export uses.
    if (key == u"Выгрузка_ДОСТАВКА")
        return 3;
    if (key == u"Выгрузка_Вывоз_ГТД")
        return 1;
    return 0;
}

// Goes through the accessors and not through the stored text, so the field shows the codes in
// effect, including the defaults used when nothing is stored.
QString sdlgG44Codes(const QString &key)
{
    if (key == u"G44_4DTS")
        return CfgG44Doc4Dts();
    if (key == u"G44_3DTS")
        return CfgG44Doc3Dts();
    return CfgG44Doc8Dts();
}

// The declaration types that FlagClicked keeps in step with "Все". Each needs a flag row in the
// table, because the result of Flag() is used there without a null check.
const QStringList s_sdlgTypes = {QStringLiteral("Импорт"), QStringLiteral("Экспорт"),
                                 QStringLiteral("ВремВвоз"), QStringLiteral("ДКД"), QStringLiteral("Период")};
// Ticking one of these, or one of the types above, brings up the warning about a slower list.
const QStringList s_sdlgSlowOptions = {QStringLiteral("Контракт"), QStringLiteral("ТранспортДок"),
                                       QStringLiteral("АктДляОтчета"), QStringLiteral("СписокТоваров")};

// These keys are also the object names of their edits, which is how eventFilter tells the fields
// apart.
const QString s_sdlgPostCode = QStringLiteral("ДекларантТаможенныйПост");
const QString s_sdlgWorkPlace = QStringLiteral("ДекларантРабочееМесто");
const QString s_sdlgPostName = QStringLiteral("ДекларантМестоТаможенногоОформления");
const QString s_sdlgRates = QStringLiteral("ПлатежиМРОТ");
// The script module that loadXml asks for the album version and code page, and that applyXml
// passes the chosen texts to.
const QString s_sdlgVersModule = QStringLiteral("gtd.xmlmap.vers");

// A picture resource: a name with "PNG" in it is a PNG picture, any other a bitmap.
QPixmap sdlgResourcePicture(const QString &name)
{
    QPixmap picture;
    if (name.contains(u"PNG"))
        picture.load(QStringLiteral(":/png/%1.png").arg(name), "PNG");
    else
        picture.load(QStringLiteral(":/bmp/%1.bmp").arg(name), "BMP");
    return picture;
}

// A copy of the picture a module section registered (IPicture: the handle is
// the image, borrowed while the provider lives), at the provider's size; null
// when it gives none.
QPixmap sdlgModulePicture(IUnknown *image)
{
    // The tests run from left to right, and each depends on those before it: the interface is
    // needed before the handle, and the handle and a positive size before the image is read. A
    // failure at any step gives a null picture, which addModuleSections replaces with a standard
    // one.
    ComPtr<IPicture> picture;
    quintptr handle = 0;
    int width = 0, height = 0;
    if (!image || image->QueryInterface(IID_IPicture, picture.putVoid()) != S_OK || !picture ||
        picture->get_Handle(&handle) != S_OK || !handle || picture->get_Width(&width) != S_OK ||
        picture->get_Height(&height) != S_OK || width <= 0 || height <= 0)
        return QPixmap();
    const QImage *source = reinterpret_cast<const QImage *>(handle);
    // QImage::copy makes a deep copy, so the picture on the button does not depend on the
    // provider's image living on.
    return QPixmap::fromImage(source->copy(0, 0, width, height));
}

// The system highlight colour as the settings store colours (red in the low byte).
int sdlgHighlight()
{
    // A highlight of red 0, green 120, blue 215 gives 0 + 120 * 256 + 215 * 65536 = 14120960,
    // which is 0x00D77800.
    const QColor c = QGuiApplication::palette().color(QPalette::Highlight);
    return c.red() | c.green() << 8 | c.blue() << 16;
}

} // namespace

// ---------------------------------------------------------------------------

TfmSystem::TfmSystem(QWidget *owner, const QString &sectionCaption, int index, IZRNConfigPages *pages)
    : TDForm(owner), m_pages(pages)
{
    // The name has to be set before the end of the constructor, where the last section is read
    // from the saved data under objectName().
    setObjectName(QStringLiteral("fmSystem"));
    setWindowTitle(QStringLiteral("Настройки программы"));
    SetKeyPreview(true);
    resize(760, 560);
    // The order matters. The module buttons are placed together with the built-in ones, so they
    // come after buildControls. LoadControls needs the controls and may take the XML tab away, so
    // a section and tab are chosen only after it, when the tab positions are final.
    buildControls();
    addModuleSections();
    LoadControls();

    // With a caption, the section is looked up by its button text and index is the tab in it. This
    // is how a module section can be opened without knowing its number.
    if (!sectionCaption.isEmpty()) {
        for (int i = 0; i < SectionCount(); ++i) {
            if (SectionCaption(i) == sectionCaption) {
                SelectSection(i);
                SelectTab(index);
                break;
            }
        }
    } else if (index < 0) {
        // A negative index without a caption reopens the section stored when the window was last
        // closed. SelectSection limits the number, so a stored module section that is gone leads
        // to the last section there is.
        SelectSection(ReadData3Integer(objectName(), QStringLiteral("PageControl1"), 0));
    } else {
        // Section and tab are packed into one number: 302 opens section 3, tab 2.
        SelectSection(index / 100);
        SelectTab(index % 100);
    }
}

// Writes the settings unless the window was rejected, so deleting it without a call of done()
// keeps the user's changes too. The controls are still alive in the destructor body, because Qt
// deletes the children later, and ApplyControls can read them.
TfmSystem::~TfmSystem()
{
    // Takes the module's window out of the panel first, while the panel still exists.
    if (m_dock)
        m_dock->ShowWindow(nullptr);
    if (m_discard)
        return;
    ApplyControls();
    SaveProgramSettings();
}

// Valid section numbers run from 0 to this count less one, the built-in ones first and the module
// ones after them.
int TfmSystem::SectionCount() const
{
    return BuiltInSections + m_moduleSections;
}

QString TfmSystem::SectionCaption(int n) const
{
    QAbstractButton *b = m_buttons->button(n);
    return b ? b->text() : QString();
}

QString TfmSystem::CurrentCaption() const
{
    return m_caption->text();
}

// Null when the key is unknown or its control is of another type, as with Edit and Combo below.
// Many callers use the result directly, so the keys they pass have to stay in the table with a
// fitting kind.
TBitCheckBox *TfmSystem::Flag(const QString &key) const
{
    return qobject_cast<TBitCheckBox *>(m_controls.value(key));
}

QLineEdit *TfmSystem::Edit(const QString &key) const
{
    return qobject_cast<QLineEdit *>(m_controls.value(key));
}

QComboBox *TfmSystem::Combo(const QString &key) const
{
    return qobject_cast<QComboBox *>(m_controls.value(key));
}

// Creates the controls without values, which LoadControls fills in later. Rows of the table get
// their control in m_controls under the key. The XML combos get one too, though they are not in
// the table.
void TfmSystem::buildControls()
{
    auto *root = new QHBoxLayout(this);
    m_sectionPanel = new QWidget(this);
    m_sectionPanel->setObjectName(QStringLiteral("Разделы"));
    m_sectionPanel->setFixedWidth(190);
    root->addWidget(m_sectionPanel);
    auto *right = new QVBoxLayout;
    root->addLayout(right, 1);
    m_caption = new QLabel(this);
    QFont f = m_caption->font();
    f.setBold(true);
    m_caption->setFont(f);
    right->addWidget(m_caption);
    m_stack = new QStackedWidget(this);
    right->addWidget(m_stack, 1);
    // OK writes the settings and closes; Отмена closes and writes nothing
    auto *closing = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    closing->setObjectName(QStringLiteral("btnsClose"));
    for (QAbstractButton *b : closing->buttons())
        if (auto *push = qobject_cast<QPushButton *>(b))
            push->setAutoDefault(false); // Enter in a field must not close the window
    connect(closing, &QDialogButtonBox::accepted, this, [this] { accept(); });
    connect(closing, &QDialogButtonBox::rejected, this, &TfmSystem::reject);
    right->addWidget(closing);
    m_buttons = new QButtonGroup(this);
    m_buttons->setExclusive(true);

    // Parent of the controls that are loaded and written but never shown. It owns them, so they
    // are deleted with the window.
    QWidget *hiddenHolder = new QWidget(this);
    hiddenHolder->hide();

    // The built-in sections: a page each, with an inner page control of tabs.
    std::vector<QMap<QString, QFormLayout *>> tabs(BuiltInSections);
    std::vector<QFormLayout *> plain(BuiltInSections, nullptr);
    for (int s = 0; s < BuiltInSections; ++s) {
        auto *page = new QWidget(m_stack);
        auto *lay = new QVBoxLayout(page);
        lay->setContentsMargins(0, 0, 0, 0);
        m_stack->addWidget(page);
        // The last built-in section has one plain form in place of tabs. A null is still added to
        // m_builtInPages, so that its positions stay equal to the section numbers; users of the
        // list check for it.
        if (s == 5) {
            m_builtInPages.push_back(nullptr);
            plain[s] = new QFormLayout;
            lay->addLayout(plain[s]);
            lay->addStretch(1);
        } else {
            auto *inner = new QTabWidget(page);
            lay->addWidget(inner);
            m_builtInPages.push_back(inner);
        }
    }
    // Finds the form for a row and creates the tab when its first row asks for it. The forms are
    // kept per section, because names such as "Параметры" and "Прочие" occur in more than one.
    auto formOf = [&](const TSetRow &row) -> QFormLayout * {
        if (row.sec == 5)
            return plain[5];
        const QString tab = QString::fromUtf8(row.tab);
        // A reference into the map: the new form assigned below is stored there, and later rows of
        // the same tab find it.
        QFormLayout *&form = tabs[row.sec][tab];
        if (!form) {
            auto *scroll = new QScrollArea;
            scroll->setWidgetResizable(true);
            scroll->setFrameShape(QFrame::NoFrame);
            auto *w = new QWidget;
            form = new QFormLayout(w);
            scroll->setWidget(w);
            if (sdlgHiddenTab(row.sec, tab))
                scroll->setParent(hiddenHolder);
            else
                m_builtInPages[row.sec]->addTab(scroll, tab);
            // Remembered so that LoadControls can remove the tab when Python is not available.
            if (row.sec == 1 && tab == u"XML")
                m_xmlTab = scroll;
        }
        return form;
    };

    for (int r = 0; r < int(sdlgRows().size()); ++r) {
        const TSetRow &row = sdlgRows()[r];
        QFormLayout *form = formOf(row);
        const QString key = QString::fromUtf8(row.key);
        const QString caption = sdlgRowCaption(row);
        QWidget *control = nullptr;
        if (sdlgIsFlag(row.kind)) {
            auto *box = new TBitCheckBox;
            box->SetCaption(caption);
            box->setMinimumWidth(360);
            // The key is captured by value, since the local variable is gone when the box is
            // clicked.
            connect(box, &TGlyphCheckControl::clicked, this, [this, key] { FlagClicked(key); });
            // The box is ticked once here and has no place in a form, so the user cannot change
            // it. ApplyControls then writes "Да" for it like for any other ticked box.
            if (row.kind == K::AlwaysYes) {
                box->setParent(hiddenHolder);
                box->SetChecked(true);
            } else {
                form->addRow(box);
            }
            control = box;
        } else if (row.kind == K::Int || row.kind == K::ListInt) {
            auto *spin = new QSpinBox;
            spin->setRange(row.lo, row.hi);
            auto *label = new QLabel(caption);
            form->addRow(label, spin);
            // These two labels turn grey together with their spin boxes. The label carries the key
            // as its name, and updateDependents uses that to find the control it belongs to.
            if (key == u"ОкруглятьОсновуСборовЗначение" || key == u"G41Precision") {
                label->setObjectName(key);
                m_spinLabels.append(label);
            }
            control = spin;
        } else if (row.kind == K::Combo || row.kind == K::ComboIndex) {
            auto *combo = new QComboBox;
            // The position is what gets stored, from 0 for "ADO" to 3 for "RAW". Reordering the
            // items would change the meaning of stored settings, and loadRow limits the index to
            // this range.
            if (row.kind == K::ComboIndex)
                combo->addItems({QStringLiteral("ADO"), QStringLiteral("DAO"), QStringLiteral("OLE"),
                                 QStringLiteral("RAW")});
            else
                combo->addItems(sdlgComboItems(key));
            form->addRow(caption, combo);
            control = combo;
        } else {
            auto *edit = new QLineEdit;
            // 8 characters is the length at which PostCodeChange looks the post up, and 2 is the
            // length WorkPlaceExit brings the work place to.
            if (key == s_sdlgPostCode)
                edit->setMaxLength(8);
            else if (key == s_sdlgWorkPlace || key == u"СПДепозит")
                edit->setMaxLength(2);
            if (row.kind == K::Code) {
                // The codes can be changed only through SelectG44Codes, from the button or by a
                // double click. It stores them itself, and ApplyControls leaves this kind out.
                edit->setReadOnly(true);
                auto *line = new QWidget;
                auto *h = new QHBoxLayout(line);
                h->setContentsMargins(0, 0, 0, 0);
                h->addWidget(edit, 1);
                auto *button = new QToolButton(line);
                button->setText(QStringLiteral("..."));
                h->addWidget(button);
                connect(button, &QToolButton::clicked, this, [this, key] { SelectG44Codes(key); });
                form->addRow(caption, line);
            } else {
                form->addRow(caption, edit);
            }
            // Leaving a field, double clicks and key presses are handled in eventFilter, which
            // recognises the edit by the object name given below.
            edit->installEventFilter(this);
            control = edit;
        }
        control->setObjectName(key);
        m_controls.insert(key, control);
    }

    // Connected after the loop because the edit has to exist. A full code is looked up as soon as
    // its last character is typed, not only when the field is left.
    connect(Edit(s_sdlgPostCode), &QLineEdit::textChanged, this, [this] { PostCodeChange(); });
    // Both fields offer the same choice from the directory, by the action or a double click.
    // ActionsContextMenu makes the context menu show the edit's own actions and not the standard
    // editing menu.
    for (const QString &key : {s_sdlgPostCode, s_sdlgPostName}) {
        QLineEdit *edit = Edit(key);
        auto *choose = new QAction(QStringLiteral("Выбор из справочника"), edit);
        connect(choose, &QAction::triggered, this, [this] { SelectCustomsPost(); });
        edit->addAction(choose);
        edit->setContextMenuPolicy(Qt::ActionsContextMenu);
    }

    // The XML file name and the album lists live on the XML tab.
    if (auto *xmlForm = tabs[1].value(QStringLiteral("XML"))) {
        // These three are not rows of the table, so the loops over sdlgRows() pass them by.
        // loadXml fills them and applyXml writes them.
        const struct
        {
            const char *key;
            const char *caption;
        } xmlCombos[] = {{"XML_ИмяФайла", "Имя файла XML"},
                         {"XML_Версия", "Версия альбома"},
                         {"XML_Кодировка", "Кодировка"}};
        for (const auto &c : xmlCombos) {
            auto *combo = new QComboBox;
            combo->setObjectName(QString::fromUtf8(c.key));
            xmlForm->addRow(QString::fromUtf8(c.caption), combo);
            m_controls.insert(QString::fromUtf8(c.key), combo);
        }
        QComboBox *name = Combo(QStringLiteral("XML_ИмяФайла"));
        // Item 0 is a file name that the user may type over. Item 1 stands for the declaration
        // number and has to keep its exact text, so the combo is not editable there.
        connect(name, &QComboBox::currentIndexChanged, this, [name](int i) { name->setEditable(i == 0); });
    }

    auto addButton = [&](QFormLayout *form, const QString &text, auto handler) {
        auto *b = new QPushButton(text);
        b->setObjectName(text);
        b->setAutoDefault(false); // Enter in a field must not press a button
        form->addRow(b);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    addButton(tabs[0].value(QStringLiteral("Список деклараций")),
              QStringLiteral("Восстановить настройки списка"), [this] { RestoreListSettings(); });
    addButton(plain[5], QStringLiteral("Восстановить настройки"), [this] { RestoreDefaults(); });
    addButton(plain[5], QStringLiteral("Экспорт настроек"), [this] { ExportSettings(); });
    addButton(plain[5], QStringLiteral("Показать \"что новенького\" сейчас"), [] { ShowWhatsNew(); });

    // The page of module sections: a tab per page name over the dock panel.
    m_customPage = new QWidget(m_stack);
    auto *custom = new QVBoxLayout(m_customPage);
    custom->setContentsMargins(0, 0, 0, 0);
    m_moduleTabs = new QTabBar(m_customPage);
    m_moduleTabs->setExpanding(false);
    custom->addWidget(m_moduleTabs);
    m_dock = new TDockPanel(m_customPage);
    custom->addWidget(m_dock, 1);
    m_stack->addWidget(m_customPage);
    // Only a tab chosen by the user gets through. While SelectSection or SelectTab changes the bar
    // itself, m_inSelectTab is set and the signal is ignored.
    connect(m_moduleTabs, &QTabBar::currentChanged, this, [this](int t) {
        if (!m_inSelectTab && t >= 0)
            SelectTab(t);
    });
    // The panel counts no references, so a docked window may keep it as its host.
    m_dock->OnDockWindow = [](IZRNWindow *window, IZRNWindowManager *manager) {
        // A window without IWindowContext is docked all the same; it is just not told about its
        // manager.
        ComPtr<IWindowContext> hosted;
        if (window && Supports(window, hosted))
            hosted->SetContext(manager);
    };

    for (int s = 0; s < BuiltInSections; ++s) {
        auto *b = new QToolButton(m_sectionPanel);
        b->setText(QString::fromUtf8(s_sdlgSections[s]));
        b->setIcon(QIcon(sdlgResourcePicture(QString::fromLatin1(s_sdlgPictures[s]))));
        m_buttons->addButton(b, s);
    }
    connect(m_buttons, &QButtonGroup::idClicked, this, [this](int id) { SelectSection(id); });
}

// Adds a button for each section that modules registered, then lays out all the buttons, built-in
// ones included. Without a provider the method returns before the layout.
void TfmSystem::addModuleSections()
{
    if (!m_pages)
        return;
    const int count = m_pages->GetSectionCount();
    for (int i = 0; i < count; ++i) {
        QString name, pageNames;
        ComPtr<IUnknown> image;
        // A section that cannot be read still gets a button, without text. Leaving it out would
        // break the rule that button id less BuiltInSections is the provider's index, on which
        // SelectSection and SelectTab rely.
        if (m_pages->GetSection(i, &name, image.put(), &pageNames) != S_OK)
            name.clear();
        auto *b = new QToolButton(m_sectionPanel);
        b->setText(name);
        QPixmap picture = sdlgModulePicture(image.get());
        if (picture.isNull())
            picture = sdlgResourcePicture(QStringLiteral("MURV"));
        b->setIcon(QIcon(picture));
        m_buttons->addButton(b, BuiltInSections + i);
        ++m_moduleSections;
    }
    // Button i at top i * 30, 25 high, the panel's width less its border.
    const auto buttons = m_buttons->buttons();
    for (QAbstractButton *a : buttons) {
        auto *b = static_cast<QToolButton *>(a);
        // The position comes from the id and not from the order in the list. With a panel 190
        // wide, button 7 is placed at top 210 and is 188 wide.
        const int i = m_buttons->id(b);
        b->setCheckable(true);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setStyleSheet(QStringLiteral("text-align: left; padding-left: 5px;"));
        b->setGeometry(1, i * 30, m_sectionPanel->width() - 2, 25);
    }
    m_sectionPanel->setMinimumHeight(SectionCount() * 30);
}

// ---------------------------------------------------------------------------
// Sections and tabs

void TfmSystem::SelectSection(int n)
{
    // Limits the number, so that Page Up on the first section and Page Down on the last one stay
    // where they are, and a stored or passed number out of range still opens a section.
    n = std::clamp(n, 0, SectionCount() - 1);
    m_section = n;
    if (QAbstractButton *b = m_buttons->button(n)) {
        b->setChecked(true);
        m_caption->setText(b->text());
    }
    if (n < BuiltInSections) {
        m_stack->setCurrentIndex(n);
        m_inner = m_builtInPages[n];
        if (m_inner && m_inner->count() > 0)
            m_inner->setCurrentIndex(0);
    } else {
        m_inner = nullptr;
        m_stack->setCurrentWidget(m_customPage);
        // Removing and adding tabs changes the bar's current tab. Without the flag each change
        // would call SelectTab and open a module page while the bar is half built.
        m_inSelectTab = true;
        while (m_moduleTabs->count() > 0)
            m_moduleTabs->removeTab(0);
        QString name, pageNames;
        ComPtr<IUnknown> image;
        if (m_pages && m_pages->GetSection(n - BuiltInSections, &name, image.put(), &pageNames) == S_OK) {
            // The provider gives the page names as one text with a line for each. Empty lines are
            // skipped, so the tab number counts only the named pages.
            const QStringList names = pageNames.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
            for (const QString &page : names)
                m_moduleTabs->addTab(page);
        }
        // Has to be cleared before SelectTab(0) below, which returns at once while the flag is
        // set.
        m_inSelectTab = false;
    }
    m_tab = -1;
    SelectTab(0);
}

// Opens a tab of the current section. In a built-in section only the page changes. In a module
// section the page's window is fetched and docked. Numbers out of range are limited, and a section
// without tabs gets 0.
void TfmSystem::SelectTab(int t)
{
    // setCurrentIndex on the tab bar can signal back into this method. The flag ends that second
    // call, which would otherwise fetch and dock the same page twice.
    if (m_inSelectTab)
        return;
    m_inSelectTab = true;
    if (m_section < BuiltInSections) {
        const int last = m_inner ? m_inner->count() - 1 : 0;
        t = std::clamp(t, 0, std::max(last, 0));
        if (m_inner && m_inner->count() > 0)
            m_inner->setCurrentIndex(t);
        m_tab = t;
    } else {
        t = std::clamp(t, 0, std::max(m_moduleTabs->count() - 1, 0));
        m_tab = t;
        if (m_moduleTabs->count() > 0)
            m_moduleTabs->setCurrentIndex(t);
        // The previous page is taken out before the next one is asked for. If the provider then
        // gives nothing, the panel stays empty and does not show a page of another tab.
        m_dock->ShowWindow(nullptr);
        ComPtr<IZRNSettingsPage> page;
        ComPtr<IZRNWindow> window;
        if (m_pages && m_pages->GetPageProvider(m_section - BuiltInSections, t, page.put()) == S_OK && page) {
            ComPtr<IZRNSettingsPageFactory> factory;
            // A page that supports the factory interface creates its window with this panel as the
            // manager. Other pages hand over a window through GetWindow. The pointer is set to
            // null on a failure, so that the test below does not dock it.
            if (page->QueryInterface(IID_IZRNSettingsPageFactory, factory.putVoid()) == S_OK && factory) {
                if (factory->CreatePage(static_cast<IZRNWindowManager *>(m_dock), window.put()) != S_OK)
                    window = nullptr;
            } else if (page->GetWindow(window.put()) != S_OK) {
                window = nullptr;
            }
        }
        if (window)
            m_dock->ShowWindow(window.get());
    }
    m_inSelectTab = false;
}

void TfmSystem::SelectSectionMessage(int section, int tab)
{
    SelectSection(section);
    SelectTab(tab);
}

// Lets a section be chosen by an event sent to the window. The cast is valid because the type was
// compared first, and true stops further handling.
bool TfmSystem::event(QEvent *event)
{
    if (event->type() == TSelectSectionEvent::Type) {
        const auto *message = static_cast<TSelectSectionEvent *>(event);
        SelectSectionMessage(message->Section(), message->Tab());
        return true;
    }
    return TDForm::event(event);
}

// Finds a tab by its text, so callers do not depend on positions, which shift when the XML tab is
// removed. An unknown text, or a section without tabs, gives 0.
int TfmSystem::tabOfCaption(const QString &caption) const
{
    if (!m_inner)
        return 0;
    for (int i = 0; i < m_inner->count(); ++i)
        if (m_inner->tabText(i) == caption)
            return i;
    return 0;
}

// Sees the keys before the focused control does, thanks to SetKeyPreview(true) in the constructor.
// A key that is used here is set to 0, and only an unused one is passed to the base class.
void TfmSystem::FormKeyDown(int &key, Qt::KeyboardModifiers shift)
{
    const bool ctrl = shift & Qt::ControlModifier;
    if (key == Qt::Key_PageUp && !ctrl) {
        SelectSection(m_section - 1);
        key = 0;
    } else if (key == Qt::Key_PageDown && !ctrl) {
        SelectSection(m_section + 1);
        key = 0;
    } else if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && ctrl) {
        if (m_section < BuiltInSections && m_inner && m_inner->count() > 0) {
            const bool next = (shift & Qt::ShiftModifier) || key == Qt::Key_Backtab;
            SelectTab(next ? std::min(m_tab + 1, m_inner->count() - 1) : std::max(m_tab - 1, 0));
            key = 0;
        }
    }
    if (key != 0)
        TDForm::FormKeyDown(key, shift);
}

// ---------------------------------------------------------------------------
// Loading

void TfmSystem::loadRow(int r)
{
    const TSetRow &row = sdlgRows()[r];
    const QString key = QString::fromUtf8(row.key);
    const QString value = ListValue(ProgramSettings(), key);
    QWidget *control = m_controls.value(key);
    switch (row.kind) {
    case K::Yes:
        // An empty value leaves a Yes box unticked and a Plus box ticked, because the first looks
        // for "Да" and the second for anything but "Нет".
        static_cast<TBitCheckBox *>(control)->SetChecked(value == u"Да");
        break;
    case K::Plus:
        static_cast<TBitCheckBox *>(control)->SetChecked(value != u"Нет");
        break;
    case K::IntFlag: {
        bool ok = false;
        // For "IdentificationMeansUnloadMethod" (def 2) an empty text gives 2 and ticks the box,
        // while "1" leaves it unticked. For "ОсноваСборовПП724" (def -1) an empty text gives 0 and
        // no tick, and any other number ticks it.
        int n = value.trimmed().toInt(&ok);
        if (!ok)
            n = row.def < 0 ? 0 : row.def;
        static_cast<TBitCheckBox *>(control)->SetChecked(row.def < 0 ? n != 0 : n == row.def);
        break;
    }
    case K::AlwaysYes:
        static_cast<TBitCheckBox *>(control)->SetChecked(true);
        break;
    case K::ListOpt:
        static_cast<TBitCheckBox *>(control)->SetChecked(GetDeclListOption(key));
        break;
    case K::ListInt:
        static_cast<QSpinBox *>(control)->setValue(GetDeclListInt(key, row.def));
        break;
    case K::Int: {
        bool ok = false;
        const int n = value.trimmed().toInt(&ok);
        // QSpinBox limits the number to the range of the row: a stored 400 for
        // "ПениКоличествоДней" is shown as 366, and 366 is what ApplyControls then writes.
        static_cast<QSpinBox *>(control)->setValue(ok ? n : row.def);
        break;
    }
    case K::ComboIndex: {
        bool ok = false;
        const int n = value.trimmed().toInt(&ok);
        // A stored 7 selects item 3, while a negative number or a text that is no number selects
        // item 0.
        static_cast<QComboBox *>(control)->setCurrentIndex(std::clamp(ok ? n : 0, 0, 3));
        break;
    }
    case K::Combo: {
        auto *combo = static_cast<QComboBox *>(control);
        // An exact comparison of the item text. A stored text that is not in the list is replaced
        // by the default item, and ApplyControls then writes that item's text.
        const int i = combo->findText(value);
        combo->setCurrentIndex(i >= 0 ? i : sdlgComboDefault(key));
        break;
    }
    case K::Code:
        static_cast<QLineEdit *>(control)->setText(sdlgG44Codes(key));
        break;
    case K::Rates: {
        QString text = value;
        // Brings the decimal separator to the one of the system, because RatesExit reads the text
        // and eventFilter checks the keys by the system's rules. An empty setting is shown as 100.
        text.replace(OtherDecimalSeparator(), QLocale::system().decimalPoint());
        static_cast<QLineEdit *>(control)->setText(text.isEmpty() ? QStringLiteral("100") : text);
        break;
    }
    case K::Text:
    case K::Decimal:
    case K::Folder:
        static_cast<QLineEdit *>(control)->setText(value);
        break;
    }
}

void TfmSystem::LoadControls()
{
    // The settings are marked as not loaded while the controls are being filled, and as loaded
    // again at the end.
    SetProgramSettingsLoaded(false);
    const bool python = PythonAvailable();
    {
        // Loading the post code must not look the post up.
        QSignalBlocker block(Edit(s_sdlgPostCode));
        // Without Python the rows of the XML tab are not filled. ApplyControls skips the same
        // rows; otherwise it would write the unfilled boxes over the stored values. The QByteArray
        // makes this a comparison of text and not of pointers.
        for (int r = 0; r < int(sdlgRows().size()); ++r) {
            if (!python && sdlgRows()[r].sec == 1 && QByteArray(sdlgRows()[r].tab) == "XML")
                continue;
            loadRow(r);
        }
    }
    // The field is only disabled. Its text is still loaded, and ApplyControls writes it back.
    if (ListValue(ProgramSettings(), QStringLiteral("НастройкаРабочегоМеста")) == u"Нет")
        Edit(s_sdlgWorkPlace)->setEnabled(false);
    m_selectedColor = GetSelectedRowColor();
    if (python)
        loadXml();
    else if (m_xmlTab)
        m_builtInPages[1]->removeTab(m_builtInPages[1]->indexOf(m_xmlTab));
    // Runs after all rows are loaded, because a rule may read a flag that stands after the one it
    // changes in the table.
    updateDependents();
    SetProgramSettingsLoaded(true);
    // From here on ApplyControls may write. Before this point the controls do not hold the user's
    // settings.
    m_loaded = true;
}

void TfmSystem::loadXml()
{
    QComboBox *name = Combo(QStringLiteral("XML_ИмяФайла"));
    name->clear();
    // Item 0 is the file name in effect, which is "gtdout.xml" when none is stored or the
    // declaration number is chosen. Item 1 stands for the declaration number. The connection made
    // in buildControls counts on this order.
    name->addItems({GetXmlFileName(), QStringLiteral("Номер ДТ")});
    name->setCurrentIndex(XmlFileNameIsDeclNumber() ? 1 : 0);
    name->setEditable(name->currentIndex() == 0);
    QComboBox *version = Combo(QStringLiteral("XML_Версия"));
    QComboBox *codepage = Combo(QStringLiteral("XML_Кодировка"));
    version->clear();
    version->addItems(XmlAlbumVersions());
    codepage->clear();
    codepage->addItems(XmlCodePages());
    // The scripts give positions in the two lists filled above. When the first call fails the
    // second is not made, and the error is shown while the window goes on opening.
    try {
        version->setCurrentIndex(
            CallScriptFunction(s_sdlgVersModule, QStringLiteral("getversion_ii")).toVariant().toInt());
        codepage->setCurrentIndex(
            CallScriptFunction(s_sdlgVersModule, QStringLiteral("getcodepage_ii")).toVariant().toInt());
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

// The dependent enable/untick rules; they also run once after loading.
void TfmSystem::updateDependents()
{
    // The result of Flag() is used without a null check, so a key passed here has to belong to a
    // check-box row.
    auto on = [this](const char *key) { return Flag(QString::fromUtf8(key))->Checked(); };
    auto enable = [this](const char *key, bool e) {
        if (QWidget *w = m_controls.value(QString::fromUtf8(key)))
            w->setEnabled(e);
    };
    enable("УвеличениеРазмеров", on("УвеличениеРазмеров1"));
    // With "НачислятьПлатежиДТ" off, the four flags that depend on it are unticked as well as
    // disabled, so ApplyControls writes "Нет" for them even if "Да" was stored.
    const bool usual = on("НачислятьПлатежиДТ");
    for (const char *key : {"СуммаГрафыВ", "СуммаГрафы47", "Суммировать10в98", "ПисатьВсеОтдельноПод98"}) {
        enable(key, usual);
        if (!usual)
            Flag(QString::fromUtf8(key))->SetChecked(false);
    }
    // Writing payments separately under code 98 needs their summing under that code, so the second
    // flag cannot stay ticked without the first.
    if (!on("Суммировать10в98"))
        Flag(QStringLiteral("ПисатьВсеОтдельноПод98"))->SetChecked(false);
    enable("РеимпортРасчетДатаНДС", on("РеимпортРасчетДата"));
    enable("ОкруглятьОсновуСборовЗначение", on("ОкруглятьОсновуСборов2"));
    enable("G41Precision", on("G41Round"));
    // Comes after the two lines that enable or disable the spin boxes, because the labels copy the
    // state from them.
    for (QLabel *label : std::as_const(m_spinLabels))
        label->setEnabled(m_controls.value(label->objectName())->isEnabled());
    enable("ПорядокПечатиДТСРазн", on("ПолнаяПечать"));
}

// Keeps "Все" and the five types opposed: "Все" is ticked exactly when no type is. Afterwards the
// rules between the other flags are applied again.
void TfmSystem::FlagClicked(const QString &key)
{
    TBitCheckBox *box = Flag(key);
    const bool isType = s_sdlgTypes.contains(key);
    if (box->Checked() && (s_sdlgSlowOptions.contains(key) || isType))
        ShowWarningMsg(
            QStringLiteral("Внимание! Выбранная Вами опция может замедлить формирование списка деклараций."));
    // Ticking "Все" clears the five types, and unticking it ticks all of them. Either way the rule
    // below finds "Все" in the state the user has just given it.
    if (key == u"Все") {
        for (const QString &type : s_sdlgTypes)
            Flag(type)->SetChecked(!box->Checked());
    }
    if (key == u"Все" || isType) {
        // Ticking "Импорт" alone clears "Все", and unticking the last ticked type sets "Все"
        // again, so the list is never left without a choice.
        bool any = false;
        for (const QString &type : s_sdlgTypes)
            any = any || Flag(type)->Checked();
        Flag(QStringLiteral("Все"))->SetChecked(!any);
    }
    updateDependents();
}

// ---------------------------------------------------------------------------
// Writing back

void TfmSystem::ApplyControls()
{
    if (!m_loaded)
        return;
    // The work place may still have the focus and hold a single digit, so it is brought to two
    // characters before the loop reads it.
    WorkPlaceExit();
    const bool python = PythonAvailable();
    QStringList &list = ProgramSettings();
    for (const TSetRow &row : sdlgRows()) {
        if (!python && row.sec == 1 && QByteArray(row.tab) == "XML")
            continue;
        const QString key = QString::fromUtf8(row.key);
        QWidget *control = m_controls.value(key);
        switch (row.kind) {
        case K::Yes:
        case K::Plus:
        case K::AlwaysYes:
            SetListValue(list, key, sdlgYesNo(static_cast<TBitCheckBox *>(control)->Checked()));
            break;
        case K::IntFlag:
            // Writes one of two fixed numbers: 2 or 1 for "IdentificationMeansUnloadMethod", 3 or
            // 0 for "ОсноваСборовПП724". Another number that ticked the box on loading is
            // therefore replaced.
            SetListValue(list, key,
                         QString::number(static_cast<TBitCheckBox *>(control)->Checked() ? row.lo : row.hi));
            break;
        case K::ListOpt:
            // "Все" follows from the five types and is not taken from its box; it is stored as
            // false after the loop.
            if (key != u"Все")
                SetDeclListOption(key, static_cast<TBitCheckBox *>(control)->Checked());
            break;
        case K::ListInt:
            SetDeclListInt(key, static_cast<QSpinBox *>(control)->value());
            break;
        case K::Int:
            SetListValue(list, key, QString::number(static_cast<QSpinBox *>(control)->value()));
            break;
        case K::ComboIndex:
            SetListValue(list, key, QString::number(static_cast<QComboBox *>(control)->currentIndex()));
            break;
        case K::Combo:
            SetListValue(list, key, static_cast<QComboBox *>(control)->currentText());
            break;
        case K::Code:
            break; // stored when chosen
        case K::Decimal: {
            // An emptied field leaves the stored number as it was, unlike the text kinds below,
            // where the empty text replaces the old one.
            const QString text = static_cast<QLineEdit *>(control)->text().trimmed();
            if (!text.isEmpty())
                SetListValue(list, key, text);
            break;
        }
        case K::Rates:
        case K::Text:
        case K::Folder:
            sdlgSetOrAdd(list, key, static_cast<QLineEdit *>(control)->text().trimmed());
            break;
        }
    }
    SetDeclListOption(QStringLiteral("Все"), false);
    SetSelectedRowColor(m_selectedColor);
    ApplyWorkDirectory();
    SetListValue(list, QStringLiteral("ДекларантПрефикс"), QStringLiteral("2"));
    // Marks the first start as done once settings have been written.
    if (ListValue(list, QStringLiteral("ПервыйЗапуск2")) != u"Нет")
        SetListValue(list, QStringLiteral("ПервыйЗапуск2"), QStringLiteral("Нет"));
    // Has to follow the loop, which stores the list options these flags are loaded from.
    LoadListFlags();
    // Comes last because it may replace "Выгрузка_АРМ_ТИ", which the loop has just written from
    // its combo.
    if (python)
        applyXml();
}

// Stores the three XML combos: the file name in the settings, the version and code page through
// the script module. Then it adjusts the "Выгрузка_АРМ_ТИ" format to the version.
void TfmSystem::applyXml()
{
    // The combo texts go to the scripts as arguments, never into source text.
    sdlgSetOrAdd(ProgramSettings(), QStringLiteral("XML_ИмяФайла"),
                 Combo(QStringLiteral("XML_ИмяФайла"))->currentText());
    try {
        CallScriptFunction(s_sdlgVersModule, QStringLiteral("setversion_text"),
                           {Combo(QStringLiteral("XML_Версия"))->currentText()});
        CallScriptFunction(s_sdlgVersModule, QStringLiteral("setcodepage_text"),
                           {Combo(QStringLiteral("XML_Кодировка"))->currentText()});
        // The version is read back after it was set, so the rule below works with the number the
        // script gives for the chosen text.
        const int v = CallScriptFunction(s_sdlgVersModule, QStringLiteral("getversion")).toVariant().toInt();
        const int format = CfgArmTiUnloadFormat();
        // The format is 49 plus the position in the list. From version 7 on, format 50 is replaced
        // by the first item, and from version 9 on, format 51 as well. With version 8, format 51
        // stays and 50 does not.
        if ((v >= 7 && format == 50) || (v >= 9 && (format == 50 || format == 51)))
            SetListValue(ProgramSettings(), QStringLiteral("Выгрузка_АРМ_ТИ"), ArmTiUnloadFormats().value(0));
    } catch (const EZRNError &e) {
        ShowErrorMsg(e.message());
    }
}

void TfmSystem::SaveState(const QString &section)
{
    TDForm::SaveState(section);
    // The constructor reads this value when it is opened with a negative index. The limit keeps a
    // section number that was never set from being stored as a negative one.
    WriteData3Integer(section, QStringLiteral("PageControl1"), std::max(m_section, 0));
}

// Tells done() whether the window may close. It asks only when the post code or the work place is
// empty, and a refusal to fill them in lets the window close with the gaps.
bool TfmSystem::CheckRequisitesOnClose()
{
    // The module page is taken out before any question. If the user then stays, a built-in section
    // is opened, so the empty panel is not on view.
    m_dock->ShowWindow(nullptr);
    if (!m_loaded)
        return true;
    QLineEdit *post = Edit(s_sdlgPostCode);
    QLineEdit *place = Edit(s_sdlgWorkPlace);
    if (!post->text().trimmed().isEmpty() && !place->text().trimmed().isEmpty())
        return true;
    if (!AskYesNo(
            QStringLiteral("Внимание! У Вас не заполнены реквизиты, необходимые для правильного формирования "
                           "внутреннего номера декларации. Заполнить сейчас")))
        return true;
    // Section 2 holds the tab with both fields. The focus goes to the post code if it is empty,
    // otherwise to the work place.
    SelectSection(2);
    SelectTab(tabOfCaption(QStringLiteral("Номера декларации")));
    (post->text().trimmed().isEmpty() ? post : place)->setFocus();
    return false;
}

void TfmSystem::reject()
{
    // Set before the base call, so that a done() reached from it finds the flag and writes
    // nothing. The destructor checks the same flag.
    m_discard = true;
    TDForm::reject();
}

// Every ending other than a rejection checks the two required fields, then stores the section,
// applies the controls and saves, and only then closes. When the check fails the base is not
// called and the window stays open.
void TfmSystem::done(int result)
{
    if (m_discard) {
        TDForm::done(result);
        return;
    }
    if (!CheckRequisitesOnClose())
        return;
    WriteData3Integer(GetSectionName(), QStringLiteral("PageControl1"), std::max(m_section, 0));
    ApplyControls();
    SaveProgramSettings();
    TDForm::done(result);
}

// ---------------------------------------------------------------------------
// Fields

void TfmSystem::WorkPlaceExit()
{
    QLineEdit *edit = Edit(s_sdlgWorkPlace);
    const QString text = edit->text().trimmed();
    if (text.size() == 1)
        edit->setText(u'0' + text);
    else if (text.size() > 2)
        edit->setText(text.left(2));
}

// Fills in the name of the post for a full code, as valid today. Shorter codes are ignored, so
// typing brings no warnings. When the code is not found the old name stays in its field.
void TfmSystem::PostCodeChange()
{
    const QString code = Edit(s_sdlgPostCode)->text().trimmed();
    if (code.size() != 8)
        return;
    try {
        const QString name = GetCustomsOfficeName(code, QString(), QDate::currentDate());
        if (name.isEmpty())
            ShowWarningMsg(QStringLiteral("Внимание! Код таможенного поста не найден в справочнике!"));
        else
            Edit(s_sdlgPostName)->setText(name);
    } catch (const EZRNError &e) {
        ShowWarningMsg(e.message());
    }
}

void TfmSystem::SelectCustomsPost()
{
    QString code, name;
    try {
        // A cancelled choice leaves both fields as they are.
        if (!SelectKtam(QStringLiteral("Выберите пост таможенного оформления"),
                        Edit(s_sdlgPostCode)->text().trimmed(), QDate::currentDate(), &code, &name))
            return;
    } catch (const EZRNError &e) {
        ShowWarningMsg(e.message());
        return;
    }
    {
        // Setting the code would signal textChanged and look the post up again, although its name
        // is already known from the choice.
        QSignalBlocker block(Edit(s_sdlgPostCode));
        Edit(s_sdlgPostCode)->setText(code);
    }
    Edit(s_sdlgPostName)->setText(name);
}

// Lets the user choose the document codes for one field, starting from the codes in effect.
// Cancelling or an error changes nothing.
void TfmSystem::SelectG44Codes(const QString &key)
{
    const QString prefix = key == u"G44_3DTS" ? QStringLiteral("03") : QStringLiteral("04");
    QString codes = sdlgG44Codes(key);
    try {
        if (!AskG44SignInfo(codes, prefix))
            return;
    } catch (const EZRNError &e) {
        ShowWarningMsg(e.message());
        return;
    }
    // Stored at once, because ApplyControls writes nothing for this kind. The field is then filled
    // through the accessor, so an empty choice shows the default codes again.
    SetListValue(ProgramSettings(), key, codes);
    Edit(key)->setText(sdlgG44Codes(key));
}

// Rewrites the number in the system's format without group separators: with a decimal comma,
// "100,50" becomes "100,5". A text that is no number is left as typed.
void TfmSystem::RatesExit()
{
    QLineEdit *edit = Edit(s_sdlgRates);
    const QLocale locale = QLocale::system();
    bool ok = false;
    const double v = locale.toDouble(edit->text().trimmed(), &ok);
    if (ok)
        edit->setText(locale.toString(v, 'g', 15).remove(locale.groupSeparator()));
}

// Handles the events of the edits made in buildControls. Returning true ends the event there,
// while the others go on to the base class and then to the edit.
bool TfmSystem::eventFilter(QObject *watched, QEvent *event)
{
    auto *edit = qobject_cast<QLineEdit *>(watched);
    if (!edit)
        return TDForm::eventFilter(watched, event);
    const QString key = edit->objectName();
    const bool postField = key == s_sdlgPostCode || key == s_sdlgPostName;
    switch (event->type()) {
    case QEvent::FocusOut:
        // Loss of focus falls through to the base after the field is tidied, because the edit
        // needs the event as well, for instance to hide its cursor.
        if (key == s_sdlgWorkPlace)
            WorkPlaceExit();
        else if (key == s_sdlgPostCode)
            PostCodeChange();
        else if (key == s_sdlgRates)
            RatesExit();
        break;
    case QEvent::MouseButtonDblClick:
        if (postField) {
            SelectCustomsPost();
            return true;
        }
        if (key.startsWith(u"G44_")) {
            SelectG44Codes(key);
            return true;
        }
        break;
    case QEvent::KeyPress: {
        auto *ke = static_cast<QKeyEvent *>(event);
        const bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
        // Enter finishes the field here and goes no further, so it cannot reach the dialog and act
        // on a button.
        if (enter && key == s_sdlgWorkPlace) {
            WorkPlaceExit();
            return true;
        }
        if (enter && key == s_sdlgPostCode) {
            PostCodeChange();
            return true;
        }
        // Allows digits, Backspace and one decimal separator. Keys without text, such as the
        // arrows, do not enter this branch.
        if (key == s_sdlgRates && !ke->text().isEmpty()) {
            const QChar c = ke->text().at(0);
            const QString sep = QLocale::system().decimalPoint();
            if (ke->key() == Qt::Key_Backspace || c.isDigit())
                break;
            if (ke->text() == sep && !edit->text().contains(sep))
                break;
            return true; // refused
        }
        break;
    }
    default:
        break;
    }
    return TDForm::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Buttons

void TfmSystem::loadListTab()
{
    for (int r = 0; r < int(sdlgRows().size()); ++r) {
        const TSetKind kind = sdlgRows()[r].kind;
        if (kind == K::ListOpt || kind == K::ListInt)
            loadRow(r);
    }
}

void TfmSystem::RestoreListSettings()
{
    if (!AskYesNo(QStringLiteral("Вы действительно желаете восстановить настройки")))
        return;
    // The stored options are emptied first, and the rows then show what the list functions give
    // for options that are not set. The flags of the list are loaded again after that.
    DeclListOptions().clear();
    loadListTab();
    LoadListFlags();
    // Kept in the member too, since ApplyControls writes m_selectedColor and would otherwise bring
    // the old colour back.
    m_selectedColor = sdlgHighlight();
    SetSelectedRowColor(m_selectedColor);
}

// Removes the stored answers and loads the controls again, so that the rules in loadRow supply the
// defaults. Text, folder, decimal and named combo fields are not reloaded and keep what they show.
void TfmSystem::RestoreDefaults()
{
    if (!AskYesNo(QStringLiteral("Вы уверены, что хотите восстановить настройки по умолчанию")))
        return;
    QStringList &list = ProgramSettings();
    // Goes from the end to the start, so that removing a line does not shift the ones still to be
    // visited.
    for (int i = int(list.size()) - 1; i >= 0; --i) {
        const QString name = NameOfItem(list[i]);
        if (name.startsWith(u"Интернет"))
            continue;
        const QString value = ValueOfItem(list[i]);
        // Yes and no answers are recognised by their value, so settings without a row in the table
        // are removed as well. The three code lists have other values and are named, and once
        // removed they fall back to the codes by prefix.
        if (value == u"Да" || value == u"Нет" || name == u"G44_3DTS" || name == u"G44_4DTS" ||
            name == u"G44_8DTS")
            list.removeAt(i);
    }
    const bool python = PythonAvailable();
    for (int r = 0; r < int(sdlgRows().size()); ++r) {
        const TSetRow &row = sdlgRows()[r];
        if (!python && row.sec == 1 && QByteArray(row.tab) == "XML")
            continue;
        if (sdlgIsFlag(row.kind) || row.kind == K::Int || row.kind == K::ComboIndex || row.kind == K::Code ||
            row.kind == K::ListInt)
            loadRow(r);
    }
    // The reloaded flags may break the rules between them, for example a dependent flag ticked
    // while its master is not.
    updateDependents();
    ShowInfoMsg(QStringLiteral("Настройки восстановлены"));
}

void TfmSystem::ExportSettings()
{
    TFileDialogRequest request;
    request.kind = TFileDialogKind::Save;
    request.filter = QStringLiteral("Файлы реестра (*.reg)|*.reg");
    request.defaultExtension = QStringLiteral("reg");
    request.initialFolder = QCoreApplication::applicationDirPath();
    request.parent = this;
    if (!RunFileDialog(request) || request.selected.isEmpty())
        return;
    QString file = request.selected.first();
    // Case does not matter: "a.REG" stays as it is, while "a" becomes "a.reg" and "a.v2" becomes
    // "a.v2.reg".
    if (QFileInfo(file).suffix().compare(u"reg", Qt::CaseInsensitive) != 0)
        file += QStringLiteral(".reg");
    if (ExportProgramSettings(file))
        ShowInfoMsg(QStringLiteral("Файл \"%1\" успешно выгружен").arg(file));
}
