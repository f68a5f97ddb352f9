#pragma once

// Registers and persons files in the shape the package forming writes them (windows-1251,
// one element a line, two blanks a level; a case card and two stays with a diagnosis, a
// service and now and then a drug), made a case at a time, so that tests and benchmarks can
// read them at a big hospital's size without holding them whole.

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

namespace zared::testing {

// One case of a register: the patient, the type of stay of its card (USL_OK) and its insurer.
struct FormedCase {
    QString idPac;
    QString uslOk = QStringLiteral("1");
    QString smo = QStringLiteral("34001");
    QString smoOk = QStringLiteral("18000");
};

class FormedRegister {
public:
    FormedRegister(QString fileName, QString mcod)
        : fileName_(std::move(fileName))
        , mcod_(std::move(mcod))
    {
    }

    // The register's declaration, header and account.
    QByteArray head() const
    {
        return encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<ZL_LIST>\n  <ZGLV>\n"
                                     "    <VERSION>2.1</VERSION>\n    <DATA>2018-04-02</DATA>\n    <FILENAME>%1</FILENAME>\n"
                                     "  </ZGLV>\n  <SCHET>\n    <CODE>77</CODE>\n    <CODE_MO>%2</CODE_MO>\n    <YEAR>2018</YEAR>\n"
                                     "    <MONTH>3</MONTH>\n    <NSCHET>12</NSCHET>\n    <DSCHET>2018-04-02</DSCHET>\n"
                                     "    <SUMMAV>0.00</SUMMAV>\n  </SCHET>\n")
                          .arg(fileName_, mcod_));
    }
    static QByteArray tail() { return "</ZL_LIST>\n"; }

    // The n-th case (from 1).
    QByteArray zap(int n, const FormedCase& c) const
    {
        const QString id = c.idPac;
        QString x = QStringLiteral("  <ZAP>\n    <N_ZAP>%1</N_ZAP>\n    <PR_NOV>0</PR_NOV>\n    <PACIENT>\n      <ID_PAC>%2</ID_PAC>\n"
                                   "      <VPOLIS>3</VPOLIS>\n      <SPOLIS/>\n      <NPOLIS>34000000%2</NPOLIS>\n"
                                   "      <SMO>%3</SMO>\n      <SMO_OK>%4</SMO_OK>\n      <MCOD>%5</MCOD>\n      <NOVOR>0</NOVOR>\n"
                                   "    </PACIENT>\n")
                        .arg(n)
                        .arg(id, c.smo, c.smoOk, mcod_);
        x += sluch(id, 0, c.uslOk, QStringLiteral("2018-03-01"), QStringLiteral("2018-03-16"))
            + QStringLiteral("      <P_PER>1</P_PER>\n      <RSLT>101</RSLT>\n      <ISHOD>101</ISHOD>\n      <PRVS>27</PRVS>\n"
                             "      <IDDOKT>111</IDDOKT>\n      <SUMV>21000.00</SUMV>\n    </SLUCH>\n");
        x += stay(id, 1, c.uslOk, QStringLiteral("2018-03-01"), QStringLiteral("2018-03-08"), n % 4 == 0);
        x += stay(id, 2, c.uslOk, QStringLiteral("2018-03-08"), QStringLiteral("2018-03-16"), false);
        return encode(x + QStringLiteral("  </ZAP>\n"));
    }

    // The persons file: its head (naming the register), one person, its tail.
    QByteArray personsHead(const QString& personsName) const
    {
        return encode(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1251\"?>\n<PERS_LIST>\n  <ZGLV>\n"
                                     "    <VERSION>2.1</VERSION>\n    <DATA>2018-04-02</DATA>\n    <FILENAME>%1</FILENAME>\n"
                                     "    <FILENAME1>%2</FILENAME1>\n  </ZGLV>\n")
                          .arg(personsName, fileName_));
    }
    static QByteArray person(const QString& idPac, const QString& family)
    {
        return encode(QStringLiteral("  <PERS>\n    <ID_PAC>%1</ID_PAC>\n    <FAM>%2</FAM>\n    <IM>Иван</IM>\n"
                                     "    <OT>Петрович</OT>\n    <W>1</W>\n    <DR>1970-05-01</DR>\n    <DOCTYPE>14</DOCTYPE>\n"
                                     "    <DOCSER>12 34</DOCSER>\n    <DOCNUM>567890</DOCNUM>\n    <SNILS>123-456-789 00</SNILS>\n"
                                     "    <OKATOG>18401</OKATOG>\n    <OKATOP>18401</OKATOP>\n"
                                     "    <KLADRG>34000001000001700</KLADRG>\n  </PERS>\n")
                          .arg(idPac, family));
    }
    static QByteArray personsTail() { return "</PERS_LIST>\n"; }

private:
    static QByteArray encode(const QString& s)
    {
        QStringEncoder e("windows-1251");
        return e.encode(s);
    }

    // The opening of a SLUCH and the elements a card and a stay share.
    QString sluch(const QString& id, int n, const QString& uslOk, const QString& from, const QString& to) const
    {
        return QStringLiteral("    <SLUCH>\n      <IDCASE>%1</IDCASE>\n      <NUM_MTL>%2</NUM_MTL>\n      <USL_OK>%3</USL_OK>\n"
                              "      <VIDPOM>31</VIDPOM>\n      <FOR_POM>3</FOR_POM>\n      <EXTR>1</EXTR>\n      <LPU>%4</LPU>\n"
                              "      <PODR>101</PODR>\n      <PROFIL>97</PROFIL>\n%5      <DET>0</DET>\n"
                              "      <NHISTORY>%1/18</NHISTORY>\n      <DATE_1>%6 00:00:00</DATE_1>\n"
                              "      <DATE_2>%7 00:00:00</DATE_2>\n      <DS1>J18.9</DS1>\n")
            .arg(id)
            .arg(n)
            .arg(uslOk, mcod_, n > 0 ? QStringLiteral("      <PROFIL_BED>5</PROFIL_BED>\n") : QString(), from, to);
    }

    QString stay(const QString& id, int n, const QString& uslOk, const QString& from, const QString& to, bool drug) const
    {
        QString x = sluch(id, n, uslOk, from, to);
        x += QStringLiteral("      <DS2>\n        <CODE_DS>I10</CODE_DS>\n      </DS2>\n      <CODE_MES1>100%1</CODE_MES1>\n"
                            "      <QUALITY_MES1>1</QUALITY_MES1>\n      <RSLT/>\n      <ISHOD/>\n      <PRVS>27</PRVS>\n"
                            "      <IDDOKT>111</IDDOKT>\n      <VR_FIO>Петров П.П.</VR_FIO>\n      <IDSP>33</IDSP>\n"
                            "      <ED_KOL>1.00</ED_KOL>\n      <SUMV>10500.00</SUMV>\n      <SUMV_ONE>0.00</SUMV_ONE>\n")
                 .arg(n);
        if (drug)
            x += QStringLiteral("      <LEKAR>\n        <MNN>101</MNN>\n        <TNN>202</TNN>\n        <FORMA>3</FORMA>\n"
                                "        <DOZ>\n          <ED>4</ED>\n          <VALUE>1</VALUE>\n        </DOZ>\n"
                                "        <KOL>\n          <ED>4</ED>\n          <VALUE>1</VALUE>\n        </KOL>\n"
                                "        <DATE_1>%1</DATE_1>\n        <DATE_2>%2</DATE_2>\n      </LEKAR>\n")
                     .arg(from, to);
        x += QStringLiteral("      <USL>\n        <IDSERV>1</IDSERV>\n        <LPU>%1</LPU>\n        <DATE_IN>%2 00:00:00</DATE_IN>\n"
                            "        <CODE_USL>A16.20.001</CODE_USL>\n        <KOL_USL>1.00</KOL_USL>\n        <TARIF>2500.00</TARIF>\n"
                            "        <SUMV_USL>2500.00</SUMV_USL>\n        <CODE_MD>111</CODE_MD>\n      </USL>\n    </SLUCH>\n")
                 .arg(mcod_, from);
        return x;
    }

    QString fileName_, mcod_;
};

} // namespace zared::testing
