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

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QTemporaryDir>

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
            if (transport.isEmpty() || !tolvek::IsPlainFolderName(folderName)) {
                // A folder not set is told as not set, not as a name that is wrong.
                result.refused << what
                        + (transport.isEmpty()   ? QStringLiteral(": не задана папка транспорта (TransportFolder)")
                               : uploadDir.isEmpty() ? QStringLiteral(": не задана папка выгрузки ЛПУ (UPLOAD_DIR)")
                                                     : QStringLiteral(": недопустимая папка выгрузки \"%1\"").arg(uploadDir));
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
            DetectForWindow(window, true, found, proceed);
            st.UploadMode = found;
            st.UploadProceed = proceed;
            st.XmlRepKind = found ? 2 : 0;
            if (!found || !proceed || st.SenderList.isEmpty() || st.SenderList.first().Recipients.isEmpty()) {
                result.missing << what;
                continue;
            }
            if (dm && !dm->CS_baseName.trimmed().isEmpty() && !dm->CS_base.isOpen())
                dm->ConnectIdentBase();
            ++result.runs;
            st.FormingStops.clear();
            runForming();

            const QString regFile = st.SenderList.first().Recipients.first().Packages.first().RegFile;
            const QString package = QDir(work.path()).filePath(st.OplatFolder + u'_' + monthYear + u'/'
                                                                + tolvek::OutOfTerritoryFolderName + u'/' + regFile
                                                                + QStringLiteral(".zip"));
            const QString copy = QDir(target).filePath(regFile + QStringLiteral(".zip"));
            if (!QFileInfo(package).isFile()) {
                // The run's act goes with the work folder: the summary keeps why it stopped.
                result.missing << what + QStringLiteral(": ") + regFile + QStringLiteral(".zip")
                        + (st.FormingStops.isEmpty() ? QString() : QStringLiteral(" (") + st.FormingStops.join(u' ') + u')');
            } else if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink()) {
                result.kept << copy;
            } else if (QDir().mkpath(target) && QFile::copy(package, copy)) {
                result.delivered << copy;
            } else {
                result.missing << what + QStringLiteral(": не удалось записать ") + copy;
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
    list(QStringLiteral("Пропущены:"), result.refused);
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
