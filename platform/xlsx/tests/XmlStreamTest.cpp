// XML read as a stream: a register far beyond what a parsed tree could hold is read whole, case
// by case; hostile text is refused as soon as the reading reaches it, long before its end.

#include "CellRef.h"
#include "XmlStream.h"
#include "ZipPackage.h"

#include "platform/testing/FormedRegister.h"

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

// The register of a big hospital's month, 20,000 cases in the shape forming writes (63 MB of
// windows-1251): as a tree it would have taken some 800 MB and was refused; read as a stream
// every case comes whole, in order, its Cyrillic text decoded.
TEST(XmlStream, RegisterFarBeyondTheTreeBoundIsReadWhole)
{
    constexpr int cases = 20000;
    const zared::testing::FormedRegister formed(QStringLiteral("HM340001S34001_18031"), QStringLiteral("340001"));
    const auto zap = [&formed](qint64 i) {
        return formed.zap(int(i + 1), {QString::number(100000 + i)});
    };
    qint64 served = 0;
    XmlReader reader(std::make_unique<Generated>(formed.head(), zap, cases, formed.tail(), served),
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
    EXPECT_GT(served, 60'000'000);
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

namespace {

// A text handed over one byte at a time: every place of it is once the end of a piece.
class ByteByByte : public XmlSource {
public:
    explicit ByteByByte(QByteArray data)
        : data_(std::move(data))
    {
    }
    qint64 read(char* to, qint64 max) override
    {
        if (at_ >= data_.size() || max < 1)
            return 0;
        *to = data_[at_++];
        return 1;
    }

private:
    QByteArray data_;
    qsizetype at_ = 0;
};

QStringList zapsOf(std::unique_ptr<XmlSource> source)
{
    QStringList out;
    XmlReader reader(std::move(source), QStringLiteral("pieces.xml"));
    reader.forEach({"ZAP"}, [&out](xmlNodePtr zap) {
        QStringList children;
        for (xmlNodePtr c = zap->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE)
                children << QString::fromUtf8(reinterpret_cast<const char*>(c->name));
        out << textOf(zap) + u'|' + attr(zap, "N") + u'|' + children.join(u',');
    });
    return out;
}

} // namespace

// The stream leaves comments and processing instructions out (the parser would otherwise keep
// a run of them whole): wherever a piece of the text ends, the declaration, the elements, their
// texts, CDATA and attributes come through as written, and markup inside a comment, an
// instruction, a CDATA section or a value stays what it is.
TEST(XmlStream, CommentsAndInstructionsAreLeftOutWhereverAPieceEnds)
{
    const QByteArray xml = QByteArray("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<!-- <ZAP N='no'> -->\n<ZL_LIST>")
        + "<?pi <ZAP N=\"no\"/> ?><ZAP N=\"a > b\"><A>1</A><!----><B>2<!-- c - d --></B></ZAP>"
        + "<!-- - --><!--x--><?x?><ZAP N='&lt;&amp;'><![CDATA[<ZAP N=\"no\"/> ]] > ]]><C/></ZAP>"
        + "<ZAP>\xCF\xF0\xE8\xE2\xE5\xF2<?pi?>!</ZAP></ZL_LIST>\n<!-- end -->\n";
    const QStringList expected = {QStringLiteral("12|a > b|A,B"), QStringLiteral("<ZAP N=\"no\"/> ]] > |<&|C"),
                                  QStringLiteral("Привет!||")};
    EXPECT_EQ(zapsOf(bytesSource(xml)), expected);
    EXPECT_EQ(zapsOf(std::make_unique<ByteByByte>(xml)), expected);
}
