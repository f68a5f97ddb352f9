#include "BatchUpload.h"

#include "XmlPackageDetection.h"

#include "tolvek/core/ProgressSink.h"
#include "tolvek/core/ReportFolders.h"
#include "tolvek/core/ReportPeriod.h"
#include "tolvek/core/RunState.h"
#include "tolvek/core/TDM.h"
#include "tolvek/core/TfmTolvek.h"

#include "platform/dialogs/Failure.h"
#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"

#include "platform/os/FolderHandle.h"
#include "platform/os/SafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace zared::intake {

namespace {

const QString kActsWarning = QStringLiteral(
    "Необходимо подключение к базе актов!Проверьте настройки подключения и перезапустите программу");

// The hospital's folder of UPLOAD_DIR: a value may already end in the separator that joins it to
// its files ("OKB2\"), which is no part of the folder's name.
QString UploadFolderName(const QString& uploadDir)
{
    QString name = uploadDir;
    if (name.endsWith(u'\\') || name.endsWith(u'/'))
        name.chop(1);
    return name;
}

QString kindName(int oplat)
{
    return oplat == 1 ? QStringLiteral("ОМС") : oplat == 6 ? QStringLiteral("ВМП") : QStringLiteral("Реабилитация");
}

// Why the transport root as the setting names it cannot take packages; empty when it can: an
// absolute path of this computer to a folder that is there. A path of the Windows form or one
// relative to wherever the program started would put the packages in a folder of that name
// here, and a root that is not there (a share not mounted) is never made: nothing goes out
// through it.
QString TransportRefusal(const QString& transport)
{
    if (transport.isEmpty())
        return QStringLiteral("не задана папка транспорта (TransportFolder)");
    // "D:\Transport\", "D:/Transport", "\\server\share": a drive letter or a backslash.
    const bool windowsForm = transport.contains(u'\\')
        || (transport.size() >= 2 && transport.at(1) == u':' && transport.at(0).isLetter());
    if (windowsForm)
        return QStringLiteral("папка транспорта \"%1\" (TransportFolder) задана путем Windows: укажите путь этого "
                              "компьютера, например /mnt/transport")
            .arg(transport);
    if (!QDir::isAbsolutePath(transport))
        return QStringLiteral("папка транспорта \"%1\" (TransportFolder) задана не полным путем: укажите путь от корня, "
                              "например /mnt/transport")
            .arg(transport);
    if (!QFileInfo(transport).isDir())
        return QStringLiteral("папка транспорта \"%1\" не найдена (сетевой диск не подключен?): пакеты не выгружены")
            .arg(transport);
    return {};
}

// A package handed into the hospital's folder of the transport.
struct Delivery {
    enum Kind { Delivered, Kept, Failed } kind = Failed;
    QString why; // Failed: why not
};

// Copies the package at `package` into the folder `folderName` of the transport root `root` as
// `fileName`, whole: the root reached once (links on the way to it followed), the hospital's
// folder one of it and no link, the package written there under a working name and renamed to
// its name, which it never takes from a file already there (that one is kept).
Delivery Deliver(const QString& root, const QString& folderName, const QString& package, const QString& fileName)
{
    const auto failed = [](const QString& why) { return Delivery{Delivery::Failed, why}; };
    const os::FolderHandle transport = os::FolderHandle::open(root);
    if (!transport.isOpen())
        return failed(transport.error());
    const os::FolderHandle hospital = transport.folder(folderName);
    if (!hospital.isOpen()) {
        const QString folder = os::shownPath(transport.filePath(folderName));
        switch (transport.entry(folderName).kind) {
        case os::EntryKind::None:
            return failed(QStringLiteral("папка выгрузки ЛПУ \"%1\" не найдена: создайте ее или подключите сетевой диск")
                              .arg(folder));
        case os::EntryKind::Link:
            return failed(QStringLiteral("папка выгрузки ЛПУ \"%1\" - ссылка, а по ссылкам пакеты не выгружаются: "
                                         "укажите в справочнике ЛПУ саму папку")
                              .arg(folder));
        case os::EntryKind::File:
        case os::EntryKind::Other:
            return failed(QStringLiteral("на месте папки выгрузки ЛПУ \"%1\" лежит не папка").arg(folder));
        case os::EntryKind::Folder:
            break;
        }
        return failed(hospital.error());
    }
    if (hospital.entry(fileName).exists())
        return {Delivery::Kept, {}};
    const int in = os::openRegularFile(package, O_RDONLY);
    if (in < 0)
        return failed(QStringLiteral("не удалось прочитать пакет %1: %2").arg(package, dialogs::systemReason(errno)));
    const QString working = fileName + QStringLiteral(".upload");
    const bool copied = hospital.copyFrom(in, working, false, "upload.copy");
    const int error = errno;
    ::close(in);
    if (!copied)
        return failed(QStringLiteral("не удалось записать пакет в папку %1: %2")
                          .arg(os::shownPath(hospital.path()), dialogs::systemReason(error)));
    if (hospital.renameNoReplace(working, hospital, fileName))
        return {Delivery::Delivered, {}};
    const int refused = errno;
    hospital.remove(working);
    if (hospital.entry(fileName).exists())
        return {Delivery::Kept, {}};
    return failed(QStringLiteral("не удалось записать пакет %1: %2")
                      .arg(os::shownPath(hospital.filePath(fileName)), os::systemReason(refused)));
}

// The messages a step shows the user on their way to the dialogs in force, kept for the summary:
// why a hospital's package was not formed.
class HeardMessages : public dialogs::Dialogs {
public:
    HeardMessages() : next_(dialogs::dialogs()), scope_(*this) {}
    void message(dialogs::DialogKind kind, const QString& caption, const QString& text) override
    {
        if (kind != dialogs::DialogKind::Information)
            heard << QString(text).replace(u'\r', u' ').replace(u'\n', u' ');
        next_.message(kind, caption, text);
    }
    dialogs::Answer question(const QString& caption, const QString& text, dialogs::Buttons buttons,
                             dialogs::Answer defaultAnswer, dialogs::QuestionIcon icon) override
    {
        return next_.question(caption, text, buttons, defaultAnswer, icon);
    }
    std::optional<QString> inputText(const QString& caption, const QString& prompt, const QString& initial) override
    {
        return next_.inputText(caption, prompt, initial);
    }
    QString openFile(const QString& caption, const QString& folder, const QString& filter) override
    {
        return next_.openFile(caption, folder, filter);
    }
    QString chooseFolder(const QString& caption, const QString& folder) override
    {
        return next_.chooseFolder(caption, folder);
    }
    QString saveFile(const QString& caption, const QString& proposed, const QString& filter) override
    {
        return next_.saveFile(caption, proposed, filter);
    }
    QStringList heard;

private:
    dialogs::Dialogs& next_;
    dialogs::ScopedDialogs scope_;
};

// The batch walks the payment kinds, the mode and work folders of the window; however it ends,
// the window comes back to what the user chose, so that the next "Принять" takes the report the
// user sees.
class WindowChoice {
public:
    explicit WindowChoice(tolvek::TfmTolvek& window)
        : w_(window)
        , vidOp_(window.cbVidOp->currentIndex())
        , stac_(window.rgStac->itemIndex())
        , mode_(window.rgps->itemIndex())
        , folder_(window.CurrentFolder())
    {
    }
    ~WindowChoice()
    {
        {
            const QSignalBlocker block(w_.cbVidOp);
            w_.cbVidOp->setCurrentIndex(vidOp_);
        }
        w_.cbVidOpChange();
        if (stac_ >= 0)
            w_.rgStac->setItemIndex(stac_);
        if (mode_ >= 0)
            w_.rgps->setItemIndex(mode_);
        w_.rgpsClick();
        w_.SetFolder(folder_);
    }
    WindowChoice(const WindowChoice&) = delete;
    WindowChoice& operator=(const WindowChoice&) = delete;

private:
    tolvek::TfmTolvek& w_;
    int vidOp_;
    int stac_;
    int mode_;
    QString folder_;
};

// The window leaves a work folder before the folder goes.
class LeaveWorkFolder {
public:
    explicit LeaveWorkFolder(tolvek::TfmTolvek& window) : w_(window) {}
    ~LeaveWorkFolder() { w_.SetFolder(QString()); }
    LeaveWorkFolder(const LeaveWorkFolder&) = delete;
    LeaveWorkFolder& operator=(const LeaveWorkFolder&) = delete;

private:
    tolvek::TfmTolvek& w_;
};

} // namespace

BatchUploadResult UploadMarkedHospitals(tolvek::TfmTolvek& window, const std::function<void()>& runForming,
                                        tolvek::ProgressSink* progress)
{
    BatchUploadResult result;
    const QStringList ids = window.MarkedLpu.ids();
    if (ids.isEmpty()) {
        dialogs::dialogs().information(QStringLiteral("Информация"), QStringLiteral("Не выбраны ЛПУ для выгрузки.")
                                                                         + u'\r'
                                                                         + QStringLiteral("Для выбора нужных ЛПУ используйте DblClick"));
        return result;
    }
    tolvek::TDM* dm = tolvek::DM();
    if (dm && dm->AdoEnabled) {
        try {
            dm->ConnectActs();
        } catch (const std::exception& e) {
            dm->con1.close();
            dialogs::dialogs().warning(QStringLiteral("Ошибка подключения"), kActsWarning + u'\n' + dialogs::describeFailure(e));
            return result;
        }
    }

    const WindowChoice choice(window);
    tolvek::TolvekRunState& st = tolvek::RunState();
    const QString transport = window.options().TransportFolder.trimmed();
    const QString transportRefusal = TransportRefusal(transport);
    const QString monthYear = tolvek::MonthName(window.Month()) + QString::number(window.Year());
    if (progress)
        progress->AllowCancel(true);
    for (const QString& id : ids) {
        if (progress && progress->CancelRequested()) {
            result.notReached = ids.mid(ids.indexOf(id));
            break;
        }
        for (const int oplat : {1, 6, 7}) {
            st.CurOplat = oplat;
            {
                const QSignalBlocker block(window.cbVidOp);
                window.cbVidOp->setCurrentIndex(oplat - 1);
                window.cbVidOpChange();
            }
            st.CurLpuId = id.toInt();
            db::Query q(window.ibdb, QStringLiteral(
                "select l.upload_dir, r.tip_stac, CAST(count(distinct s.id_ill) AS INTEGER) cnt from stacion s\n"
                "join mtl m on m.id_ill=s.id_ill\n"
                "join reports r on r.repn=s.repn\n"
                "join lpu l on l.id=r.lpu\n"
                "where r.see1=1 and r.see2=1 and m.oplat=r.oplat and r.inogor='1' and r.oplat=:oplat and "
                "r.date_beg=:dbeg and r.lpu=:lpu\n"
                "group by l.upload_dir, r.tip_stac"));
            q.setParam("oplat", oplat);
            q.setParam("dbeg", QDate(window.Year(), window.Month(), 1));
            q.setParam("lpu", st.CurLpuId);
            q.open();
            if (q.isEmpty())
                continue;
            const QString uploadDir = q.fieldByName("UPLOAD_DIR").asString().trimmed();
            q.close();
            const QString what = QStringLiteral("ЛПУ %1, %2").arg(id, kindName(oplat));
            // The package goes only into the hospital's own folder under the transport root.
            const QString folderName = UploadFolderName(uploadDir);
            if (!transportRefusal.isEmpty() || !tolvek::IsPlainFolderName(folderName)) {
                // A folder not set is told as not set, not as a name that is wrong.
                result.refused << what + QStringLiteral(": ")
                        + (!transportRefusal.isEmpty() ? transportRefusal
                               : uploadDir.isEmpty()   ? QStringLiteral("не задана папка выгрузки ЛПУ (UPLOAD_DIR)")
                                                       : QStringLiteral("недопустимая папка выгрузки \"%1\"").arg(uploadDir));
                continue;
            }
            const QString target = QDir(transport).filePath(folderName);

            window.rgps->setItemIndex(1);
            st.OplatFolder = kindName(oplat);
            st.OplatTag = st.OplatFolder;
            st.WarnList.clear();
            // A private work folder per run, removed with everything in it afterwards.
            QTemporaryDir work(QDir(QDir::tempPath()).filePath(QStringLiteral("zared-upload-XXXXXX")));
            if (!work.isValid()) {
                result.missing << what + QStringLiteral(": не удалось создать рабочую папку");
                continue;
            }
            window.SetFolder(work.path());
            const LeaveWorkFolder leave(window);
            window.SetReportPeriod();

            bool found = false;
            bool proceed = true;
            QStringList detectionSaid;
            {
                const HeardMessages heard;
                DetectForWindow(window, true, found, proceed);
                detectionSaid = heard.heard;
            }
            st.UploadMode = found;
            st.UploadProceed = proceed;
            st.XmlRepKind = found ? 2 : 0;
            if (!found || !proceed || st.SenderList.isEmpty() || st.SenderList.first().Recipients.isEmpty()) {
                // Said why: what the detection told, else that no package was found to form.
                result.missing << what + QStringLiteral(": ")
                        + (detectionSaid.isEmpty() ? QStringLiteral("не найдены данные для формирования пакета")
                                                   : detectionSaid.join(u' '));
                continue;
            }
            if (dm && !dm->CS_baseName.trimmed().isEmpty() && !dm->CS_base.isOpen()) {
                QString why;
                if (!dm->ConnectIdentBase(&why))
                    result.unidentified = why;
            }
            ++result.runs;
            st.FormingStops.clear();
            // The packages formed hold their reports' mark until they are delivered.
            st.HeldUploadMarks.clear();
            st.HoldUploadMarks = true;
            QStringList runSaid;
            {
                const auto release = qScopeGuard([&st] { st.HoldUploadMarks = false; });
                const HeardMessages heard;
                runForming();
                runSaid = heard.heard;
            }

            const QString regFile = st.SenderList.first().Recipients.first().Packages.first().RegFile;
            const QString fileName = regFile + QStringLiteral(".zip");
            const QString package = QDir(work.path()).filePath(st.OplatFolder + u'_' + monthYear + u'/'
                                                                + tolvek::OutOfTerritoryFolderName + u'/' + fileName);
            const QString copy = QDir(target).filePath(fileName);
            if (!os::isRegularFile(package)) {
                // The run's act goes with the work folder: the summary keeps why it stopped.
                const QStringList why = !st.FormingStops.isEmpty() ? st.FormingStops : runSaid;
                result.missing << what + QStringLiteral(": ") + fileName + QStringLiteral(" не сформирован")
                        + (why.isEmpty() ? QString() : QStringLiteral(" (") + why.join(u' ') + u')');
                continue;
            }
            const Delivery d = Deliver(transport, folderName, package, fileName);
            if (d.kind == Delivery::Failed) {
                // Not marked uploaded: the hospital's row does not show it as gone out.
                result.notDelivered << what + QStringLiteral(": ") + fileName + QStringLiteral(" - ") + d.why;
                continue;
            }
            (d.kind == Delivery::Delivered ? result.delivered : result.kept) << copy;
            // The package stands there whole: its reports are uploaded.
            for (const tolvek::HeldUploadMark& mark : std::as_const(st.HeldUploadMarks)) {
                if (mark.package != fileName)
                    continue;
                QVariantMap params;
                QStringList names;
                for (qsizetype i = 0; i < mark.repns.size(); ++i) {
                    names << QStringLiteral(":r%1").arg(i);
                    params.insert(QStringLiteral("r%1").arg(i), mark.repns.at(i));
                }
                if (!names.isEmpty())
                    window.ibdb.execute(QStringLiteral("update reports set uploaded = 1 where repn in (")
                                            + names.join(QStringLiteral(", ")) + u')',
                                        params);
            }
        }
    }
    if (progress)
        progress->AllowCancel(false);
    if (dm && dm->con1.isOpen())
        dm->con1.close();

    QString text = QStringLiteral("Выгрузка завершена.");
    auto list = [&text](const QString& head, const QStringList& items) {
        if (!items.isEmpty())
            text += u'\n' + head + u'\n' + items.join(u'\n');
    };
    list(QStringLiteral("Выгружены пакеты:"), result.delivered);
    list(QStringLiteral("Уже были в папке выгрузки (оставлены):"), result.kept);
    list(QStringLiteral("Не сформированы:"), result.missing);
    list(QStringLiteral("Сформированы, но не выгружены:"), result.notDelivered);
    list(QStringLiteral("Пропущены:"), result.refused);
    if (!result.unidentified.isEmpty())
        text += QStringLiteral("\nСтраховая идентификация иногородних пациентов не выполнялась: не удалось подключиться к базе "
                               "идентификации: ") + result.unidentified;
    if (!result.notReached.isEmpty())
        text += QStringLiteral("\nВыгрузка прервана пользователем. Не обработаны ЛПУ: ") + result.notReached.join(QStringLiteral(", "));
    if (result.runs == 0 && result.refused.isEmpty())
        text += QStringLiteral("\nНет принятых отчетов по иногородним за выбранный месяц.");
    // The icon tells at a glance whether any package went out.
    if (result.delivered.isEmpty())
        dialogs::dialogs().warning(QStringLiteral("Предупреждение"), text);
    else
        dialogs::dialogs().information(QStringLiteral("Информация"), text);
    return result;
}

} // namespace zared::intake
