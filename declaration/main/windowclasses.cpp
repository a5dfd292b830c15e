// SPDX-License-Identifier: GPL-3.0-or-later
#include "declaration/main/windowclasses.h"

#include <QtCore/QDebug>

#include "framework/dialogs/zrn_dialogs.h"

#include <QtCore/QHash>

namespace {

// Creates document windows by class name through factories that other code registers at run time.
// CreateDocumentWindow looks the name up here and runs the factory; without one it tells the user
// that the window is not available, using the caption from a fixed table, and returns null. The
// registry and the caption table are independent: a class may be in one and not in the other. The
// registry is a local static, built at first use, so registrations made during static
// initialisation find it ready. It has no lock, so calls must come from one thread at a time.
QHash<QString, TWindowFactory> &windowFactories()
{
    static QHash<QString, TWindowFactory> s_factories;
    return s_factories;
}

} // namespace

// The last registration wins: a second factory for the same name replaces the first. An empty
// factory removes the entry, so a stored factory can be called without a further check.
void RegisterWindowClass(const QString &className, TWindowFactory factory)
{
    if (factory)
        windowFactories().insert(className, std::move(factory));
    else
        windowFactories().remove(className);
}

// Removing a name that is not registered does nothing.
void UnregisterWindowClass(const QString &className)
{
    windowFactories().remove(className);
}

// Tells whether a factory exists now; being listed in DocumentWindowClasses does not make a class
// registered.
bool IsWindowClassRegistered(const QString &className)
{
    return windowFactories().contains(className);
}

// The known document window classes with their captions. An empty caption is a valid entry: the
// message then speaks of "Это окно" in place of a title. Different classes may share one caption,
// as TfmCMR and TfmCMR2 do, so a caption cannot serve as a key.
const QList<TWindowClassInfo> &DocumentWindowClasses()
{
    // Built once, at the first call, and kept to the end of the program, so the returned reference
    // stays valid.
    static const QList<TWindowClassInfo> s_classes = {
        {QStringLiteral("TfmListGtd"), QString()},
        {QStringLiteral("TfmGTD"), QStringLiteral("ГТД - основной лист")},
        {QStringLiteral("TfmEk92"), QStringLiteral("Погрузка судовых припасов")},
        {QStringLiteral("TfmGtd_Dob"), QStringLiteral("ГТД - добавочные листы")},
        {QStringLiteral("TfmDts1"), QStringLiteral("ДТС-1 Основной лист")},
        {QStringLiteral("TfmDts2"), QStringLiteral("Декларация таможенной стоимости (форма ДТС-2)")},
        {QStringLiteral("TfmDts1_dob"), QStringLiteral("ДТС-1 - добавочные листы")},
        {QStringLiteral("TfmDts3_dob"), QStringLiteral("ДТС-1 - добавочные листы")},
        {QStringLiteral("TfmDts2_dob4"), QStringLiteral("ДТС-2 - добавочные листы - метод 4, 6")},
        {QStringLiteral("TfmDts2_dob5"), QStringLiteral("ДТС-2 - добавочные листы - метод 5, 6")},
        {QStringLiteral("TfmDts2_dob6"), QStringLiteral("ДТС-2 - добавочные листы (метод 6)")},
        {QStringLiteral("TfmDts4_dob2"), QString()},
        {QStringLiteral("TfmDts4_dob5"), QString()},
        {QStringLiteral("TfmDts2_dob2"), QStringLiteral("ДТС-2 - добавочные листы - методы 2, 3, 6")},
        {QStringLiteral("TfmListDts"), QStringLiteral("ДTC - список товаров")},
        {QStringLiteral("TfmListGoods"), QStringLiteral("ГТД - список товаров")},
        {QStringLiteral("TfmListD47"), QString()},
        {QStringLiteral("TfmOSAGO"), QString()},
        {QStringLiteral("TfmLstOsago"), QStringLiteral("Список полисов ОСАГО")},
        {QStringLiteral("TfmMagaz"), QStringLiteral("Журналы по доставке")},
        {QStringLiteral("TfmDTSOutside"), QStringLiteral("Оборотная сторона ДТС")},
        {QStringLiteral("TfmOpis"), QStringLiteral("Опись документов по ГТД")},
        {QStringLiteral("TfmCardTs"), QStringLiteral("Карточка учета транспотного средства")},
        {QStringLiteral("TfmPasport"), QStringLiteral("Паспорт сделки")},
        {QStringLiteral("TfmInvoice"), QStringLiteral("Инвойс")},
        {QStringLiteral("TfmInvoiceList"), QStringLiteral("Список инвойсов")},
        {QStringLiteral("TfmSpecif"), QStringLiteral("Спецификация")},
        {QStringLiteral("TfmAtd_avto"), QStringLiteral("Акт таможенного досмотра")},
        {QStringLiteral("TfmCMRList"), QStringLiteral("Список CMR по декларации")},
        {QStringLiteral("TfmCMR"), QStringLiteral("CMR - Международная товарно-транспортная накладная")},
        {QStringLiteral("TfmCMR2"), QStringLiteral("CMR - Международная товарно-транспортная накладная")},
        {QStringLiteral("TfmRWNakl"), QStringLiteral("Железнодорожная накладная")},
        {QStringLiteral("TfmSMGS"), QStringLiteral("Ж/д накладная малой скорости")},
        {QStringLiteral("TfmSMGSadd"), QStringLiteral("Оборотная сторона ж/д накладной малой скорости")},
        {QStringLiteral("TfmUpZayv"), QStringLiteral("Заявление об упаковке")},
        {QStringLiteral("TfmRaznar"), QStringLiteral("Разнарядка на выдачу груза")},
        {QStringLiteral("TfmAktZagr"), QStringLiteral("Акт загрузки")},
        {QStringLiteral("TfmTovSopr"), QStringLiteral("Товаротранспортная накладная")},
        {QStringLiteral("TfmZayv"), QStringLiteral("Заявление на закрытие ГТД")},
        {QStringLiteral("TfmpreGTD"), QStringLiteral("Заявление на условный выпуск")},
        {QStringLiteral("TfrAutoDecl"), QStringLiteral("Въездная декларация")},
        {QStringLiteral("TfmTTN"), QStringLiteral("Товарно-транспортная накладная")},
        {QStringLiteral("TfmScheta"), QStringLiteral("Счета-фактуры")},
        {QStringLiteral("TfmRaznarList"), QStringLiteral("Список разнарядок на выдачу груза")},
        {QStringLiteral("TfmTTN2"), QStringLiteral("Товарно-транспортная накладная  ПП №272 от 15.04.11")},
        {QStringLiteral("TfmUFees"), QString()},
        {QStringLiteral("TfmDeposit"), QStringLiteral("Расчет депозита")},
        {QStringLiteral("TfmAlkSprSheet"), QStringLiteral("Справка на алкогольные напитки")},
        {QStringLiteral("TfmAlkSprTable"), QString()},
        {QStringLiteral("TfmKdt"), QStringLiteral("КДТ1 - основной лист")},
        {QStringLiteral("TfmKdt_dob"), QStringLiteral("КДТ2 - добавочные листы")},
        {QStringLiteral("TfmListKdtGoods"), QStringLiteral("КДТ - список товаров")},
        {QStringLiteral("TfmPril6"), QStringLiteral("Журнал учета поступления товаров по ДКД (PRIL6.DBF)")},
        {QStringLiteral("TfmTir6"), QStringLiteral("Журнал учета поступления товаров по МДП (TIR6.DBF)")},
        {QStringLiteral("TfmTir_ek"), QStringLiteral("Журнал регистрации МДП - экспорт (TIR_EK.DBF)")},
        {QStringLiteral("TfmTir_im"), QStringLiteral("Журнал регистрации МДП - импорт (TIR_IM.DBF)")},
        {QStringLiteral("TfmTir_tr"), QStringLiteral("Журнал регистрации транзита (МДП) (TIR_TR.DBF)")},
        {QStringLiteral("TfmTir_pr"), QStringLiteral("Журнал регистрации МДП - прочие виды (TIR_PR.DBF)")},
        {QStringLiteral("TfmGTD_OUT"), QStringLiteral("Журнал учета вывоза по ГТД (GTD_OUT.DBF)")},
    };
    return s_classes;
}

// Compares names exactly, including case, and takes the first match. An unknown class and a class
// listed without a caption both give an empty text, so callers cannot tell them apart by the
// result.
QString WindowClassCaption(const QString &className)
{
    for (const TWindowClassInfo &info : DocumentWindowClasses())
        if (info.className == className)
            return info.caption;
    return {};
}

// The parameter goes to the factory unchanged and its result is returned as it is. Callers must be
// ready for null, which is the answer for each class without a factory, after the message was
// shown.
ComPtr<IZRNWindow> CreateDocumentWindow(const QString &className, int parameter)
{
    const auto found = windowFactories().constFind(className);
    if (found != windowFactories().constEnd())
        return found.value()(parameter);
    ShowNotBuiltYet(WindowNotBuiltText(className));
    // The class name goes to the log only; the user's message never carries it, so this line is
    // what tells a maintainer which class was asked for.
    qInfo().noquote() << "window class not in this build:" << className;
    return nullptr;
}

// Gives the subject of the sentence that ShowNotBuiltYet completes. For "TfmKdt" the user reads:
// Окно "КДТ1 - основной лист" пока не входит в программу. For "TfmListGtd", which has no caption,
// it reads: Это окно пока не входит в программу.
QString WindowNotBuiltText(const QString &className)
{
    // the broker reads what the window is, never its class
    const QString caption = WindowClassCaption(className);
    return caption.isEmpty() ? QStringLiteral("Это окно") : QStringLiteral("Окно \"%1\"").arg(caption);
}

// The result is false in every case, so a command that reports success as bool can return this
// call directly. The text passed must be able to stand as the subject at the start of the
// sentence.
bool ShowNotBuiltYet(const QString &what)
{
    ShowInfoMsg(QStringLiteral("%1 пока не входит в программу.").arg(what));
    return false;
}
