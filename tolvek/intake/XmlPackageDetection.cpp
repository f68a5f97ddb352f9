#include "XmlPackageDetection.h"

#include "LoadXmlRegisters.h"
#include "PackageFolders.h"
#include "StoredPackages.h"

#include "tolvek/runs/ActJournal.h"
#include "tolvek/core/Currency.h"
#include "tolvek/core/FolderRoutines.h"
#include "tolvek/core/IntakeDispatch.h"
#include "tolvek/core/ReportFolders.h"
#include "tolvek/core/TF_XML_load.h"
#include "tolvek/core/TfmTolvek.h"

#include "platform/os/FolderHandle.h"
#include "platform/os/HeldFile.h"
#include "platform/os/MadeFiles.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/os/HostFacts.h"
#include "platform/os/KillPoint.h"
#include "platform/xlsx/CellRef.h"
#include "platform/xlsx/ZipPackage.h"
#include "platform/dialogs/Failure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSignalBlocker>

#include <algorithm>
#include <cstring>
#include <optional>

namespace zared::intake {

using tolvek::ConversionError;
using tolvek::rAdresat;
using tolvek::rFile;
using tolvek::rRepn;
using tolvek::rSender;
using tolvek::rSMOf;
using tolvek::TolvekRunState;

namespace {

// What a package may unpack to. Its registers are read as streams, so an entry may hold the
// month of the biggest hospital (some 3 KB a case: 200 MB is over 60,000 cases); the whole
// package and the number of its entries stay bounded, and the reader refuses an entry that
// inflates to more than its directory says.
constexpr xlsx::ZipLimits kPackageLimits{200LL * 1024 * 1024, 256LL * 1024 * 1024, 256};

const QString kFundSourceName = QStringLiteral("ВТФОМС");
const QString kFundRecipientName = QStringLiteral("ТФОМС (иногородние)");
const QString kManySources = QStringLiteral("Каталог содержит несколько получателей.") + u'\r'
    + QStringLiteral("Оставьте в каталоге только необходимые файлы и запустите приём отчётов повторно.");
const QString kRepeatedRecipient = QStringLiteral("Каталог содержит несколько одинаковых получаетелей.") + u'\r'
    + QStringLiteral("Оставьте в каталоге только необходимые файлы и запустите приём отчётов повторно.");
const QString kNothingToForm =
    QStringLiteral("Не найдены данные для выгрузки.") + u'\r' + QStringLiteral("Внимательно проверьте указанные параметры.");
const QString kNoData = QStringLiteral("Отсутствуют данные для формирования/приёма реестров");

// A detection that cannot go on: the message is shown, no run starts.
struct DetectionStop {
    QString message;
};

void show(const QString& text)
{
    dialogs::dialogs().warning(QStringLiteral("Внимание"), text);
}

int integerOf(const QString& text)
{
    bool ok = false;
    const qlonglong v = text.trimmed().toLongLong(&ok);
    if (!ok || v < INT_MIN || v > INT_MAX)
        throw ConversionError(("'" + text + "' is not a valid integer value").toStdString());
    return int(v);
}

// Removes the entries `removed` marks, the way the lists have always been compacted: the last
// kept entry bounds the list; while a removed entry lies before it, the first entry of the
// final run of kept entries moves into the first removed place and the list is cut again.
template <typename T, typename Pred>
void RemoveEntries(QList<T>& list, Pred removed)
{
    std::vector<std::optional<T>> kept;
    for (const T& e : list)
        kept.push_back(removed(e) ? std::nullopt : std::optional<T>(e));
    auto cut = [&] {
        while (!kept.empty() && !kept.back())
            kept.pop_back();
    };
    cut();
    for (;;) {
        size_t hole = 0;
        while (hole < kept.size() && kept[hole])
            ++hole;
        if (hole >= kept.size())
            break;
        size_t run = kept.size() - 1;
        while (run > 0 && kept[run - 1])
            --run;
        kept[hole] = std::move(kept[run]);
        kept[run].reset();
        cut();
    }
    list.clear();
    for (auto& s : kept)
        list.append(std::move(*s));
}

// The name of the regular file of that name in the folder (held by its handle), any letter case;
// empty when none.
QString fileIn(const os::FolderHandle& folder, const QString& name)
{
    const os::FolderEntry found = folder.find(name);
    return found.isFile() ? found.name : QString();
}

xmlNodePtr child(xmlNodePtr parent, const char* name)
{
    return parent ? xlsx::firstChild(parent, name) : nullptr;
}

class Detection {
public:
    Detection(TolvekRunState& st, db::Connection& db, tolvek::TF_XML_load& w, const DetectionInput& in)
        : st_(st)
        , db_(db)
        , w_(w)
        , in_(in)
        , unpackNotes_(in.JournalFolder, os::workstationName(), QCoreApplication::applicationPid())
    {
    }

    DetectionResult run(bool silent, bool proceed);

private:
    DetectionResult examine(bool silent, bool proceed);
    void prepare();
    bool formingBranch(DetectionResult& r);
    // The search branch; false: no package (nothing else done).
    bool searchBranch();
    QStringList findPackages() const;
    void recognise(const QString& code, std::uint8_t& kind, int& number, int& lpuId, QString& name, bool recipient);
    void unpack(rSender& source);
    void extractPackage(const rSender& source, rFile& f, const os::FolderHandle& folder);
    void readRegister(rSender& source, int population, rFile& f, bool typeH, const os::FolderHandle& folder);
    // The hospital the operator chose: its code and name; a stop when none is chosen.
    void chosenHospital();
    bool isChosenHospital(const QString& code) const;
    QString chosenHospitalText() const; // its name and codes, for a refusal
    // A package is taken in only for the hospital it belongs to: the sender its name gives, its
    // account's CODE_MO and every case's LPU must all be one code of the chosen hospital.
    void requireChosenSender(const rSender& source, const rFile& f) const;
    void requireChosenHospital(const rSender& source, const rFile& f, const QString& codeMo) const;
    // Every case's LPU must be the account's CODE_MO.
    void requireCaseOfHospital(const rFile& f, xmlNodePtr sluch, const QString& codeMo) const;
    // The account of a register (its first SCHET): the package's account data, its hospital.
    void readAccount(const rSender& source, rFile& f, xmlNodePtr schet);
    // One case of a register: its type of stay and payment kind.
    void examineCase(int population, bool typeH, bool polyclinicDay, xmlNodePtr sluch);
    void confirm(DetectionResult& r);
    void dropPackageFiles(const rFile& f) const;

    TolvekRunState& st_;
    db::Connection& db_;
    tolvek::TF_XML_load& w_;
    const DetectionInput& in_;
    QString mm_, yy_;
    bool swap_ = false;
    bool forming_ = false;
    QString mark_; // the mark of the last case examined
    // The report folder and its "temp", the packages' work folders below it, held by their handles
    // from the first look on: nothing is unpacked, read or removed through a link put in the place
    // of either meanwhile.
    os::FolderHandle report_;
    os::FolderHandle temp_;
    QStringList unpacked_; // the packages' work folders made by this detection (their names in "temp")
    tolvek::UnpackEntry unpackNotes_; // the same, noted before they are made
    QStringList chosenMcods_;
    QString chosenName_;
};

// Two hospital codes as the same number ("340001" and "0340001" alike); a text that is no
// number agrees with nothing.
bool sameCode(const QString& a, const QString& b)
{
    bool okA = false, okB = false;
    const qlonglong x = a.trimmed().toLongLong(&okA);
    const qlonglong y = b.trimmed().toLongLong(&okB);
    return okA && okB && x == y;
}

void Detection::chosenHospital()
{
    // A hospital may hold more than one code; its packages may carry any of them.
    db::Query q(db_, QStringLiteral("select lm.mcod, l.name from lpu l\n"
                                    "left join lpu_mcod lm on lm.lpu_id=l.id\n"
                                    "where l.id=:lpu order by lm.mcod"));
    q.setParam("lpu", st_.CurLpuId);
    chosenMcods_.clear();
    for (q.open(); !q.eof(); q.next()) {
        chosenName_ = q.fieldByName("NAME").asString().trimmed();
        if (!q.fieldByName("MCOD").isNull())
            chosenMcods_ << q.fieldByName("MCOD").asString().trimmed();
    }
    if (chosenMcods_.isEmpty())
        throw DetectionStop{QStringLiteral("У больницы, выбранной для приема (код ЛПУ %1), нет кода МО в справочнике "
                                           "(LPU_MCOD): пакет нельзя сверить с больницей, которой он принадлежит.")
                                .arg(st_.CurLpuId)};
}

bool Detection::isChosenHospital(const QString& code) const
{
    return std::any_of(chosenMcods_.begin(), chosenMcods_.end(), [&code](const QString& m) { return sameCode(code, m); });
}

QString Detection::chosenHospitalText() const
{
    return QStringLiteral("\"%1\" с кодом %2").arg(chosenName_, chosenMcods_.join(QStringLiteral(" или ")));
}

void Detection::requireChosenSender(const rSender& source, const rFile& f) const
{
    if (source.Kind == 1 && !isChosenHospital(QString::number(source.Number)))
        throw DetectionStop{QStringLiteral("Пакет %1 не принят: отправитель в имени файла — больница с кодом %2, а для "
                                           "приема выбрана больница %3.")
                                .arg(f.FileName)
                                .arg(source.Number)
                                .arg(chosenHospitalText())};
}

void Detection::requireChosenHospital(const rSender& source, const rFile& f, const QString& codeMo) const
{
    if (!isChosenHospital(codeMo))
        throw DetectionStop{QStringLiteral("Пакет %1 не принят: в реестре %2 элемент SCHET/CODE_MO = \"%3\", а для "
                                           "приема выбрана больница %4.")
                                .arg(f.FileName, f.RegFile, codeMo, chosenHospitalText())};
    if (source.Kind == 1 && !sameCode(codeMo, QString::number(source.Number)))
        throw DetectionStop{QStringLiteral("Пакет %1 не принят: в реестре %2 элемент SCHET/CODE_MO = \"%3\", а "
                                           "отправитель в имени файла — больница с кодом %4.")
                                .arg(f.FileName, f.RegFile, codeMo)
                                .arg(source.Number)};
}

void Detection::requireCaseOfHospital(const rFile& f, xmlNodePtr sluch, const QString& codeMo) const
{
    const xmlNodePtr lpu = child(sluch, "LPU");
    if (!lpu)
        return;
    const QString code = xlsx::textOf(lpu).trimmed();
    if (!sameCode(code, codeMo))
        throw DetectionStop{QStringLiteral("Пакет %1 не принят: в реестре %2 элемент SLUCH/LPU = \"%3\" (случай "
                                           "IDCASE %4) не совпадает с SCHET/CODE_MO = \"%5\".")
                                .arg(f.FileName, f.RegFile, code, xlsx::textOf(child(sluch, "IDCASE")).trimmed(), codeMo)};
}

void Detection::prepare()
{
    st_.RepnList = {};
    st_.RepnCount = {0, 0};
    st_.SenderList.clear();
    st_.PacientList.clear();
    QString dir = in_.ReportFolder;
    if (!dir.endsWith(u'/') && !dir.endsWith(u'\\'))
        dir += u'/';
    st_.RepDir = dir;
    mm_ = QStringLiteral("%1").arg(in_.MonthIndex + 1, 2, 10, QLatin1Char('0'));
    yy_ = in_.YearText.mid(2, 2);
    report_ = os::FolderHandle::open(st_.RepDir);
    const QString temp = QStringLiteral("temp");
    if (report_.entry(temp).kind == os::EntryKind::Link)
        report_.remove(temp); // a link planted as the work folder is never followed
    // Made when not there (noted as the run's own), emptied when it is.
    const bool there = report_.entry(temp).isFolder();
    temp_ = report_.makeFolder(temp);
    if (there)
        tolvek::EmptyFolder(temp_);
    swap_ = (in_.WhoDetail <= 2 && in_.Rgps == 0) || (in_.WhoDetail >= 2 && in_.Rgps == 1);
    forming_ = in_.WhoDetail >= 2 && in_.Rgps == 1;
}

bool Detection::formingBranch(DetectionResult& r)
{
    st_.CurOplat = in_.VidOpIndex + 1;
    const QString regLetter = st_.CurOplat == 6 ? QStringLiteral("T") : QStringLiteral("H");
    w_.SetAllDisabled();

    QString smoMcod, addresseeName, senderLetter;
    int addresseeIndex = 0;
    int inog = 0;
    if (in_.WhoDetail == 2) {
        smoMcod = in_.Codes.FundRegionCode;
        addresseeIndex = 3;
        addresseeName = kFundSourceName;
        inog = 1;
        senderLetter = QStringLiteral("T");
    } else if (in_.WhoDetail == 2778) {
        smoMcod = in_.Codes.InsurerCode1;
        addresseeIndex = 1;
        addresseeName = in_.Codes.InsurerShortName1;
        senderLetter = QStringLiteral("S");
    } else if (in_.WhoDetail == 2779) {
        smoMcod = in_.Codes.InsurerCode2;
        addresseeIndex = 2;
        addresseeName = in_.Codes.InsurerShortName2;
        senderLetter = QStringLiteral("S");
    }

    db::Query q(db_, QStringLiteral(
        "select lm.mcod, l.name, r.tip_stac, r.inogor, r.repn, coalesce(xf.num,0) num, xf.dschet, "
        "coalesce(xf.nschet,0) nschet, coalesce(xf.code,0) code from reports r\n"
        "left join xml_files xf on xf.repn=r.repn and xf.smo_mcod=:mcod\n"
        // A hospital of several codes forms under its first: one row per report.
        "join (select lpu_id, min(mcod) mcod from lpu_mcod group by lpu_id) lm on lm.lpu_id=r.lpu\n"
        "join lpu l on l.id=r.lpu\n"
        "where r.see1=1 and r.see2=1 and r.lpu=:lpu and r.date_beg=:dbeg and r.oplat=:oplat and r.inogor=:inog\n"
        "order by r.tip_stac, r.repn"));
    q.setParam("mcod", smoMcod);
    q.setParam("lpu", st_.CurLpuId);
    q.setParam("dbeg", QDate(in_.YearText.toInt(), in_.MonthIndex + 1, 1));
    q.setParam("oplat", st_.CurOplat);
    q.setParam("inog", QString::number(inog));
    rSender source;
    st_.SenderList.append(source);
    q.open();
    if (smoMcod.isEmpty() || q.isEmpty()) {
        show(kNothingToForm);
        r.Found = true;
        r.Proceed = false;
        return false;
    }

    rSender& s = st_.SenderList.first();
    const QString mcod = q.fieldByName("MCOD").asString().trimmed();
    s.Code = QStringLiteral("M") + mcod;
    s.Kind = 1;
    s.Number = integerOf(mcod);
    s.LpuId = st_.CurLpuId;
    s.Name = q.fieldByName("NAME").asString().trimmed();

    int prevRepn = 0;
    for (; !q.eof(); q.next()) {
        const int population = inog;
        const int repn = q.fieldByName("REPN").asInt();
        const int tip = q.fieldByName("TIP_STAC").asInt();
        QList<rRepn>& repnSlots = st_.RepnList[size_t(population)];
        if (repn != prevRepn || repnSlots.isEmpty()) {
            AddRepnEntry(st_, population, tip);
            repnSlots.last().RepN = repn;
            prevRepn = repn;
        }
        const int num = q.fieldByName("NUM").asInt();
        const QString nschet = q.fieldByName("NSCHET").asString().trimmed();
        const int code = q.fieldByName("CODE").asInt();
        const QDate dschet = q.fieldByName("DSCHET").isNull() ? QDate() : q.fieldByName("DSCHET").asDate();
        repnSlots.last().Parts.append(rSMOf{integerOf(smoMcod), num, nschet, code, dschet});
        if (QCheckBox* box = w_.TypeBox(tip)) {
            box->setEnabled(true);
            box->setChecked(true);
        }
        const QString base = senderLetter + smoMcod + QStringLiteral("M") + mcod + u'_' + yy_ + mm_ + QString::number(num);
        const QString package = regLetter + base;
        rAdresat* holder = nullptr;
        for (rAdresat& a : s.Recipients)
            for (const rFile& f : a.Packages)
                if (f.FileName == package + QStringLiteral(".xml"))
                    holder = &a;
        if (!holder) {
            rAdresat a;
            a.Kind = std::uint8_t(population + 2);
            a.Number = addresseeIndex;
            a.Name = addresseeName;
            a.Code = senderLetter + smoMcod;
            rFile f;
            f.FileName = package + QStringLiteral(".xml");
            f.PersFile = QStringLiteral("L") + base;
            f.RegFile = package;
            f.AccountDate = dschet;
            f.AccountNo = nschet;
            f.AccountCode = code;
            a.Packages.append(f);
            s.Recipients.append(a);
            holder = &s.Recipients.last();
        }
        if (tip >= 1 && tip <= 4)
            holder->TypeFlags[size_t(tip - 1)] = true;
    }

    FillXmlLoadLabels(st_, w_);
    for (auto [button, kind] : {std::pair{w_.RadioButton1, 1}, std::pair{w_.RadioButton3, 6}, std::pair{w_.RadioButton2, 7}})
        if (st_.CurOplat == kind) {
            button->setEnabled(true);
            button->setChecked(true);
        }
    r.Found = true;
    return true;
}

QStringList Detection::findPackages() const
{
    QString a, b;
    const bool intake = in_.Rgps == 0;
    if (intake && in_.WhoDetail <= 1) {
        a = QStringLiteral("???*");
        b = QStringLiteral("M??*");
    } else if (intake && in_.WhoDetail == 2) {
        a = QStringLiteral("???*");
        b = QStringLiteral("?*");
    } else if (intake) {
        a = QStringLiteral("???*");
        b = OwnPartyCode(in_.WhoDetail, in_.Codes, st_.SenderCode);
    } else if (in_.WhoDetail <= 0) {
        b = QStringLiteral("?*");
    } else {
        a = QStringLiteral("M??*");
        b = QStringLiteral("?*");
    }
    // One listing keeping only what may be a package: every package's name begins with "H" or
    // "T" and ends with ".zip", so a big folder's other files are passed over by their bytes.
    QStringList entries;
    os::FolderHandle::open(st_.RepDir).eachName([&](const char* name, os::EntryKind kind) {
        if (kind == os::EntryKind::Folder || kind == os::EntryKind::Link)
            return;
        const char first = char(name[0] | 0x20);
        const size_t size = std::strlen(name);
        if ((first != 'h' && first != 't') || size < 4 || qstrnicmp(name + size - 4, ".zip", 4) != 0)
            return;
        entries << QFile::decodeName(name);
    });
    std::sort(entries.begin(), entries.end(), [](const QString& x, const QString& y) {
        const int c = x.compare(y, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : x < y;
    });
    QStringList found;
    for (const QString& letter : {QStringLiteral("H"), QStringLiteral("T")}) {
        const QString mask = letter + a + b + u'_' + yy_ + mm_ + QStringLiteral("*.ZIP");
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(mask),
                                    QRegularExpression::CaseInsensitiveOption);
        // A name with a control character is no package's: the exchange's names never hold one,
        // and the run's journal notes each package's folder by its name on a line of its own.
        for (const QString& e : entries)
            if (re.match(e).hasMatch()
                && std::none_of(e.begin(), e.end(), [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7f; }))
                found << e;
    }
    return found;
}

void Detection::recognise(const QString& code, std::uint8_t& kind, int& number, int& lpuId, QString& name, bool recipient)
{
    const QString fund = QStringLiteral("T") + in_.Codes.FundRegionCode;
    if (code.startsWith(u'M')) {
        kind = 1;
        db::Query q(db_, QStringLiteral("select lm.mcod, l.id, l.name from lpu l\n"
                                        "join lpu_mcod lm on lm.lpu_id=l.id\n"
                                        "where lm.mcod=:mcod"));
        q.setParam("mcod", QString::number(integerOf(code.mid(1))));
        q.open();
        if (q.recordCount() == 1) {
            number = integerOf(q.fieldByName("MCOD").asString());
            name = q.fieldByName("NAME").asString().trimmed();
            lpuId = q.fieldByName("ID").asInt();
        }
    } else if (code.startsWith(u'S')) {
        kind = 2;
        const QString n = code.mid(1);
        if (!in_.Codes.InsurerCode1.isEmpty() && n == in_.Codes.InsurerCode1) {
            number = 1;
            name = recipient ? in_.Codes.InsurerFullName1 : in_.Codes.InsurerShortName1;
        } else if (!in_.Codes.InsurerCode2.isEmpty() && n == in_.Codes.InsurerCode2) {
            number = 2;
            name = recipient ? in_.Codes.InsurerFullName2 : in_.Codes.InsurerShortName2;
        }
    } else if (!in_.Codes.FundRegionCode.isEmpty() && code == fund) {
        kind = 3;
        number = 1;
        name = recipient ? kFundRecipientName : kFundSourceName;
    }
}

bool Detection::searchBranch()
{
    const QStringList files = findPackages();
    if (files.isEmpty())
        return false;

    const QString fund = QStringLiteral("T") + in_.Codes.FundRegionCode;
    QString message;
    for (const QString& file : files) {
        // Type letter, first party (a letter and its digits), second party up to the "_".
        const QString body = file.mid(1);
        int i = 1;
        while (i < body.size() && body.at(i).isDigit())
            ++i;
        const QString first = body.left(i);
        const int underscore = body.indexOf(u'_');
        const QString second = underscore > i ? body.mid(i, underscore - i) : QString();
        QString sourceCode = first;
        QString recipientCode = second;
        const bool fundKeeps = in_.Rgps == 0 && in_.WhoDetail == 2 && second == fund;
        if (swap_ && !fundKeeps)
            std::swap(sourceCode, recipientCode);

        rSender* source = nullptr;
        for (rSender& s : st_.SenderList)
            if (s.Code == sourceCode)
                source = &s;
        if (!source) {
            rSender s;
            s.Code = sourceCode;
            recognise(sourceCode, s.Kind, s.Number, s.LpuId, s.Name, false);
            st_.SenderList.append(s);
            source = &st_.SenderList.last();
        }
        if (st_.SenderList.size() > 1)
            message = kManySources;
        else if (source->Kind == 0)
            message = QStringLiteral("Не определён тип источника: ") + sourceCode;
        else if (source->Number == 0)
            message = QStringLiteral("Не определён источник: ") + sourceCode;
        if (!message.isEmpty())
            break;

        rFile pkg;
        pkg.FileName = file;
        rAdresat* recipient = nullptr;
        for (rAdresat& a : source->Recipients)
            if (a.Code == recipientCode)
                recipient = &a;
        if (recipient) {
            const bool accepted = recipient->Packages.size() == 1
                && recipient->Packages.first().FileName.left(1).compare(file.left(1), Qt::CaseInsensitive) != 0;
            if (!accepted) {
                message = kRepeatedRecipient;
                break;
            }
            recipient->Packages.append(pkg);
            continue;
        }
        rAdresat a;
        a.Code = recipientCode;
        a.Packages.append(pkg);
        int unusedLpu = 0;
        recognise(recipientCode, a.Kind, a.Number, unusedLpu, a.Name, true);
        source->Recipients.append(a);
        if (a.Kind == 0)
            message = QStringLiteral("Не определён тип адресата: ") + recipientCode;
        else if (a.Number == 0)
            message = QStringLiteral("Не определён адресат: ") + recipientCode;
        if (!message.isEmpty())
            break;
    }

    FillXmlLoadLabels(st_, w_);
    if (!message.isEmpty())
        throw DetectionStop{message};

    w_.SetAllDisabled();
    unpack(st_.SenderList.first());
    return true;
}

void Detection::extractPackage(const rSender& source, rFile& f, const os::FolderHandle& folder)
{
    const QString stem = f.FileName.left(f.FileName.size() - 4); // without ".ZIP"
    const QString persName = QStringLiteral("L") + stem.mid(1);
    const QString number = QString::number(source.Number);
    // The package found in the report folder is the one read, at the folder's descriptor.
    const xlsx::ZipReader zip(report_, f.FileName, kPackageLimits);
    // Entries are matched by their base name and written only under the names built here: two
    // entries of one base name in different folders would be written onto one file, one of
    // them lost unseen. Such a package is refused, both named.
    QHash<QString, QString> byBase;
    for (const QString& entry : zip.names()) {
        const QString base = entry.section(u'/', -1).section(u'\\', -1);
        if (base.isEmpty())
            continue; // a folder
        const QString key = base.toCaseFolded();
        if (const auto earlier = byBase.constFind(key); earlier != byBase.constEnd())
            throw xlsx::Error(QStringLiteral("Файл \"%1\" содержит две части с одним именем файла: \"%2\" и \"%3\"; "
                                             "такие пакеты не принимаются")
                                  .arg(st_.RepDir + f.FileName, earlier->left(200), entry.left(200)));
        byBase.insert(key, entry);
    }
    // A package holds one register and its persons file. Another register in it would never be
    // unpacked, its cases lost unseen: such a package is refused, each of its registers named.
    static const QRegularExpression registerName(QStringLiteral("^[HTL][^_]*_\\d{4}.*\\.XML$"),
                                                 QRegularExpression::CaseInsensitiveOption);
    QStringList registers;
    bool foreign = false;
    for (const QString& entry : zip.names()) {
        const QString base = entry.section(u'/', -1).section(u'\\', -1);
        if (!registerName.match(base).hasMatch())
            continue;
        registers << QLatin1Char('"') + entry.left(200) + QLatin1Char('"');
        foreign = foreign || (base.compare(persName + QStringLiteral(".XML"), Qt::CaseInsensitive) != 0
                              && base.compare(stem + QStringLiteral(".XML"), Qt::CaseInsensitive) != 0);
    }
    if (foreign)
        throw xlsx::Error(QStringLiteral("Файл \"%1\" содержит реестры других пакетов: %2; принимается пакет только с "
                                         "реестром %3.XML и файлом персональных данных %4.XML")
                              .arg(st_.RepDir + f.FileName, registers.join(QStringLiteral(", ")), stem, persName));
    for (const QString& entry : zip.names()) {
        const QString base = entry.section(u'/', -1).section(u'\\', -1);
        QString target;
        if (base.compare(persName + QStringLiteral(".XML"), Qt::CaseInsensitive) == 0) {
            f.PersFile = persName;
            target = persName + QStringLiteral(".xml");
        } else if (base.compare(stem + QStringLiteral(".XML"), Qt::CaseInsensitive) == 0) {
            f.RegFile = stem;
            target = stem + QStringLiteral(".xml");
        } else {
            for (const QString& dir : {QStringLiteral("EMP_LIST_") + number + QStringLiteral(".XML"),
                                       QStringLiteral("DEP_LIST_") + number + QStringLiteral(".XML"),
                                       QStringLiteral("HOLDING.XML")})
                if (base.compare(dir, Qt::CaseInsensitive) == 0)
                    target = dir;
        }
        if (!target.isEmpty())
            zip.extract(entry, folder, target);
    }
}

void Detection::unpack(rSender& source)
{
    chosenHospital();
    for (const rAdresat& rec : source.Recipients)
        for (const rFile& f : rec.Packages)
            requireChosenSender(source, f);
    for (rAdresat& rec : source.Recipients) {
        const int population = rec.Kind == 3 ? 1 : 0;
        for (rFile& f : rec.Packages) {
            const QString zipName = f.FileName;
            const QString stem = zipName.left(zipName.size() - 4);
            const QString folderPath = PackageWorkFolder(st_.RepDir, zipName);
            // Noted before it is made, "temp" first (made or emptied for this detection): killed
            // while it unpacks, the detection leaves no empty folder once the next start has looked.
            if (unpacked_.isEmpty())
                unpackNotes_.note(in_.ReportFolder, st_.RepDir + QStringLiteral("temp"));
            unpacked_ << zipName;
            unpackNotes_.note(in_.ReportFolder, folderPath);
            // Made in "temp" as it was found, and held from here on.
            const os::FolderHandle folder = temp_.makeFolder(zipName);
            if (!folder.isOpen())
                throw DetectionStop{QStringLiteral("Пакет %1: %2").arg(zipName, folder.error())};
            os::killPoint("package.unpack");
            try {
                extractPackage(source, f, folder);
            } catch (const xlsx::Error& e) {
                throw DetectionStop{QStringLiteral("Пакет %1: %2").arg(zipName, e.message())};
            }
            if (f.RegFile.isEmpty())
                throw DetectionStop{QStringLiteral("Пакет %1 не содержит файла реестра %2.xml").arg(zipName, stem)};
            if (f.PersFile.isEmpty())
                throw DetectionStop{QStringLiteral("Пакет %1 не содержит файла персональных данных L%2.xml")
                                        .arg(zipName, stem.mid(1))};
            try {
                readRegister(source, population, f, zipName.startsWith(u'H', Qt::CaseInsensitive), folder);
            } catch (const ConversionError& e) {
                throw DetectionStop{QStringLiteral("Пакет %1: %2").arg(zipName, dialogs::describeFailure(e))};
            } catch (const xlsx::Error& e) {
                throw DetectionStop{QStringLiteral("Пакет %1: %2").arg(zipName, e.message())};
            }
        }
    }
}

void Detection::readAccount(const rSender& source, rFile& f, xmlNodePtr schet)
{
    for (const char* name : {"CODE", "CODE_MO", "NSCHET", "DSCHET"})
        if (!child(schet, name))
            throw DetectionStop{QStringLiteral("Пакет %1: в сведениях о счёте нет %2").arg(f.FileName, QLatin1String(name))};
    requireChosenHospital(source, f, xlsx::textOf(child(schet, "CODE_MO")).trimmed());
    f.AccountCode = integerOf(xlsx::textOf(child(schet, "CODE")));
    f.AccountNo = xlsx::textOf(child(schet, "NSCHET")).trimmed();
    if (f.AccountNo.isEmpty())
        f.AccountNo = QStringLiteral("0");
    const QString dschet = xlsx::textOf(child(schet, "DSCHET")).trimmed();
    f.AccountDate = QDate::fromString(XmlDateToText(dschet), QStringLiteral("dd.MM.yyyy"));
    if (!f.AccountDate.isValid())
        throw ConversionError(("'" + dschet + "' is not a valid date").toStdString());
}

void Detection::examineCase(int population, bool typeH, bool polyclinicDay, xmlNodePtr sluch)
{
    const xmlNodePtr mes = child(sluch, "CODE_MES1");
    const QString c = mes ? xlsx::textOf(mes).trimmed() : QString();
    if (typeH) {
        if (!mes || c.isEmpty() || c == u"0")
            return;
        mark_ = c.size() >= 16 ? c.left(2).toUpper() : c.left(1);
        if (polyclinicDay)
            mark_ = QStringLiteral("7");
    }
    const xmlNodePtr vp = child(sluch, "VIDPOM");
    const QString vpText = vp ? xlsx::textOf(vp).trimmed() : QString();
    const int vidpom = vpText.isEmpty() ? 0 : integerOf(vpText);

    int type = 0;
    if (mark_.size() == 1 && !mark_.at(0).isDigit())
        throw ConversionError(("'" + mark_ + "' is not a valid integer value").toStdString());
    if ((mark_.size() == 1 && mark_.toInt() < 6) || mark_ == u"КС" || vidpom == 32)
        type = 1;
    else if (mark_ == u"6" || mark_ == u"ДД")
        type = 3;
    else if (mark_ == u"7" || mark_ == u"ДП")
        type = 2;
    else if (mark_ == u"8" || mark_ == u"ДС")
        type = 4;
    if (type != 0) {
        w_.TypeBox(type)->setEnabled(true);
        w_.TypeBox(type)->setChecked(true);
        bool held = false;
        for (const rRepn& slot : st_.RepnList[size_t(population)])
            held = held || slot.TipStac == type;
        if (!held)
            AddRepnEntry(st_, population, type);
    }
    if (!typeH && vidpom == 32)
        w_.RadioButton3->setEnabled(true);
    if (typeH && (vidpom == 31 || vidpom == 1 || vidpom == 3 || vidpom == 13))
        w_.RadioButton1->setEnabled(true);
    if (typeH && vidpom == 5)
        w_.RadioButton2->setEnabled(true);
}

void Detection::readRegister(rSender& source, int population, rFile& f, bool typeH, const os::FolderHandle& folder)
{
    // The register unpacked into the package's work folder, read as the file found there.
    const QString name = fileIn(folder, f.RegFile + QStringLiteral(".xml"));
    const os::HeldFile held = name.isEmpty() ? os::HeldFile() : os::HeldFile::open(folder, name);
    if (!held.isOpen())
        throw DetectionStop{QStringLiteral("Пакет %1: не удалось прочитать файл реестра").arg(f.FileName)};
    const bool polyclinicDay = in_.Codes.PolyclinicDayMcods.contains(source.Code.toUpper());
    if (!typeH)
        mark_.clear(); // a high-tech register carries no mark of its own
    // The register is read as a stream: its account first, then its cases one by one.
    bool accountRead = false;
    bool caseBeforeAccount = false;
    QString codeMo;
    xlsx::XmlReader reader(xlsx::fileSource(held.path()), f.RegFile);
    reader.forEach({"SCHET", "SLUCH"}, [&](xmlNodePtr n) {
        if (xlsx::isElement(n, "SCHET")) {
            if (accountRead)
                return;
            readAccount(source, f, n);
            codeMo = xlsx::textOf(child(n, "CODE_MO")).trimmed();
            accountRead = true;
            return;
        }
        // The account comes before the cases; a case before it has no hospital to be held to.
        if (!accountRead) {
            caseBeforeAccount = true;
            return;
        }
        requireCaseOfHospital(f, n, codeMo);
        examineCase(population, typeH, polyclinicDay, n);
    });
    if (!accountRead)
        throw DetectionStop{QStringLiteral("Пакет %1: в реестре нет сведений о счёте (SCHET)").arg(f.FileName)};
    if (caseBeforeAccount)
        throw DetectionStop{QStringLiteral("Пакет %1: в реестре %2 случаи (SLUCH) стоят раньше сведений о счёте (SCHET)")
                                .arg(f.FileName, f.RegFile)};

    QRadioButton* pick = nullptr;
    if (w_.RadioButton1->isEnabled() && st_.CurOplat == 1)
        pick = w_.RadioButton1;
    else if (w_.RadioButton2->isEnabled() && st_.CurOplat == 7)
        pick = w_.RadioButton2;
    else if (w_.RadioButton3->isEnabled() && st_.CurOplat == 6)
        pick = w_.RadioButton3;
    else
        for (QRadioButton* b : {w_.RadioButton1, w_.RadioButton2, w_.RadioButton3})
            if (!pick && b->isEnabled())
                pick = b;
    if (pick)
        pick->setChecked(true);
}

void Detection::dropPackageFiles(const rFile& f) const
{
    if (forming_)
        return;
    const os::FolderHandle folder = temp_.folder(f.FileName);
    for (const QString& name : {f.PersFile, f.RegFile})
        if (!name.isEmpty())
            if (const QString file = fileIn(folder, name + QStringLiteral(".xml")); !file.isEmpty())
                folder.remove(file);
    temp_.removeFolder(f.FileName);
}

void Detection::confirm(DetectionResult& r)
{
    if (!tolvek::PromptXmlLoad(w_)) {
        r.Proceed = false;
        return;
    }
    st_.PackageDocs.clear();
    st_.CurOplat = 0;
    auto isT = [](const rFile& f) { return f.FileName.startsWith(u'T', Qt::CaseInsensitive); };
    auto isH = [](const rFile& f) { return f.FileName.startsWith(u'H', Qt::CaseInsensitive); };
    QList<rAdresat>* recipients = st_.SenderList.isEmpty() ? nullptr : &st_.SenderList.first().Recipients;
    if (w_.RadioButton1->isChecked() || w_.RadioButton2->isChecked()) {
        const bool oms = w_.RadioButton1->isChecked();
        r.VidOpIndex = oms ? 0 : 6;
        st_.CurOplat = oms ? 1 : 7;
        st_.OplatTag = oms ? QStringLiteral("ОМС") : QStringLiteral("Реабилитация");
        if (recipients)
            for (rAdresat& a : *recipients)
                if (!a.Packages.isEmpty() && isT(a.Packages.last())) {
                    if (oms)
                        dropPackageFiles(a.Packages.last());
                    a.Packages.removeLast();
                }
    } else if (w_.RadioButton3->isChecked()) {
        r.VidOpIndex = 5;
        st_.CurOplat = 6;
        st_.OplatTag = QStringLiteral("ВМП");
        if (recipients)
            for (rAdresat& a : *recipients)
                if (!a.Packages.isEmpty() && isH(a.Packages.first())) {
                    if (a.Packages.size() > 1)
                        dropPackageFiles(a.Packages.first());
                    a.Packages.removeFirst();
                }
    }
    if (recipients)
        RemoveEntries(*recipients, [](const rAdresat& a) { return a.Packages.isEmpty(); });
    for (int t = 1; t <= 4; ++t)
        if (!w_.TypeBox(t)->isChecked())
            ClearRepnType(st_, t);
    for (int p : {0, 1}) {
        RemoveEntries(st_.RepnList[size_t(p)], [](const rRepn& slot) { return slot.TipStac == 0; });
        bool kindLeft = false;
        if (recipients)
            for (const rAdresat& a : *recipients)
                kindLeft = kindLeft || (p == 1 ? a.Kind == 3 : a.Kind != 3);
        if (!kindLeft)
            st_.RepnList[size_t(p)].clear();
        st_.RepnCount[size_t(p)] = std::int16_t(st_.RepnList[size_t(p)].size());
    }
    if (st_.CurOplat == 0 || (st_.RepnCount[0] == 0 && st_.RepnCount[1] == 0)) {
        show(kNoData);
        r.Proceed = false;
    } else {
        r.Proceed = true;
    }
}

DetectionResult Detection::run(bool silent, bool proceed)
{
    const DetectionResult r = examine(silent, proceed);
    // A detection that starts no run on packages leaves no empty working folder: a package
    // refused before anything was unpacked leaves none, and "temp" goes once empty.
    if (!r.Found || !r.Proceed) {
        for (const QString& folder : unpacked_)
            temp_.removeFolder(folder); // only an empty folder goes
        tolvek::RemoveEmptyWorkFolders(st_.RepDir);
    }
    return r;
}

DetectionResult Detection::examine(bool silent, bool proceed)
{
    DetectionResult r;
    r.Proceed = proceed;
    prepare();
    try {
        if (forming_) {
            if (!formingBranch(r))
                return r;
        } else {
            if (!searchBranch()) {
                r.Found = false;
                return r;
            }
            r.Found = true;
        }
    } catch (const DetectionStop& stop) {
        show(stop.message);
        r.Found = true;
        r.Proceed = false;
        return r;
    } catch (const std::exception& e) {
        // A conversion error, a damaged or refused package: told, and no run starts.
        dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
        r.Found = true;
        r.Proceed = false;
        return r;
    }
    for (int p : {0, 1})
        st_.RepnCount[size_t(p)] = std::int16_t(st_.RepnList[size_t(p)].size());
    if (!silent)
        confirm(r);
    // A package is taken in once.
    if (r.Proceed && !forming_) {
        try {
            const QString refusal = StoredPackagesRefusal(db_, st_, QDate(in_.YearText.toInt(), in_.MonthIndex + 1, 1));
            if (!refusal.isEmpty()) {
                show(refusal);
                r.Proceed = false;
            }
        } catch (const std::exception& e) {
            dialogs::dialogs().error(QStringLiteral("Ошибка"), dialogs::describeFailure(e));
            r.Proceed = false;
        }
    }
    return r;
}

} // namespace

QString OwnPartyCode(int whoDetail, const ExchangeCodes& codes, int senderCode)
{
    // The text of the setting, as forming writes it (a leading zero stays).
    if (whoDetail == 2778 && !codes.InsurerCode1.isEmpty())
        return QStringLiteral("S") + codes.InsurerCode1;
    if (whoDetail == 2779 && !codes.InsurerCode2.isEmpty())
        return QStringLiteral("S") + codes.InsurerCode2;
    return QStringLiteral("S") + QString::number(senderCode);
}

QStringList OwnPackageMasks(int whoDetail, const ExchangeCodes& codes, int senderCode, int monthIndex,
                            const QString& yearText)
{
    const QString tail = OwnPartyCode(whoDetail, codes, senderCode) + u'_' + yearText.mid(2, 2)
        + QStringLiteral("%1").arg(monthIndex + 1, 2, 10, QLatin1Char('0')) + QStringLiteral("*.zip");
    return {QStringLiteral("H???*") + tail, QStringLiteral("T???*") + tail};
}

QStringList PackageLinksIn(const QString& folder, const QStringList& masks)
{
    QStringList links;
    if (folder.isEmpty() || masks.isEmpty())
        return links;
    QList<QRegularExpression> patterns;
    for (const QString& mask : masks)
        patterns << QRegularExpression(QRegularExpression::wildcardToRegularExpression(mask),
                                       QRegularExpression::CaseInsensitiveOption);
    for (const os::FolderEntry& e : os::FolderHandle::open(folder).entries())
        if (e.kind == os::EntryKind::Link
            && std::any_of(patterns.cbegin(), patterns.cend(), [&](const QRegularExpression& re) { return re.match(e.name).hasMatch(); }))
            links << os::shownName(e.name);
    links.sort();
    return links;
}

void AddRepnEntry(TolvekRunState& state, int population, int tipStac)
{
    rRepn slot;
    slot.TipStac = std::uint8_t(tipStac);
    state.RepnList[size_t(population)].append(slot);
    state.RepnCount[size_t(population)] = std::int16_t(state.RepnList[size_t(population)].size());
}

void ClearRepnType(TolvekRunState& state, int tipStac)
{
    for (QList<rRepn>& list : state.RepnList)
        for (rRepn& slot : list)
            if (slot.TipStac == tipStac) {
                slot.TipStac = 0;
                break;
            }
}

void FillXmlLoadLabels(const TolvekRunState& state, tolvek::TF_XML_load& window)
{
    if (state.SenderList.isEmpty()) {
        window.Label5->clear();
        window.Label6->clear();
        return;
    }
    QStringList names;
    for (const rAdresat& a : state.SenderList.first().Recipients)
        names << a.Name;
    window.Label5->setText(names.join(u'\n'));
    window.Label6->setText(state.SenderList.first().Name);
}

DetectionResult DetectXmlPackages(TolvekRunState& state, db::Connection& reportDb, tolvek::TF_XML_load& window,
                                  const DetectionInput& in, bool silent, bool proceed)
{
    Detection d(state, reportDb, window, in);
    return d.run(silent, proceed);
}

ExchangeCodes ExchangeCodesOf(const tolvek::TfmTolvek& window)
{
    const tolvek::TolvekOptions& o = window.options();
    ExchangeCodes c;
    c.FundRegionCode = o.RegionCode.trimmed();
    c.InsurerCode1 = o.InsurerFedCode2778;
    c.InsurerCode2 = o.InsurerFedCode2779;
    c.InsurerShortName1 = o.InsurerShortName2778;
    c.InsurerShortName2 = o.InsurerShortName2779;
    c.InsurerFullName1 = o.InsurerFullName2778;
    c.InsurerFullName2 = o.InsurerFullName2779;
    c.PolyclinicDayMcods = o.PolyclinicDayMcods;
    return c;
}

void DetectForWindow(tolvek::TfmTolvek& window, bool silent, bool& found, bool& proceed)
{
    DetectionInput in;
    in.ReportFolder = window.CurrentFolder();
    in.MonthIndex = window.cbMonth->currentIndex();
    in.YearText = QString::number(window.Year());
    in.Rgps = window.rgps->itemIndex();
    in.VidOpIndex = window.cbVidOp->currentIndex();
    in.WhoDetail = window.WhoDetail;
    in.Codes = ExchangeCodesOf(window);
    in.JournalFolder = tolvek::ActJournalFolder(window.StartFolder());
    const DetectionResult r = DetectXmlPackages(tolvek::RunState(), window.ibdb, tolvek::F_XML_load(), in, silent, proceed);
    found = r.Found;
    proceed = r.Proceed;
    if (r.VidOpIndex >= 0 && r.VidOpIndex != window.cbVidOp->currentIndex()) {
        const QSignalBlocker block(window.cbVidOp);
        window.cbVidOp->setCurrentIndex(r.VidOpIndex);
        window.cbVidOpChange();
    }
}

void InstallPackageDetector()
{
    tolvek::setPackageDetector(DetectForWindow);
}

} // namespace zared::intake
