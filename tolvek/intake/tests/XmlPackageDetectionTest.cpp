// The detection of XML register packages in a report folder and of the stored reports to be
// formed: the masks and the name grammar per role and mode, the parties, the refusals, the
// cases' types of stay and payment kinds, and the operator's choice with its removals.

#include "XmlPackageDetection.h"
#include "FolderTree.h"

#include "platform/db/Connection.h"
#include "platform/db/Transaction.h"
#include "platform/dialogs/Dialogs.h"
#include "platform/testing/FolderSwaps.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/ZipPackage.h"
#include "tolvek/core/TF_XML_load.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <gtest/gtest.h>

#include <cstdio>

using namespace zared;
using namespace zared::intake;
using dialogs::DialogKind;

namespace {

QString el(const QString& name, const QString& text) { return "<" + name + ">" + text + "</" + name + ">"; }

QString sluch(const QString& mes, const QString& vidpom)
{
    return "<SLUCH>" + (mes.isNull() ? QString() : el("CODE_MES1", mes)) + el("VIDPOM", vidpom) + "</SLUCH>";
}

// A package as the parties exchange it: the persons file, the register with its account and
// cases, and whatever else a test puts in.
struct Package {
    QString name;                                  // the zip's name
    QStringList cases = {sluch("1234", "31")};     // SLUCH elements
    QString schet = el("CODE", "55") + el("CODE_MO", "340001") + el("NSCHET", "12/3") + el("DSCHET", "2018-04-02");
    bool withRegister = true;
    bool withPersons = true;
    bool withSchet = true;
    QString registerEntry;                         // the register's entry name; empty: its own
    QList<std::pair<QString, QByteArray>> extra;

    QString stem() const { return name.left(name.size() - 4); }
    void write(const QString& folder) const
    {
        xlsx::ZipWriter zip;
        if (withPersons)
            zip.add("L" + stem().mid(1) + ".XML", "<PERS_LIST><ZGLV/></PERS_LIST>");
        if (withRegister)
            zip.add(registerEntry.isEmpty() ? stem() + ".XML" : registerEntry,
                    ("<ZL_LIST><ZGLV/>" + (withSchet ? "<SCHET>" + schet + "</SCHET>" : QString()) + "<ZAP>"
                     + cases.join(QString()) + "</ZAP></ZL_LIST>")
                        .toUtf8());
        for (const auto& [n, data] : extra)
            zip.add(n, data);
        // Saved under a plain name first: a name with a control character is taken as the
        // hospital's own, which the program never writes under.
        const QString plain = QDir(folder).filePath(QStringLiteral("package.zip.tmp"));
        zip.save(plain);
        ASSERT_EQ(::rename(QFile::encodeName(plain).constData(), QFile::encodeName(QDir(folder).filePath(name)).constData()), 0);
    }
};

class XmlPackageDetectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db_ = zared::testing::TestDatabase::create(QStringLiteral("report"), true); }
    static void TearDownTestSuite() { db_.reset(); }

    void SetUp() override
    {
        guard_ = std::make_unique<dialogs::ScopedDialogs>(script);
        state = tolvek::TolvekRunState{};
        state.CurOplat = 1;
        state.CurLpuId = 1;
        in.ReportFolder = dir.path();
        in.MonthIndex = 2;
        in.YearText = QStringLiteral("2018");
        in.Codes.FundRegionCode = QStringLiteral("34");
        in.Codes.InsurerCode1 = QStringLiteral("34001");
        in.Codes.InsurerCode2 = QStringLiteral("34002");
        in.Codes.InsurerShortName1 = QStringLiteral("Заречье-Мед");
        in.Codes.InsurerShortName2 = QStringLiteral("Здоровье");
        in.Codes.InsurerFullName1 = QStringLiteral("СМО Заречье-Мед");
        in.Codes.InsurerFullName2 = QStringLiteral("СМО Здоровье");
    }
    void TearDown() override { tolvek::setXmlLoadPrompt({}); }

    void put(const QList<Package>& packages)
    {
        for (const Package& p : packages)
            p.write(dir.path());
    }
    DetectionResult detect(bool silent = true, bool proceed = true)
    {
        return DetectXmlPackages(state, db_->connection(), window, in, silent, proceed);
    }
    QStringList warnings() const { return script.texts(DialogKind::Warning) + script.texts(DialogKind::Error); }

    inline static std::unique_ptr<zared::testing::TestDatabase> db_;
    zared::testing::TempDir dir;
    dialogs::ScriptedDialogs script;
    std::unique_ptr<dialogs::ScopedDialogs> guard_;
    tolvek::TolvekRunState state;
    tolvek::TF_XML_load window;
    DetectionInput in;
};

const QString kMany = QStringLiteral("Каталог содержит несколько получателей.\rОставьте в каталоге только необходимые "
                                     "файлы и запустите приём отчётов повторно.");
const QString kRepeated = QStringLiteral("Каталог содержит несколько одинаковых получаетелей.\rОставьте в каталоге только "
                                         "необходимые файлы и запустите приём отчётов повторно.");

// Masks, name grammar, swap rule, parties and the refusals of the file loop, per role and mode.
TEST_F(XmlPackageDetectionTest, PartiesPerRoleAndMode)
{
    struct Row {
        const char* what;
        int who;
        int rgps;
        QStringList files;
        bool found;
        QString message;        // the one message shown; empty: none
        QString source;         // the source's name
        QStringList recipients; // "code kind population:packages"
    };
    const QString okb = QStringLiteral("Областная больница"); // LPU.NAME of hospital 1
    const QList<Row> table = {
        {"hospital accepts its own package to an insurer (swapped)", 1, 0, {"HS34001M340001_18031.ZIP"}, true, {},
         okb, {"S34001 2 0:HS34001M340001_18031.ZIP"}},
        {"another month is not looked at", 1, 0, {"HS34001M340001_18021.ZIP"}, false, {}, {}, {}},
        {"a second party that is no hospital is not the hospital's", 1, 0, {"HM340001S34001_18031.ZIP"}, false, {}, {}, {}},
        {"fund accepts a package addressed to it: no swap, population 1", 2, 0, {"HM340001T34_18031.ZIP"}, true, {}, okb,
         {"T34 3 1:HM340001T34_18031.ZIP"}},
        {"fund reads an insurer's package to a hospital with the hospital as source", 2, 0,
         {"HS34001M340001_18031.ZIP"}, true, {}, okb, {"S34001 2 0:HS34001M340001_18031.ZIP"}},
        {"insurer accepts an H and a T package of one hospital", 2778, 0,
         {"TM340001S34001_18031.ZIP", "HM340001S34001_18031.ZIP"}, true, {}, okb,
         {"S34001 2 0:HM340001S34001_18031.ZIP,TM340001S34001_18031.ZIP"}},
        {"insurer: the other insurer's package is not its own", 2778, 0, {"HM340001S34002_18031.ZIP"}, false, {}, {}, {}},
        {"a name holding a line break or a tab is no package", 2778, 0,
         {"HM340001S34001_18031\nundo-move-back x.ZIP", "HM340001S34001_18031\tx.ZIP"}, false, {}, {}, {}},
        {"two H packages to one recipient", 2778, 0, {"HM340001S34001_18031.ZIP", "HM340001S34001_18032.ZIP"}, true,
         kRepeated, okb, {"S34001 2 0:HM340001S34001_18031.ZIP"}},
        {"packages of two hospitals", 2778, 0, {"HM340001S34001_18031.ZIP", "HM340002S34001_18031.ZIP"}, true, kMany,
         okb, {"S34001 2 0:HM340001S34001_18031.ZIP"}},
        {"unknown hospital", 2778, 0, {"HM349999S34001_18031.ZIP"}, true,
         QStringLiteral("Не определён источник: M349999"), {}, {}},
        {"unknown kind of source", 2778, 0, {"HX12S34001_18031.ZIP"}, true,
         QStringLiteral("Не определён тип источника: X12"), {}, {}},
        {"unknown insurer as recipient", 0, 1, {"HM340001S99999_18031.ZIP"}, true,
         QStringLiteral("Не определён адресат: S99999"), okb, {"S99999 2 0:HM340001S99999_18031.ZIP"}},
        {"unknown kind of recipient", 0, 1, {"HM340001X5_18031.ZIP"}, true,
         QStringLiteral("Не определён тип адресата: X5"), okb, {"X5 0 0:HM340001X5_18031.ZIP"}},
        {"no second party at all", 0, 1, {"HM340001_18031.ZIP"}, true, QStringLiteral("Не определён тип адресата: "),
         okb, {" 0 0:HM340001_18031.ZIP"}},
        {"hospital forms its own package: first party a hospital", 1, 1, {"HM340001S34002_18031.ZIP"}, true, {}, okb,
         {"S34002 2 0:HM340001S34002_18031.ZIP"}},
    };
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        script.clear();
        in.WhoDetail = r.who;
        in.Rgps = r.rgps;
        state.SenderCode = r.who == 2778 ? 34001 : 0;
        QList<Package> pkgs;
        for (const QString& f : r.files)
            pkgs.append(Package{f});
        put(pkgs);
        const DetectionResult res = detect();
        EXPECT_EQ(res.Found, r.found);
        if (!r.found) {
            EXPECT_TRUE(warnings().isEmpty());
            continue;
        }
        EXPECT_EQ(res.Proceed, r.message.isEmpty());
        EXPECT_EQ(warnings(), r.message.isEmpty() ? QStringList() : QStringList{r.message});
        if (r.source.isNull())
            continue;
        ASSERT_FALSE(state.SenderList.isEmpty());
        EXPECT_EQ(state.SenderList.first().Name, r.source);
        EXPECT_EQ(window.Label6->text(), r.source);
        QStringList got;
        for (const tolvek::rAdresat& a : state.SenderList.first().Recipients) {
            QStringList files;
            for (const tolvek::rFile& f : a.Packages)
                files << f.FileName;
            got << QStringLiteral("%1 %2 %3:%4").arg(a.Code).arg(a.Kind).arg(a.Kind == 3 ? 1 : 0).arg(files.join(u','));
        }
        EXPECT_EQ(got, r.recipients);
    }
}

// A package that lacks what the run relies on stops the detection with its name; nothing is
// written outside the package's own folder.
TEST_F(XmlPackageDetectionTest, DefectivePackagesAreRefusedByName)
{
    const QString name = QStringLiteral("HM340001S34001_18031.ZIP");
    struct Row {
        const char* what;
        Package pkg;
        QString message; // a part of the message
    };
    Package noRegister{name};
    noRegister.withRegister = false;
    Package noSchetElement{name};
    noSchetElement.withSchet = false;
    Package noCode{name};
    noCode.schet = el("NSCHET", "1") + el("DSCHET", "2018-04-02");
    Package badDate{name};
    badDate.schet = el("CODE", "1") + el("CODE_MO", "340001") + el("NSCHET", "1") + el("DSCHET", "02.04");
    Package climbing{name};
    climbing.registerEntry = QStringLiteral("../../") + name.left(name.size() - 4) + QStringLiteral(".XML");
    Package absolute{name};
    absolute.registerEntry = QStringLiteral("/tmp/") + name.left(name.size() - 4) + QStringLiteral(".XML");
    Package badMark{name};
    badMark.cases = {sluch("Ж123", "31")};
    // Two registers of one name in two folders: both would be unpacked onto one file.
    const QString reg = name.left(name.size() - 4) + QStringLiteral(".XML");
    Package twoFolders{name};
    twoFolders.registerEntry = QStringLiteral("a/") + reg;
    twoFolders.extra = {{QStringLiteral("b/") + reg, "<ZL_LIST/>"}};
    Package twoCases{name};
    twoCases.extra = {{QStringLiteral("b/") + reg.toLower(), "<ZL_LIST/>"}};
    Package twoPersons{name};
    twoPersons.extra = {{QStringLiteral("old/L") + reg.mid(1), "<PERS_LIST/>"}};
    Package caseFirst{name};
    caseFirst.withSchet = false;
    caseFirst.cases.append(QStringLiteral("</ZAP><SCHET>") + caseFirst.schet + QStringLiteral("</SCHET><ZAP>"));
    const QList<Row> table = {
        {"no register", noRegister, QStringLiteral("не содержит файла реестра HM340001S34001_18031.xml")},
        {"register without account", noSchetElement, QStringLiteral("нет сведений о счёте (SCHET)")},
        {"account without CODE", noCode, QStringLiteral("в сведениях о счёте нет CODE")},
        {"account date that is no date", badDate, QStringLiteral("is not a valid date")},
        {"register entry climbing out", climbing, QStringLiteral("недопустима")},
        {"register entry with an absolute name", absolute, QStringLiteral("недопустима")},
        {"a one-letter mark that is no digit", badMark, QStringLiteral("is not a valid integer")},
        {"two registers of one name in two folders", twoFolders,
         QStringLiteral("содержит две части с одним именем файла: \"a/%1\" и \"b/%1\"").arg(reg)},
        {"the register and one of its name in other letter case", twoCases,
         QStringLiteral("содержит две части с одним именем файла: \"%1\" и \"b/%2\"").arg(reg, reg.toLower())},
        {"two persons files", twoPersons,
         QStringLiteral("содержит две части с одним именем файла: \"L%1\" и \"old/L%1\"").arg(reg.mid(1))},
        {"cases before the account", caseFirst, QStringLiteral("случаи (SLUCH) стоят раньше сведений о счёте (SCHET)")},
    };
    in.WhoDetail = 2778;
    state.SenderCode = 34001;
    const QString outside = QFileInfo(dir.path()).dir().filePath(name.left(name.size() - 4) + QStringLiteral(".XML"));
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        script.clear();
        put({r.pkg});
        const DetectionResult res = detect(false);
        EXPECT_TRUE(res.Found);
        EXPECT_FALSE(res.Proceed);
        ASSERT_EQ(warnings().size(), 1);
        EXPECT_TRUE(warnings().first().contains(r.message)) << warnings().first().toStdString();
        EXPECT_TRUE(warnings().first().contains(name)) << warnings().first().toStdString();
        EXPECT_TRUE(script.messages(DialogKind::Question).isEmpty()); // no window
        EXPECT_FALSE(QFileInfo::exists(outside));
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/") + name.left(name.size() - 4) + QStringLiteral(".XML")));
        // Regression: a package refused before anything was unpacked left "temp/<package>/" and
        // "temp" empty.
        EXPECT_EQ(zared::intake::testing::EmptyFoldersUnder(dir.path()), QStringList());
    }
}

// A package is taken in only for the hospital the operator chose: the sender its name gives,
// its account's CODE_MO and every case's LPU must be that hospital's code. Otherwise it is
// refused before anything is taken, naming the file, the element and both codes.
TEST_F(XmlPackageDetectionTest, PackageOfAnotherHospitalIsRefused)
{
    const QString own = QStringLiteral("HS34001M340001_18031.ZIP");
    const QString other = QStringLiteral("HS34001M340002_18031.ZIP");
    const auto withLpu = [](const QString& idcase, const QString& lpu) {
        return "<SLUCH>" + el("IDCASE", idcase) + el("CODE_MES1", "1234") + el("VIDPOM", "31") + el("LPU", lpu) + "</SLUCH>";
    };
    const QString schet = el("CODE", "55") + el("NSCHET", "12/3") + el("DSCHET", "2018-04-02");
    struct Row {
        const char* what;
        QString file;
        QString codeMo;   // empty: no CODE_MO
        QStringList cases;
        QString message;  // empty: read
    };
    const QList<Row> table = {
        {"everything the chosen hospital's", own, "340001", {withLpu("1", "340001"), withLpu("2", "340001")}, {}},
        {"a file renamed to name another hospital", other, "340001", {withLpu("1", "340001")},
         "Пакет HS34001M340002_18031.ZIP не принят: отправитель в имени файла — больница с кодом 340002, а для "
         "приема выбрана больница \"Областная больница\" с кодом 340001."},
        {"CODE_MO of another hospital", own, "340002", {withLpu("1", "340002")},
         "Пакет HS34001M340001_18031.ZIP не принят: в реестре HS34001M340001_18031 элемент SCHET/CODE_MO = "
         "\"340002\", а для приема выбрана больница \"Областная больница\" с кодом 340001."},
        {"one case of another hospital", own, "340001", {withLpu("1", "340001"), withLpu("7", "340003")},
         "Пакет HS34001M340001_18031.ZIP не принят: в реестре HS34001M340001_18031 элемент SLUCH/LPU = \"340003\" "
         "(случай IDCASE 7) не совпадает с SCHET/CODE_MO = \"340001\"."},
        {"no CODE_MO", own, {}, {withLpu("1", "340001")}, "Пакет HS34001M340001_18031.ZIP: в сведениях о счёте нет CODE_MO"},
    };
    // The same hospital under a second code: any of its codes, as long as the package's own
    // codes agree with each other.
    const QList<Row> secondCode = {
        {"the hospital's second code throughout", "HS34001M340005_18031.ZIP", "340005", {withLpu("1", "340005")}, {}},
        {"CODE_MO the hospital's code other than the name's", own, "340005", {withLpu("1", "340005")},
         "Пакет HS34001M340001_18031.ZIP не принят: в реестре HS34001M340001_18031 элемент SCHET/CODE_MO = "
         "\"340005\", а отправитель в имени файла — больница с кодом 340001."},
        {"CODE_MO of another hospital, the chosen one of two codes", own, "340003", {withLpu("1", "340003")},
         "Пакет HS34001M340001_18031.ZIP не принят: в реестре HS34001M340001_18031 элемент SCHET/CODE_MO = "
         "\"340003\", а для приема выбрана больница \"Областная больница\" с кодом 340001 или 340005."},
    };
    in.WhoDetail = 1;
    in.Rgps = 0;
    state.CurLpuId = 1;
    const auto check = [&](const QList<Row>& rows) {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            QDir(dir.path()).removeRecursively();
            QDir().mkpath(dir.path());
            script.clear();
            Package p{r.file};
            p.schet = schet + (r.codeMo.isEmpty() ? QString() : el("CODE_MO", r.codeMo));
            p.cases = r.cases;
            put({p});
            const DetectionResult res = detect(true, true);
            EXPECT_TRUE(res.Found);
            if (r.message.isEmpty()) {
                EXPECT_TRUE(warnings().isEmpty()) << warnings().join('\n').toStdString();
                EXPECT_EQ(state.RepnCount[0], 1);
                continue;
            }
            EXPECT_FALSE(res.Proceed);
            EXPECT_EQ(warnings(), QStringList{r.message});
            EXPECT_TRUE(script.messages(DialogKind::Question).isEmpty()); // no window, no run
        }
    };
    check(table);
    db::Connection& c = db_->connection();
    c.execute("insert into lpu_mcod (lpu_id, mcod, name) values (1, '340005', 'Второй код')");
    check(secondCode);
    c.execute("delete from lpu_mcod where lpu_id = 1 and mcod = '340005'");
}

// The cases of a register decide the types of stay and the payment kinds the window offers.
TEST_F(XmlPackageDetectionTest, CasesGiveTypesAndPaymentKinds)
{
    struct Row {
        const char* what;
        QString file;
        QStringList cases;
        QList<int> types;      // slots of population 0, in order
        QString kinds;         // enabled radio buttons: "1" ОМС, "7" Реабилитация, "6" ВМП
        QString polyclinic;    // a hospital code whose H cases are day stays at a polyclinic
    };
    const QString h = QStringLiteral("HM340001S34001_18031.ZIP");
    const QString t = QStringLiteral("TM340001S34001_18031.ZIP");
    const QList<Row> table = {
        {"short standard code: round the clock", h, {sluch("3", "31")}, {1}, "1", {}},
        {"long code beginning \"дс\": day stay at a hospital", h, {sluch("дс1234567890123456", "31")}, {4}, "1", {}},
        {"long code beginning \"ДП\", then \"6\"", h, {sluch("ДП1234567890123456", "1"), sluch("6", "13")}, {2, 3}, "1", {}},
        {"high-tech kind in an ordinary register: round the clock only", h, {sluch("8", "32")}, {1}, "", {}},
        {"rehabilitation", h, {sluch("5", "5")}, {1}, "7", {}},
        {"a case without a standard, or with \"0\", is passed over", h, {sluch(QString(), "31"), sluch("0", "31")}, {}, "", {}},
        {"polyclinic hospital: every case a day stay at a polyclinic", h, {sluch("1", "31")}, {2}, "1", "M340001"},
        {"high-tech register: no mark of its own", t, {sluch("дс1234567890123456", "32")}, {1}, "6", {}},
        {"high-tech register without the high-tech kind: no type", t, {sluch("1", "31")}, {}, "", {}},
    };
    in.WhoDetail = 2778;
    state.SenderCode = 34001;
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        in.Codes.PolyclinicDayMcods = r.polyclinic.isEmpty() ? QStringList() : QStringList{r.polyclinic};
        Package p{r.file};
        p.cases = r.cases;
        put({p});
        const DetectionResult res = detect();
        ASSERT_TRUE(res.Found);
        QList<int> types;
        for (const tolvek::rRepn& slot : state.RepnList[0])
            types << slot.TipStac;
        EXPECT_EQ(types, r.types);
        EXPECT_EQ(state.RepnCount[0], r.types.size());
        for (int type = 1; type <= 4; ++type)
            EXPECT_EQ(window.TypeBox(type)->isChecked(), r.types.contains(type)) << type;
        QString kinds;
        if (window.RadioButton1->isEnabled())
            kinds += u'1';
        if (window.RadioButton2->isEnabled())
            kinds += u'7';
        if (window.RadioButton3->isEnabled())
            kinds += u'6';
        EXPECT_EQ(kinds, r.kinds);
        const tolvek::rFile& f = state.SenderList.first().Recipients.first().Packages.first();
        EXPECT_EQ(f.AccountNo, "12/3");
        EXPECT_EQ(f.AccountCode, 55);
        EXPECT_EQ(f.AccountDate, QDate(2018, 4, 2));
        EXPECT_EQ(f.RegFile, r.file.left(r.file.size() - 4));
        EXPECT_EQ(f.PersFile, "L" + r.file.mid(1, r.file.size() - 5));
    }
}

// The operator's choice: the payment kind keeps its packages and the unticked types lose their
// slots; cancelling or choosing nothing starts no run; a silent call asks nothing.
TEST_F(XmlPackageDetectionTest, ConfirmationChoicesAndTheirRemovals)
{
    in.WhoDetail = 2778;
    state.SenderCode = 34001;
    Package h{QStringLiteral("HM340001S34001_18031.ZIP")};
    h.cases = {sluch("1", "31"), sluch("дс1234567890123456", "31")};
    Package t{QStringLiteral("TM340001S34001_18031.ZIP")};
    t.cases = {sluch("1", "32")};
    t.schet = el("CODE", "77") + el("CODE_MO", "340001") + el("NSCHET", "T-1") + el("DSCHET", "2018-04-03");
    enum class Choice { Oms, Vmp, Rehab, None };
    struct Row {
        const char* what;
        bool ok;
        Choice choice;
        QList<int> untick;
        bool proceed;
        QStringList packages;  // what the recipient keeps
        QList<int> types;
        bool hFilesKept, tFilesKept;
    };
    const QList<Row> table = {
        {"ОМС keeps the H package, the T package and its files go", true, Choice::Oms, {}, true,
         {"HM340001S34001_18031.ZIP"}, {1, 4}, true, false},
        {"ВМП keeps the T package with its own account, the H files go", true, Choice::Vmp, {}, true,
         {"TM340001S34001_18031.ZIP"}, {1, 4}, false, true},
        {"Реабилитация drops the T package but deletes nothing", true, Choice::Rehab, {}, true,
         {"HM340001S34001_18031.ZIP"}, {1, 4}, true, true},
        {"an unticked type loses its slot", true, Choice::Oms, {1}, true, {"HM340001S34001_18031.ZIP"}, {4}, true, false},
        {"every type unticked: no data", true, Choice::Oms, {1, 4}, false, {"HM340001S34001_18031.ZIP"}, {}, true, false},
        {"no payment kind: no data", true, Choice::None, {}, false,
         {"HM340001S34001_18031.ZIP", "TM340001S34001_18031.ZIP"}, {1, 4}, true, true},
        {"cancelled", false, Choice::Oms, {}, false, {"HM340001S34001_18031.ZIP", "TM340001S34001_18031.ZIP"}, {1, 4},
         true, true},
    };
    const QString temp = dir.path() + QStringLiteral("/temp/");
    for (const Row& r : table) {
        SCOPED_TRACE(r.what);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        script.clear();
        put({h, t});
        tolvek::setXmlLoadPrompt([&r](tolvek::TF_XML_load& w) {
            for (QRadioButton* b : {w.RadioButton1, w.RadioButton2, w.RadioButton3}) {
                b->setAutoExclusive(false);
                b->setChecked(false);
                b->setAutoExclusive(true);
            }
            if (r.choice == Choice::Oms)
                w.RadioButton1->setChecked(true);
            else if (r.choice == Choice::Vmp)
                w.RadioButton3->setChecked(true);
            else if (r.choice == Choice::Rehab)
                w.RadioButton2->setChecked(true);
            for (int type : r.untick)
                w.TypeBox(type)->setChecked(false);
            return r.ok;
        });
        const DetectionResult res = detect(false, true);
        EXPECT_TRUE(res.Found);
        EXPECT_EQ(res.Proceed, r.proceed);
        const bool noData = r.ok && !r.proceed;
        EXPECT_EQ(warnings(), noData ? QStringList{QStringLiteral("Отсутствуют данные для формирования/приёма реестров")}
                                     : QStringList());
        QStringList kept;
        const auto& recipients = state.SenderList.first().Recipients;
        ASSERT_EQ(recipients.size(), 1);
        for (const tolvek::rFile& f : recipients.first().Packages)
            kept << f.FileName;
        EXPECT_EQ(kept, r.packages);
        if (r.choice == Choice::Vmp && r.ok) {
            EXPECT_EQ(recipients.first().Packages.first().AccountNo, "T-1");
            EXPECT_EQ(recipients.first().Packages.first().AccountCode, 77);
            EXPECT_EQ(res.VidOpIndex, 5);
            EXPECT_EQ(state.CurOplat, 6);
            EXPECT_EQ(state.OplatTag, "ВМП");
        }
        QList<int> types;
        for (const tolvek::rRepn& slot : state.RepnList[0])
            types << slot.TipStac;
        EXPECT_EQ(types, r.types);
        EXPECT_EQ(state.RepnCount[0], r.types.size());
        // Each package is unpacked into a folder named as its zip file.
        EXPECT_EQ(QFileInfo::exists(temp + "HM340001S34001_18031.ZIP/HM340001S34001_18031.xml"), r.hFilesKept);
        EXPECT_EQ(QFileInfo::exists(temp + "TM340001S34001_18031.ZIP/TM340001S34001_18031.xml"), r.tFilesKept);
    }

    // Headless, the window's question goes through the message service: its answer decides.
    tolvek::setXmlLoadPrompt({});
    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    put({h});
    script.clear();
    script.answer(dialogs::Answer::Ok);
    DetectionResult res = detect(false, false);
    EXPECT_TRUE(res.Proceed);
    ASSERT_EQ(script.messages(DialogKind::Question).size(), 1);
    EXPECT_EQ(script.messages(DialogKind::Question).first().caption, "Выбор файла с данными");
    EXPECT_TRUE(script.messages(DialogKind::Question).first().text.contains("[x] ОМС основная"));
    script.clear();
    script.answer(dialogs::Answer::Cancel);
    res = detect(false, true);
    EXPECT_FALSE(res.Proceed);

    // Silent: no window, every package found stays listed and the caller's Proceed is kept.
    put({h, t});
    script.clear();
    res = detect(true, true);
    EXPECT_TRUE(res.Found);
    EXPECT_TRUE(res.Proceed);
    EXPECT_TRUE(script.messages().isEmpty());
    EXPECT_EQ(state.SenderList.first().Recipients.first().Packages.size(), 2);
}

// Forming at an insurer: the accepted reports of the hospital's month become the packages to
// form, numbered on from XML_FILES.
TEST_F(XmlPackageDetectionTest, FormingBranchTakesTheAcceptedReports)
{
    db::Connection& c = db_->connection();
    db::Transaction tr(c);
    for (const auto& [repn, tip, see] : {std::tuple{9101, 1, 1}, std::tuple{9102, 2, 1}, std::tuple{9103, 3, 0}})
        c.execute(QStringLiteral("insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, see1, see2, see3) "
                                 "values (:r, 1, 1, :t, '0', '2018-03-01', '2018-03-31', :s, 1, 0)"),
                  {{"r", repn}, {"t", tip}, {"s", see}});
    // A second code of the hospital forms no second package and no second part.
    c.execute(QStringLiteral("insert into lpu_mcod (lpu_id, mcod) values (1, '340099')"));
    in.WhoDetail = 2778;
    in.Rgps = 1;
    in.VidOpIndex = 0;
    DetectionResult res = detect(true, false);
    EXPECT_TRUE(res.Found);
    ASSERT_EQ(state.SenderList.size(), 1);
    const tolvek::rSender& s = state.SenderList.first();
    EXPECT_EQ(s.Code, "M340001");
    ASSERT_EQ(s.Recipients.size(), 1);
    const tolvek::rAdresat& a = s.Recipients.first();
    EXPECT_EQ(a.Kind, 2);
    EXPECT_EQ(a.Name, "Заречье-Мед");
    ASSERT_EQ(a.Packages.size(), 1);
    EXPECT_EQ(a.Packages.first().FileName, "HS34001M340001_18030.xml");
    EXPECT_EQ(a.Packages.first().PersFile, "LS34001M340001_18030");
    EXPECT_TRUE(a.TypeFlags[0] && a.TypeFlags[1] && !a.TypeFlags[2]);
    ASSERT_EQ(state.RepnCount[0], 2);
    EXPECT_EQ(state.RepnList[0][0].RepN, 9101);
    EXPECT_EQ(state.RepnList[0][1].TipStac, 2);
    EXPECT_EQ(state.RepnList[0][0].Parts.size(), 1);
    EXPECT_EQ(state.RepnList[0][0].Parts.first().Smo, 34001);
    EXPECT_TRUE(window.RadioButton1->isChecked());
    EXPECT_TRUE(window.CheckBox4->isChecked());
    EXPECT_FALSE(window.CheckBox5->isEnabled());

    // The fund finds no out-of-territory report of that month.
    in.WhoDetail = 2;
    res = detect(true, true);
    EXPECT_TRUE(res.Found);
    EXPECT_FALSE(res.Proceed);
    EXPECT_EQ(warnings(), QStringList{QStringLiteral("Не найдены данные для выгрузки.\rВнимательно проверьте указанные "
                                                     "параметры.")});
    tr.rollback();
}

// A report committed by an intake run that has not finished is not formed: the database lets
// it carry no accepted marks until the run clears its own.
TEST_F(XmlPackageDetectionTest, FormingBranchSkipsAReportWhoseIntakeHasNotFinished)
{
    db::Connection& c = db_->connection();
    db::Transaction tr(c);
    c.execute(QStringLiteral("insert into reports (repn, lpu, oplat, tip_stac, inogor, date_beg, date_end, see1, see2, see3, "
                             "intake_run, intake_marked) values (9111, 1, 1, 1, '0', '2018-03-01', '2018-03-31', 0, 0, 0, "
                             "'WS-77:4242', current_timestamp)"));
    EXPECT_THROW(c.execute(QStringLiteral("update reports set see1=1, see2=1 where repn=9111")), std::exception);
    in.WhoDetail = 2778;
    in.Rgps = 1;
    in.VidOpIndex = 0;
    DetectionResult res = detect(true, true);
    EXPECT_FALSE(res.Proceed);
    EXPECT_EQ(state.RepnCount[0], 0);

    c.execute(QStringLiteral("update reports set intake_run=null, intake_marked=null where repn=9111"));
    c.execute(QStringLiteral("update reports set see1=1, see2=1 where repn=9111"));
    res = detect(true, true);
    ASSERT_EQ(state.RepnCount[0], 1);
    EXPECT_EQ(state.RepnList[0][0].RepN, 9111);
    tr.rollback();
}

} // namespace

// Regression: the detection made a package's work folder "temp/<package>" and then unpacked into
// it, read its register and removed its files by their paths, as it did with "temp": a link put in
// the place of either while the package was unpacked (the moment the folder appeared, or a while
// after) had the package's files written into the folder it led to, read from there and removed
// there. Both folders are held by their descriptors from the moment they are found or made: the
// other folder stays as it was, and the detection goes on in its own folders or stops naming what
// it met.
TEST_F(XmlPackageDetectionTest, AWorkFolderSwappedForALinkWhileThePackageIsUnpackedIsNeverFollowed)
{
    const QString name = QStringLiteral("HM340001S34001_18031.ZIP");
    using Swap = zared::testing::SwapWatcher::Swap;
    const struct {
        const char* what;
        Swap swap;
        int delayUs;
    } cases[] = {
        {"the package's folder, as it appears", Swap::Entry, 0},
        {"the package's folder, a while after", Swap::Entry, 300},
        {"the package's folder, later still", Swap::Entry, 2000},
        {"temp itself, as the package's folder appears", Swap::Folder, 0},
    };
    in.WhoDetail = 2778;
    state.SenderCode = 34001;
    zared::testing::TempDir other;
    const QString outside = other.file(QStringLiteral("another hospital"));
    QDir().mkpath(outside);
    QFile theirs(outside + QStringLiteral("/theirs.xml"));
    ASSERT_TRUE(theirs.open(QIODevice::WriteOnly));
    theirs.write("<ZL_LIST/>");
    theirs.close();
    const QMap<QString, QByteArray> before = zared::testing::treeSnapshot(outside);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path() + QStringLiteral("/temp"));
        script.clear();
        put({Package{name}});
        zared::testing::SwapWatcher::Options o;
        o.swap = c.swap;
        o.delayUs = c.delayUs;
        zared::testing::SwapWatcher watcher(dir.path() + QStringLiteral("/temp"), name, outside, o);

        const DetectionResult res = detect();

        EXPECT_TRUE(res.Found);
        if (c.delayUs == 0)
            EXPECT_TRUE(watcher.waitSwapped(10000)) << watcher.report();
        watcher.stop();
        EXPECT_EQ(zared::testing::treeSnapshot(outside), before) << watcher.report() << "\n"
                                                                 << warnings().join(u'\n').toStdString();
    }
}
