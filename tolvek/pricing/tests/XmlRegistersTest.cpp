/*
 * Checks the XML package that an upload run writes for insurer 2778 and for out-of-territory
 * patients: the text in its register and persons files, the entries of its zip, the notes and
 * dialogs of the run and the uploaded mark on the reports. A package test shapes the fixture's
 * state, setup and database, calls run() or MakeReportDocuments(), then opens the zip and reads
 * elements through at() or compares whole trees through difference(). Loops that call SetUp()
 * again still undo their own SQL changes by hand, so a new change to a row needs its restore
 * beside the others.
 */
#include "DocumentsFixture.h"
#include "XmlRegisters.h"

#include "platform/db/Query.h"
#include "platform/xlsx/ZipPackage.h"
#include "tolvek/core/Currency.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <functional>
#include "platform/sourcedir/SourceDir.h"
#include "tolvek/intake/tests/FolderTree.h"

using namespace zared;
using namespace zared::pricing;
using namespace zared::pricing::testing;

namespace {

// Relative to repDir(), which ends in a separator because the tests join the two with a plain "+".
const QString kLocalZip = QStringLiteral("temp/2778/HS34001M340001_18031.zip");
const QString kRegister = QStringLiteral("HS34001M340001_18031.xml");
const QString kPersons = QStringLiteral("LS34001M340001_18031.xml");

// The element reached by the path of names ("ZAP/SLUCH/SUMV"), each step the first of its name
// unless written "NAME[i]" (0-based); null when there is none.
xmlNodePtr find(xmlNodePtr node, const QString& path)
{
    // Each step narrows node to one child, so "ZAP[1]/SLUCH" goes to the second ZAP and then to
    // the first SLUCH inside it. The root's own name is not part of the path.
    for (const QString& step : path.split(u'/')) {
        const int open = step.indexOf(u'[');
        const QString name = open < 0 ? step : step.left(open);
        // For "ZAP[1]", mid() leaves "1]" and chopped(1) leaves "1". Text that is not a number
        // turns into 0 and so selects the first element.
        const int index = open < 0 ? 0 : step.mid(open + 1).chopped(1).toInt();
        // The temporary made by toLatin1() lives to the end of this full expression, so the
        // pointer stays valid during the call.
        const auto list = xlsx::children(node, name.toLatin1().constData());
        if (index >= int(list.size()))
            return nullptr;
        node = list.at(size_t(index));
    }
    return node;
}

// The element's text, or with "@TS" at the end its attribute TS ("<no TS>" without one).
QString at(xmlNodePtr root, const QString& path)
{
    // "SCHET/KOL_KD[2]@TS" is cut by three characters to "SCHET/KOL_KD[2]" before the search, so
    // the index still sits at the end of its step.
    const bool attribute = path.endsWith(QStringLiteral("@TS"));
    xmlNodePtr n = find(root, attribute ? path.chopped(3) : path);
    if (!n)
        return QStringLiteral("<none>");
    if (attribute)
        return xlsx::hasAttr(n, "TS") ? xlsx::attr(n, "TS") : QStringLiteral("<no TS>");
    return xlsx::textOf(n);
}

// Compares two element trees: names, attributes, texts of leaves, children in order. Returns
// the path of the first difference, empty when equal.
QString difference(xmlNodePtr a, xmlNodePtr b, const QString& path)
{
    // The caller has already appended the child's position, counted among all element children and
    // not among those of one name. "/R[1]/B" therefore means that B is the second child of R.
    const QString here = path + u'/' + QString::fromUtf8(reinterpret_cast<const char*>(a->name));
    if (xmlStrcmp(a->name, b->name) != 0)
        return here + QStringLiteral(" is ") + QString::fromUtf8(reinterpret_cast<const char*>(b->name));
    // Presence is compared as well as the value, so an empty TS on one side and no TS on the other
    // count as a difference. TS is the one attribute looked at.
    if (xlsx::attr(a, "TS") != xlsx::attr(b, "TS") || xlsx::hasAttr(a, "TS") != xlsx::hasAttr(b, "TS"))
        return here + QStringLiteral("@TS");
    // Only element nodes are collected, so indentation, line breaks and comments between elements
    // cannot cause a difference.
    std::vector<xmlNodePtr> ca, cb;
    for (xmlNodePtr c = a->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            ca.push_back(c);
    for (xmlNodePtr c = b->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE)
            cb.push_back(c);
    // Text is compared only when both nodes are leaves. A leaf facing a node with children is
    // caught by the count check at the end.
    if (ca.empty() && cb.empty() && xlsx::textOf(a) != xlsx::textOf(b))
        return here + QStringLiteral(" = \"") + xlsx::textOf(b) + QStringLiteral("\", expected \"") + xlsx::textOf(a) + u'"';
    // Children are compared before their counts, up to the shorter list. An element missing from
    // the middle is then reported at its own position, as a differing name or text, which says
    // more than two totals.
    for (size_t i = 0; i < std::min(ca.size(), cb.size()); ++i) {
        const QString d = difference(ca[i], cb[i], here + u'[' + QString::number(i) + u']');
        if (!d.isEmpty())
            return d;
    }
    // Reached only when the shared leading children are equal, so the surplus elements stand at
    // the end of the longer list.
    if (ca.size() != cb.size())
        return here + QStringLiteral(": %1 elements, expected %2").arg(cb.size()).arg(ca.size());
    return {};
}

} // namespace

TEST(XmlRegisterFormats, NameCaseAndDates)
{
    // Outer spaces go and both halves of a hyphenated name get their own capital. A name with an
    // underscore comes back untouched, and a blank one becomes empty.
    const struct {
        const char* in;
        const char* out;
    } names[] = {{"  иванова-петрова мария ", "Иванова-Петрова Мария"},
                 {"ИВАНОВ", "Иванов"},
                 {"ИВАН_ОВ", "ИВАН_ОВ"},
                 {"   ", ""}};
    for (const auto& c : names)
        EXPECT_EQ(NameCase(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    // With withTime set, a date without a time gets midnight, and the hour in "9:05:07" is padded
    // to "09". A blank input gives an empty text instead of an exception.
    const struct {
        const char* in;
        bool withTime;
        const char* out;
    } dates[] = {{"04.05.2008", false, "2008-05-04"},
                 {"04.05.2008", true, "2008-05-04 00:00:00"},
                 {"01.03.2018 9:05:07", true, "2018-03-01 09:05:07"},
                 {" ", false, ""}};
    for (const auto& c : dates)
        EXPECT_EQ(XmlDateText(QString::fromUtf8(c.in), c.withTime), QString::fromUtf8(c.out)) << c.in;
    // "31.02.2018" has the right form but names no real day, so checking the pattern alone would
    // not be enough to make this throw.
    EXPECT_THROW(XmlDateText(QStringLiteral("31.02.2018"), false), tolvek::ConversionError);
    EXPECT_THROW(XmlDateText(QStringLiteral("вчера"), true), tolvek::ConversionError);
}

TEST(XmlRegisterFormats, AddXmlElementPresence)
{
    // The document is built in memory, so AddXmlElement is tested without a run or a database.
    xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    xmlNodePtr root = xmlNewDocNode(doc, nullptr, reinterpret_cast<const xmlChar*>("R"), nullptr);
    xmlDocSetRootElement(doc, root);
    xmlNodePtr n = nullptr;
    // An empty value with the last argument false adds nothing and leaves n null. The same call
    // with true, for "B" below, adds an empty element.
    AddXmlElement(doc, root, n, QStringLiteral("A"), {}, {}, {}, false);
    EXPECT_EQ(n, nullptr);
    AddXmlElement(doc, root, n, QStringLiteral("B"), {}, {}, {}, true);
    // n is moved to the element just added, which is why the text and TS checks below read it
    // directly. The text comes out as "40", without the "x" passed next to it.
    AddXmlElement(doc, root, n, QStringLiteral("KOL_KD"), QStringLiteral("40"), QStringLiteral("x"), QStringLiteral("3"), false);
    EXPECT_EQ(xlsx::children(root, "A").size(), 0u);
    EXPECT_EQ(xlsx::children(root, "B").size(), 1u);
    EXPECT_EQ(xlsx::textOf(n), QStringLiteral("40"));
    EXPECT_EQ(xlsx::attr(n, "TS"), QStringLiteral("3"));
    // Frees the whole tree, root and n included. The checks above are EXPECTs, so a failed one
    // still lets the test get here.
    xmlFreeDoc(doc);
}

// The register of the insurer forming (the fund's acts database connected) against the
// expected file, element by element; the package's entries, their order and encoding.
TEST_F(DocumentsTest, XmlPackageOfInsurerForming)
{
    uploadMode();
    setup().whoDetail = 2778;
    setup().actsDb = &acts();
    // These two files lie in "temp" itself, not in the insurer's subfolder, and the run is
    // expected to pack them. Each QFile is destroyed at the end of its pass, which flushes the
    // content before the run reads it.
    for (const char* name : {"EMP_LIST_340001.XML", "HOLDING.XML"}) {
        QFile f(repDir() + QStringLiteral("temp/") + QString::fromLatin1(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<x/>");
    }
    const DocumentsOutcome o = run(QStringLiteral("2778"));
    // Asserted, because a stopped run leaves no zip for the reader below to open.
    ASSERT_FALSE(o.stopped);
    EXPECT_EQ(o.package, repDir() + kLocalZip);

    xlsx::ZipReader zip(repDir() + kLocalZip);
    // The list comparison is positional, so this fixes the order as well as the content: persons,
    // register, directory files, then the workbook.
    EXPECT_EQ(zip.names(), (QStringList{kPersons, kRegister, "EMP_LIST_340001.XML", "HOLDING.XML",
                                        QStringLiteral("Sreestr1(ОМС)_Альфа.xlsx")}));
    const QByteArray bytes = zip.read(kRegister);
    // The encoding is checked on the raw bytes, since a parser would decode them and hide a
    // mismatch between the declaration and the data. In the next literal the escape \xC1 ends at
    // "<", which is not a hex digit.
    EXPECT_TRUE(bytes.startsWith("<?xml version=\"1.0\" encoding=\"windows-1251\"?>"));
    EXPECT_TRUE(bytes.contains("<SPOLIS>\xC0\xC1</SPOLIS>")); // "АБ" in windows-1251

    QFile expectedFile((zared::sourceDir() + QStringLiteral("/tolvek/pricing/tests/data/register-insurer-forming.xml")));
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
    xlsx::XmlDocument expected(expectedFile.readAll(), QStringLiteral("expected"));
    xlsx::XmlDocument actual(bytes, kRegister);
    // The expected tree goes first because difference() words its message that way round.
    // Comparing its result with an empty string makes a failure print the path of the first
    // mismatch.
    EXPECT_EQ(difference(expected.root(), actual.root(), QString()), QString());

    // Only the zip stays; the reports of the package are marked.
    QStringList left;
    for (QDirIterator it(repDir() + QStringLiteral("temp/2778"), QDir::Files); it.hasNext();)
        left << QFileInfo(it.next()).fileName();
    EXPECT_FALSE(left.join(u' ').contains(QStringLiteral(".xml")));
    // Ordered by number, so the first row is the report whose cases were packed. The second row
    // must stay 0, which shows that the marking does not spill over to a report outside the
    // package.
    db::Query q(ibdb(), QStringLiteral("select repn, uploaded from reports order by repn"));
    q.open();
    EXPECT_EQ(q.fieldByName("UPLOADED").asInt(), 1);
    q.next();
    EXPECT_EQ(q.fieldByName("UPLOADED").asInt(), 0);
}

// The hospital's directory files wait in the report folder's "temp", which others write: a link
// planted under one's name never puts the file it leads to into the package that goes out; the
// package is refused naming it, and nothing is marked as uploaded.
TEST_F(DocumentsTest, ALinkUnderADirectoryFilesNameNeverGoesOutInThePackage)
{
    uploadMode();
    setup().whoDetail = 2778;
    setup().actsDb = &acts();
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("other.xml");
    {
        // The inner block closes both files, so their content is on disk before the run starts.
        QFile f(outside);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("<other-hospital/>");
        QFile emp(repDir() + QStringLiteral("temp/EMP_LIST_340001.XML"));
        ASSERT_TRUE(emp.open(QIODevice::WriteOnly));
        emp.write("<x/>");
    }
    // On Unix this creates a symbolic link, so opening HOLDING.XML by its path would read the file
    // in the other directory.
    ASSERT_TRUE(QFile::link(outside, repDir() + QStringLiteral("temp/HOLDING.XML")));
    // Stays empty if run() does not throw, and the check below then fails for want of the file
    // name and the word for a link.
    QString refusal;
    try {
        run(QStringLiteral("2778"));
    } catch (const std::exception& e) {
        refusal = QString::fromStdString(e.what());
    }
    EXPECT_TRUE(refusal.contains(QStringLiteral("HOLDING.XML")) && refusal.contains(QStringLiteral("ссылкой")))
        << refusal.toStdString();
    // A refused run need not leave a zip, so its absence is accepted. If one is there, no entry
    // may hold the text of the linked file.
    if (QFileInfo::exists(repDir() + kLocalZip)) {
        xlsx::ZipReader zip(repDir() + kLocalZip);
        for (const QString& name : zip.names())
            EXPECT_FALSE(zip.read(name).contains("other-hospital")) << name.toStdString();
    }
    EXPECT_EQ(ibdb().scalar(QStringLiteral("select count(*) from reports where uploaded = 1")).toInt(), 0);
}

TEST_F(DocumentsTest, XmlRegisterVariants)
{
    // One element to look up, with the path written in the notation of at(), and the exact text it
    // must have.
    struct Expect {
        const char* path;
        const char* text;
    };
    // One run of the table: prepare changes the database or the setup, the two lists are looked up
    // in the register and the persons file, and messages is the complete list of information
    // dialogs expected. An empty list of messages means that no such dialog may appear.
    struct Variant {
        const char* name;
        std::function<void(DocumentsTest&)> prepare;
        QList<Expect> register_;
        QList<Expect> persons;
        QStringList messages;
    };
    const QList<Variant> variants = {
        {"DBF report taken in",
         [](DocumentsTest& t) {
             // With forming off and xmlrep left at 0 the report counts as received in DBF:
             // DATA_FORMAT says so, DZ comes from the stacion row, and the payment elements OPLATA
             // and SUMP are absent.
             t.setup().forming = false;
             t.ibdb().execute(QStringLiteral("update stacion set dz = '2018-02-28' where id_ill = 1001"));
         },
         {{"ZAP/SLUCH/DZ", "2018-02-28"}, {"ZAP/SLUCH/DOPFOND", "0"}, {"ZAP[1]/SLUCH/DOPFOND", "1"}, {"ZAP/SLUCH/OPLATA", "<none>"},
          {"ZAP/SLUCH/SUMV", "30000.50"}, {"ZAP/SLUCH[1]/PRVS", "0"}, {"ZAP/SLUCH[1]/IDDOKT", "0"},
          {"ZAP/SLUCH[1]/VR_SPEC", "027"}, {"ZAP/SLUCH[1]/SUMV", "10000.00"}, {"ZAP/SLUCH[1]/SUMP", "<none>"},
          {"ZAP/PACIENT/ID_PAC", "1001"}},
         {{"ZGLV/DATA_FORMAT", "DBF"}, {"PERS/ID_PAC", "1001"}},
         {}},
        {"XML report taken in",
         [](DocumentsTest& t) {
             // xmlrep = 1 selects the XML route. The dz date is set as in the previous variant,
             // yet DZ is expected to be absent, so the two variants together show that the element
             // depends on the route.
             t.ibdb().execute(QStringLiteral("update reports set xmlrep = 1 where repn = 101"));
             t.ibdb().execute(QStringLiteral("update stacion set dz = '2018-02-28' where id_ill = 1001"));
             t.setup().forming = false;
             // On this route ID_PAC is taken from PacientList, giving "P-1001" and not "1001". A
             // received case with no entry in the list stops the build, as
             // StoppedXmlBuildLeavesNoFilesAndMarksTheStop shows.
             for (int id : {1001, 1003, 1004}) {
                 tolvek::oPacient p;
                 p.IdIll = id;
                 p.IdPac = QStringLiteral("P-%1").arg(id);
                 t.st().PacientList << p;
             }
         },
         {{"ZAP/PACIENT/ID_PAC", "P-1001"}, {"ZAP/SLUCH/DOPFOND", "<none>"}, {"ZAP/SLUCH/DZ", "<none>"},
          {"ZAP/SLUCH[1]/PRVS", "27"}, {"ZAP/SLUCH[1]/IDDOKT", "111"}, {"ZAP/SLUCH[1]/VR_SPEC", "<none>"},
          {"SCHET/DSCHET", "2018-04-01"}},
         {{"ZGLV/DATA_FORMAT", "<none>"}, {"PERS/ID_PAC", "P-1001"}},
         {}},
        {"insurer forming without the acts database",
         [](DocumentsTest&) {},
         {{"ZAP/SLUCH/OPLATA", "2"}, {"ZAP/SLUCH/SANK_IT", "500.00"}, {"ZAP/SLUCH/SANK", "<none>"},
          {"ZAP/SLUCH/SUMP", "29500.50"}, {"ZAP/SLUCH[1]/SUMP", "0"}, {"ZAP[1]/SLUCH/OPLATA", "1"},
          {"ZAP[1]/SLUCH/SANK_IT", "<none>"}},
         {},
         {QStringLiteral("Выгрузка санкций: ID - 1001\rНет соединения с базой актов")}},
        {"a case whose stay is not a treatment stage",
         [](DocumentsTest& t) {
             t.setup().forming = false;
             t.ibdb().execute(QStringLiteral("update mtl set vidmtl = 1 where id = 5004"));
         },
         {{"ZAP[1]/SLUCH/USL/IDSERV", "4"}, {"ZAP[1]/SLUCH/USL/CODE_USL", "A16.12.001"}, {"ZAP[1]/SLUCH[1]", "<none>"},
          {"ZAP[1]/SLUCH/SUMV", "8000.00"}},
         {},
         {}},
        {"a report received as dBase states no claim per stay: its stays are invoiced at their cost",
         [](DocumentsTest& t) { t.ibdb().execute(QStringLiteral("update mtl set cost_sf = null where id_ill = 1001")); },
         {{"ZAP/SLUCH/SUMV", "30000.50"}, {"ZAP/SLUCH[1]/SUMV", "10000.00"}, {"ZAP/SLUCH[2]/SUMV", "20000.50"},
          {"ZAP/SLUCH/SUMP", "29500.50"}},
         {},
         {QStringLiteral("Выгрузка санкций: ID - 1001\rНет соединения с базой актов")}},
        {"a newborn in the first quarter keeps an empty NOVOR",
         [](DocumentsTest& t) {
             // monthIndex keeps the fixture's value here and NOVOR is written empty. The next
             // variant differs only in setting it to 3, and the same patient then gets "0".
             t.setup().forming = false;
             t.ibdb().execute(QStringLiteral("update stacion set vozrastm = 0 where id_ill = 1001"));
         },
         {{"ZAP/PACIENT/NOVOR", ""}, {"ZAP[1]/PACIENT/NOVOR", "0"}},
         {},
         {}},
        {"a newborn after the first quarter gets NOVOR 0",
         [](DocumentsTest& t) {
             t.setup().forming = false;
             t.setup().monthIndex = 3;
             t.ibdb().execute(QStringLiteral("update stacion set vozrastm = 0 where id_ill = 1001"));
         },
         {{"ZAP/PACIENT/NOVOR", "0"}},
         {},
         {}},
        {"no paid days of a type of stay",
         [](DocumentsTest& t) {
             // With the paid days of two cases set to zero, the first KOL_KD must be empty and
             // carry no TS, while the third still has its 15 days with TS "3". Changing tip_stac
             // also moves USL_OK and IDSP.
             t.setup().forming = false;
             t.ibdb().execute(QStringLiteral("update reports set tip_stac = 3 where repn = 101"));
             t.ibdb().execute(QStringLiteral("update mtl set kdoms = 0 where id_ill in (1001, 1003)"));
         },
         {{"SCHET/KOL_KD[0]", ""}, {"SCHET/KOL_KD[0]@TS", "<no TS>"}, {"SCHET/KOL_KD[2]", "15"},
          {"SCHET/KOL_KD[2]@TS", "3"}, {"SCHET/KOL_KD[3]@TS", "<no TS>"}, {"ZAP/SLUCH/USL_OK", "23"}, {"ZAP/SLUCH/IDSP", "34"}},
         {},
         {}},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        // Called again for each variant to start from the fixture's initial state. The patient
        // list is cleared as well, so entries added by the XML variant cannot reach a later one.
        SetUp();
        st().PacientList.clear();
        uploadMode();
        setup().whoDetail = 2778;
        setup().actsDb = nullptr;
        // Runs after the defaults above, so a variant can override any of them.
        v.prepare(*this);
        const DocumentsOutcome o = run(QStringLiteral("2778"));
        // All rows that any variant touches are put back here, whichever variant ran. This comes
        // before the first ASSERT, which would leave the test at once and keep the changed rows.
        ibdb().execute(QStringLiteral("update reports set xmlrep = 0, tip_stac = 1 where repn = 101"));
        ibdb().execute(QStringLiteral("update mtl set vidmtl = 0 where id = 5004"));
        ibdb().execute(QStringLiteral("update stacion set vozrastm = 118, dz = null where id_ill = 1001"));
        ibdb().execute(QStringLiteral("update mtl set kdoms = 10 where id = 5001"));
        ibdb().execute(QStringLiteral("update mtl set kdoms = 5 where id = 5002"));
        ibdb().execute(QStringLiteral("update mtl set kdoms = 4 where id = 5004"));
        ibdb().execute(QStringLiteral("update mtl set cost_sf = iif(id = 5001, 10500, 20000.50) where id_ill = 1001"));
        ASSERT_FALSE(o.stopped);
        EXPECT_EQ(dialogs_.texts(dialogs::DialogKind::Information), v.messages);
        // Without this the next variant would see this one's messages too and fail the exact
        // comparison.
        dialogs_.clear();
        xlsx::ZipReader zip(repDir() + kLocalZip);
        xlsx::XmlDocument reg(zip.read(kRegister), kRegister);
        xlsx::XmlDocument pers(zip.read(kPersons), kPersons);
        for (const Expect& e : v.register_)
            EXPECT_EQ(at(reg.root(), QString::fromLatin1(e.path)), QString::fromUtf8(e.text)) << e.path;
        for (const Expect& e : v.persons)
            EXPECT_EQ(at(pers.root(), QString::fromLatin1(e.path)), QString::fromUtf8(e.text)) << e.path;
        // The variants write a zip of the same name, so the folder is removed to keep a later
        // check from reading an earlier package.
        QDir(repDir() + QStringLiteral("temp")).removeRecursively();
    }
}

// A federal code the register has to write empty (a profile, a bed profile, a result or an
// outcome) leaves the receiver without it: the act names each case and stay and the elements.
TEST_F(DocumentsTest, XmlPackageNamesTheFederalCodesItWritesEmpty)
{
    // The guard runs however the body is left, including the return made by a failed ASSERT, so
    // the rows cannot stay changed.
    const auto restore = qScopeGuard([this] {
        ibdb().execute(QStringLiteral("update mtl set rslt = null, ishod = null, pr_fed = null, "
                                      "profil_bed = iif(id = 5001, 5, null), pr_oms = iif(id = 5004, 1, pr_oms)"));
        ibdb().execute(QStringLiteral("update stacion set rslt = iif(id_ill in (1001, 1002), 101, null), "
                                      "ishod = iif(id_ill in (1001, 1002), 101, null), pr_fed = iif(id_ill = 1002, 5, null)"));
    });
    // Every code is filled in first, so the first pass must produce no notes at all. Each line
    // expected in the second pass then comes from a value blanked on purpose.
    ibdb().execute(QStringLiteral("update mtl set rslt = 101, ishod = 102, profil_bed = 5, pr_fed = 97"));
    ibdb().execute(QStringLiteral("update stacion set rslt = 101, ishod = 102, pr_fed = 97"));
    const QString header = QStringLiteral("Пакет XML HS34001M340001_18031.zip: элементы записаны пустыми, получатель "
                                          "пакета не узнает этих значений:");
    for (const bool blanked : {false, true}) {
        SCOPED_TRACE(blanked);
        SetUp();
        uploadMode();
        setup().whoDetail = 2778;
        setup().actsDb = nullptr;
        if (blanked) {
            // Zero in profil_bed counts as no code, just as null does in rslt. The stay is
            // therefore listed with both PROFIL_BED and RSLT.
            ibdb().execute(QStringLiteral("update mtl set rslt = null, profil_bed = 0 where id = 5002"));
            ibdb().execute(QStringLiteral("update stacion set ishod = null, pr_fed = null where id_ill = 1003"));
            // A bed profile without a federal profile of care.
            ibdb().execute(QStringLiteral("update mtl set pr_fed = null, pr_oms = 3 where id_ill = 1003"));
        }
        const DocumentsOutcome o = run(QStringLiteral("2778"));
        ASSERT_FALSE(o.stopped);
        // The header appears only when something follows it. A line with "этап" and a number names
        // a stay, one without it names the case, and each lists the elements left empty.
        const QStringList expected = blanked
            ? QStringList{header, QStringLiteral("Иванов (ист.бол. 15/1, этап 2): \"PROFIL_BED\", \"RSLT\""),
                          QStringLiteral("Абрамов (ист.бол. 17/1): \"PROFIL\", \"ISHOD\""),
                          QStringLiteral("Абрамов (ист.бол. 17/1, этап 1): \"PROFIL\"")}
            : QStringList{};
        EXPECT_EQ(o.notes, expected);
        QDir(repDir() + QStringLiteral("temp")).removeRecursively();
    }
}

TEST_F(DocumentsTest, XmlPackageOfOutOfTerritoryPatients)
{
    uploadMode();
    QDir().mkpath(repDir() + QStringLiteral("temp"));
    const QString doc = repDir() + QStringLiteral("temp/Sreestri1.xlsx");
    QFile f(doc);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("workbook");
    // Closed by hand because f lives until the end of the test, and the run must find the text
    // already written.
    f.close();
    st().PackageDocs = {doc};
    // Called directly because run() takes an insurer's code, while this package is chosen by a
    // population filter.
    const DocumentsOutcome o = MakeReportDocuments(st(), setup(), PopulationFilter::outOfTerritory(QStringLiteral("34")), true);
    ASSERT_FALSE(o.stopped);
    const QString zipPath = repDir() + QStringLiteral("temp/Иногородние/HT34M340001_18031.zip");
    EXPECT_EQ(o.package, zipPath);
    xlsx::ZipReader zip(zipPath);
    // The workbook goes in under its file name alone, although PackageDocs gives its full path.
    EXPECT_EQ(zip.names(), (QStringList{"LT34M340001_18031.xml", "HT34M340001_18031.xml", "Sreestri1.xlsx"}));
    xlsx::XmlDocument reg(zip.read(QStringLiteral("HT34M340001_18031.xml")), QStringLiteral("register"));
    EXPECT_EQ(at(reg.root(), QStringLiteral("ZAP/PACIENT/SMO")), QStringLiteral("45001"));
    EXPECT_EQ(at(reg.root(), QStringLiteral("ZAP/PACIENT/ST_OKATO")), QStringLiteral("37000"));
    EXPECT_EQ(at(reg.root(), QStringLiteral("ZAP[1]")), QStringLiteral("<none>"));
    EXPECT_EQ(at(reg.root(), QStringLiteral("SCHET/SUMMAV")), QStringLiteral("6000.00"));
    db::Query q(ibdb(), QStringLiteral("select uploaded from reports where repn = 102"));
    q.open();
    EXPECT_EQ(q.fieldByName("UPLOADED").asInt(), 1);
}

TEST_F(DocumentsTest, StoppedXmlBuildLeavesNoFilesAndMarksTheStop)
{
    // repn is the report that must end up marked as stopped: 101 for the insurer's run, 102 for
    // the out-of-territory one.
    const struct {
        const char* name;
        bool outOfTerritory;
        const char* message;
        int repn;
    } cases[] = {{"a received patient not found", false, "Запись не найдена в архиве: 1001", 101},
                 {"a territory without an insurer", true,
                  "Не определена территория страхования!\nПациент: Дмитриев Дмитрий Дмитриевич (ист.бол. 20/1), "
                  "территория страхования 45: в справочнике СМО нет страховой организации этой территории.",
                  102}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        uploadMode();
        setup().forming = false;
        st().TemplateDir = out() + QStringLiteral("/no-templates");
        // Both causes are set up in both passes. The insurer's run meets received patients missing
        // from PacientList, and the other run meets territory 45 with no insurer left in smo.
        ibdb().execute(QStringLiteral("update reports set xmlrep = 1 where repn = 101"));
        ibdb().execute(QStringLiteral("update smo set o_terr = '99' where o_terr = '45'"));
        const DocumentsOutcome o =
            c.outOfTerritory
                ? MakeReportDocuments(st(), setup(), PopulationFilter::outOfTerritory(QStringLiteral("34")), true)
                : run(QStringLiteral("2778"));
        ibdb().execute(QStringLiteral("update reports set xmlrep = 0"));
        ibdb().execute(QStringLiteral("update smo set o_terr = '45' where o_terr = '99'"));
        EXPECT_TRUE(o.stopped);
        // The dialog keeps its line break, while the note compared below has it replaced by a
        // space, so the note stays on one line.
        EXPECT_EQ(dialogs_.texts(dialogs::DialogKind::Information), QStringList{QString::fromUtf8(c.message)});
        // The act is told that the package was not written, and why.
        EXPECT_EQ(o.notes, QStringList{QStringLiteral("Формирование пакета XML прервано, пакет не записан: ")
                                       + QString::fromUtf8(c.message).replace(u'\n', u' ')});
        dialogs_.clear();
        QStringList files;
        // Searches subfolders too, since the packages go into folders under "temp".
        for (QDirIterator it(repDir() + QStringLiteral("temp"), QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
            files << it.next();
        EXPECT_TRUE(files.isEmpty()) << files.join(u' ').toStdString();
        // Nothing is marked uploaded; the stopped package's reports are marked as stopped.
        db::Query q(ibdb(), QStringLiteral("select repn from reports where uploaded <> 0 order by repn"));
        QList<int> marked;
        for (q.open(); !q.eof(); q.next())
            marked << q.fieldByName("REPN").asInt();
        // The query takes any non-zero mark, so an exact list of one report shows that no other
        // was touched. The next query checks that the mark is -1 and not 1.
        EXPECT_EQ(marked, QList<int>{c.repn});
        db::Query up(ibdb(), QStringLiteral("select uploaded from reports where repn = :r"));
        up.setParam("r", c.repn);
        up.open();
        EXPECT_EQ(up.fieldByName("UPLOADED").asInt(), -1);
        // Clears the mark so that the next case does not find this report in its own list.
        ibdb().execute(QStringLiteral("update reports set uploaded = 0"));
        QDir(repDir() + QStringLiteral("temp")).removeRecursively();
    }
}

// The work folder "temp" a run's packages go into is the folder the run made or found, held by its
// descriptor from then on: put away and a link to another hospital's folder put under its name
// while the run goes on, the package still lands in the folder held, and the report is marked
// uploaded by the package that stands there; a link already there when the run first comes to
// the folder is refused by name and nothing is marked. The other folder stays byte for byte as
// it was either way. Regression: the package was saved by the folder's path, through the link,
// and its reports marked uploaded all the same.
TEST_F(DocumentsTest, PackagesGoIntoTheWorkFolderTheRunHoldsWhateverIsPutUnderItsName)
{
    const struct {
        const char* what;
        bool reachedBefore; // the run reached the folder before the link came
    } cases[] = {{"the folder swapped for a link after the run reached it", true},
                 {"a link as the folder before the run", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        uploadMode();
        const QString temp = repDir() + QStringLiteral("temp");
        const QString moved = repDir() + QStringLiteral("moved");
        const QString outside = out() + QStringLiteral("/outside");
        QDir().mkpath(outside + QStringLiteral("/2778"));
        // Has the same name and subfolder as the package of this run, so a write through the link
        // would replace it and change the snapshot.
        QFile secret(outside + QStringLiteral("/2778/HS34001M340001_18031.zip"));
        ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
        secret.write("another hospital's package");
        secret.close();
        // Shared between the test and the setup, so the test can open the folder ahead of the run
        // and the run goes on with the same object.
        auto work = std::make_shared<UploadFolder>(repDir());
        setup().uploadFolder = work;
        if (c.reachedBefore)
            work->folder(QStringLiteral("2778"));
        // Asserted in both cases, so "temp" must already exist here, even when the run has not
        // reached it.
        ASSERT_TRUE(QDir().rename(temp, moved));
        ASSERT_TRUE(QFile::link(outside, temp));
        const QStringList before = intake::testing::ContentsUnder(outside);

        // Stays empty when the run is not refused. Only FolderError is caught, so an exception of
        // another type fails the test.
        QString refused;
        try {
            const DocumentsOutcome o = run(QStringLiteral("2778"));
            EXPECT_FALSE(o.stopped);
        } catch (const os::FolderError& e) {
            refused = e.message();
        }

        EXPECT_EQ(intake::testing::ContentsUnder(outside), before);
        const int uploaded = ibdb().scalar(QStringLiteral("select uploaded from reports where repn = 101")).toInt();
        // A directory descriptor follows the directory through a rename, so the package is looked
        // for under "moved", where the held folder now is.
        if (c.reachedBefore) {
            EXPECT_EQ(refused, QString());
            EXPECT_TRUE(QFileInfo(moved + QStringLiteral("/2778/HS34001M340001_18031.zip")).isFile());
            EXPECT_EQ(uploaded, 1);
        } else {
            EXPECT_TRUE(refused.contains(temp + QStringLiteral(" является ссылкой"))) << refused.toStdString();
            EXPECT_EQ(uploaded, 0);
        }
        // Removes the link itself and not the folder it leads to. It goes first so that the name
        // "temp" is free for the next pass.
        QFile::remove(temp);
        QDir(moved).removeRecursively();
        QDir(outside).removeRecursively();
        setup().uploadFolder.reset();
    }
}
