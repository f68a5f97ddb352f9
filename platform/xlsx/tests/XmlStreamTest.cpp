// XML read as a stream: a register far beyond what a parsed tree could hold is read whole, case
// by case; hostile text is refused as soon as the reading reaches it, long before its end.

#include "CellRef.h"
#include "XmlStream.h"
#include "ZipPackage.h"

#include <QStringEncoder>
#include <gtest/gtest.h>

#include <functional>

using namespace zared::xlsx;

namespace {

// A text made as it is read: `head`, then `unit(i)` for i from 0 while i < units, then `tail`.
// `served` counts the bytes the reader asked for.
class Generated : public XmlSource {
public:
    Generated(QByteArray head, std::function<QByteArray(qint64)> unit, qint64 units, QByteArray tail, qint64& served)
        : unit_(std::move(unit))
        , units_(units)
        , tail_(std::move(tail))
        , served_(served)
        , buffer_(std::move(head))
    {
        served_ = 0;
    }
    qint64 read(char* to, qint64 max) override
    {
        while (at_ >= buffer_.size()) {
            if (next_ < units_)
                buffer_ = unit_(next_++);
            else if (!tailDone_) {
                buffer_ = tail_;
                tailDone_ = true;
            } else
                return 0;
            at_ = 0;
        }
        const qint64 n = std::min<qint64>(max, buffer_.size() - at_);
        std::memcpy(to, buffer_.constData() + at_, size_t(n));
        at_ += n;
        served_ += n;
        return n;
    }

private:
    std::function<QByteArray(qint64)> unit_;
    qint64 units_;
    QByteArray tail_;
    qint64& served_;
    QByteArray buffer_;
    qint64 at_ = 0;
    qint64 next_ = 0;
    bool tailDone_ = false;
};

QByteArray cp1251(const QString& s)
{
    QStringEncoder e("windows-1251");
    return e.encode(s);
}

// One case as the package forming writes it: windows-1251, two blanks a level, the case card
// and two stays.
QByteArray formedZap(qint64 i)
{
    const QString id = QString::number(100000 + i);
    QString x = QStringLiteral("  <ZAP>\n    <N_ZAP>%1</N_ZAP>\n    <PR_NOV>0</PR_NOV>\n    <PACIENT>\n      <ID_PAC>%2</ID_PAC>\n"
                               "      <VPOLIS>3</VPOLIS>\n      <SPOLIS/>\n      <NPOLIS>34000000%2</NPOLIS>\n"
                               "      <SMO>34001</SMO>\n      <SMO_OK>18000</SMO_OK>\n      <NOVOR>0</NOVOR>\n    </PACIENT>\n")
                    .arg(i + 1)
                    .arg(id);
    for (int n = 0; n <= 2; ++n) {
        x += QStringLiteral("    <SLUCH>\n      <IDCASE>%1</IDCASE>\n      <NUM_MTL>%2</NUM_MTL>\n      <USL_OK>1</USL_OK>\n"
                            "      <VIDPOM>31</VIDPOM>\n      <FOR_POM>3</FOR_POM>\n      <EXTR>1</EXTR>\n      <LPU>340001</LPU>\n"
                            "      <PODR>101</PODR>\n      <DET>0</DET>\n"
                            "      <PROFIL>97</PROFIL>\n      <NHISTORY>%1/18</NHISTORY>\n"
                            "      <DATE_1>2018-03-01 00:00:00</DATE_1>\n      <DATE_2>2018-03-16 00:00:00</DATE_2>\n"
                            "      <DS1>J18.9</DS1>\n")
                 .arg(id)
                 .arg(n);
        if (n > 0)
            x += QStringLiteral("      <DS2>\n        <CODE_DS>I10</CODE_DS>\n      </DS2>\n      <CODE_MES1>1001</CODE_MES1>\n"
                                "      <RSLT/>\n      <ISHOD/>\n      <VR_FIO>Петров П.П.</VR_FIO>\n"
                                "      <CURATION>1</CURATION>\n      <PRVS>27</PRVS>\n      <IDDOKT>111</IDDOKT>\n"
                                "      <VR_SPEC>027</VR_SPEC>\n      <IDSP>33</IDSP>\n      <ED_KOL>1.00</ED_KOL>\n"
                                "      <SUMV>10500.00</SUMV>\n      <SUMV_ONE>0.00</SUMV_ONE>\n      <USL>\n        <IDSERV>1</IDSERV>\n"
                                "        <CODE_USL>A16.20.001</CODE_USL>\n        <KOL_USL>1.00</KOL_USL>\n"
                                "        <TARIF>2500.00</TARIF>\n        <SUMV_USL>2500.00</SUMV_USL>\n        <PRVS>27</PRVS>\n"
                                "        <CODE_MD>111</CODE_MD>\n      </USL>\n");
        else
            x += QStringLiteral("      <RSLT>101</RSLT>\n      <ISHOD>101</ISHOD>\n      <SUMV>21000.00</SUMV>\n");
        x += QStringLiteral("    </SLUCH>\n");
    }
    return cp1251(x + QStringLiteral("  </ZAP>\n"));
}

const QByteArray kFormedHead = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<ZL_LIST>\n  <ZGLV>\n"
                               "    <VERSION>2.1</VERSION>\n  </ZGLV>\n";

QString streamRefusal(std::unique_ptr<XmlSource> source, const QString& what)
{
    try {
        XmlReader reader(std::move(source), what);
        reader.forEach({"ZAP", "SLUCH"}, [](xmlNodePtr) {});
        return {};
    } catch (const Error& e) {
        return e.message();
    }
}

} // namespace

// The register of a big hospital's month, 20,000 cases in the shape forming writes (57 MB of
// windows-1251): as a tree it would have taken some 800 MB and was refused; read as a stream
// every case comes whole, in order, its Cyrillic text decoded.
TEST(XmlStream, RegisterFarBeyondTheTreeBoundIsReadWhole)
{
    constexpr int cases = 20000;
    qint64 served = 0;
    XmlReader reader(std::make_unique<Generated>(kFormedHead, formedZap, cases, "</ZL_LIST>\n", served),
                     QStringLiteral("HM340001S34001_18031.xml"));
    int seen = 0;
    QStringList wrong;
    reader.forEach({"ZAP"}, [&](xmlNodePtr zap) {
        const QString id = textOf(firstChild(firstChild(zap, "PACIENT"), "ID_PAC"));
        const std::vector<xmlNodePtr> sluch = children(zap, "SLUCH");
        if (id != QString::number(100000 + seen) || sluch.size() != 3
            || textOf(firstChild(sluch[2], "VR_FIO")) != QStringLiteral("Петров П.П.")
            || textOf(firstChild(firstChild(sluch[1], "USL"), "SUMV_USL")) != QStringLiteral("2500.00"))
            wrong << QStringLiteral("ZAP %1: ID_PAC %2, %3 SLUCH").arg(seen + 1).arg(id).arg(sluch.size());
        ++seen;
    });
    EXPECT_EQ(seen, cases);
    EXPECT_TRUE(wrong.isEmpty()) << wrong.mid(0, 5).join(u'\n').toStdString();
    EXPECT_GT(served, 55'000'000);
}

// Hostile text of a gigabyte is refused as soon as the reading reaches what passes a bound,
// with the file and the bound named: the reader has asked for little more than the bound.
TEST(XmlStream, HostileTextIsRefusedAsItIsRead)
{
    constexpr qint64 gigabyte = 1LL << 30;
    const auto endless = [](const QByteArray& unit) {
        return [unit](qint64) { return unit; };
    };
    QByteArray attributes;
    for (int i = 0; i < 1000; ++i)
        attributes += " a" + QByteArray::number(i) + "=\"1\"";
    const struct {
        const char* what;
        QByteArray head;
        QByteArray unit;
        const char* says;
        qint64 readAtMost;
    } rows[] = {
        {"deep nesting", "<ZL_LIST>", "<SLUCH>", "вложенность элементов больше 256 уровней", 1 << 20},
        {"a huge attribute", "<ZL_LIST><ZAP N=\"", QByteArray(4096, 'x'), "содержит текст длиннее 8388608 байт", 9 << 20},
        {"a huge text", "<ZL_LIST><ZAP>", QByteArray(4096, 'x'), "содержит текст длиннее 8388608 байт", 9 << 20},
        {"an entity used without end", "<!DOCTYPE ZL_LIST [<!ENTITY e \"xxxxxxxxxx\">]><ZL_LIST><ZAP>", "&e;",
         "объявление типа документа или сущностей", 1 << 20},
        {"an external entity", "<?xml version=\"1.0\"?><!DOCTYPE ZL_LIST SYSTEM \"file:///etc/passwd\"><ZL_LIST>",
         "<ZAP>&xxe;</ZAP>", "объявление типа документа или сущностей", 1 << 20},
        {"attributes without end", "<ZL_LIST><ZAP" + attributes, " b=\"1\"", "больше 256 атрибутов", 1 << 20},
        {"different names without end", "<ZL_LIST>", "", "больше 65536 разных имен", 4 << 20},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        qint64 served = 0;
        const QByteArray unit = r.unit;
        std::function<QByteArray(qint64)> make = endless(unit);
        if (unit.isEmpty())
            make = [](qint64 i) { return "<N" + QByteArray::number(i) + "/>"; };
        const QString message = streamRefusal(
            std::make_unique<Generated>(r.head, make, gigabyte / std::max<qsizetype>(unit.size(), 1), QByteArray(), served),
            QStringLiteral("HM340001S34001_18031.xml"));
        EXPECT_TRUE(message.contains(QStringLiteral("HM340001S34001_18031.xml"))) << message.toStdString();
        EXPECT_TRUE(message.contains(QString::fromUtf8(r.says))) << message.toStdString();
        EXPECT_LE(served, r.readAtMost);
    }
}
