#pragma once

// A hospital's register package as the hospital sends it: persons and register files of the
// given patients in a zip, the sender the first hospital (340001), the recipient the insurer
// 2778 (34001), the account CODE 7 and NSCHET 15 of March 2018.

#include "platform/xlsx/ZipPackage.h"

#include <QDir>
#include <QList>
#include <QString>

#include <utility>

namespace zared::intake::testing {

inline QString el(const QString& name, const QString& text) { return "<" + name + ">" + text + "</" + name + ">"; }

struct Patient {
    QString id, family, nhistory;
    QString date2 = QStringLiteral("2018-03-10");
    QString code = QStringLiteral("1009");   // the stay's standard
    QString diag = QStringLiteral("I10");
    QString sumv = QStringLiteral("1000.50"); // the hospital's claim
    QString transfer;                          // a first stay ends here and a second begins
    QString uslOk = QStringLiteral("1");       // the conditions of care: the type of stay
    QString date1 = QStringLiteral("2018-03-01");
    QString smoOk = QStringLiteral("18000");   // the insurer's territory: another one for a patient of elsewhere
    bool caseless = false;                     // only the person is in the package, no case names it
    QString npolis;                            // the policy number; empty: one made of the id
    QString name = QStringLiteral("Иван");
    QString numMtl = QStringLiteral("1");      // NUM_MTL of a single stay, as the hospital wrote it
    bool personless = false;                   // the register names the patient, the persons file does not
    bool cardless = false;                     // the case has its stays but no case card (SLUCH NUM_MTL 0)
};

// What else a package may carry: further entries, by name.
struct PackageExtras {
    QList<std::pair<QString, QByteArray>> entries;
};

// A package of a hospital to the addressee its name gives (the insurer 2778, or the fund "T34")
// with its persons and register files.
inline void writePackage(const QString& folder, const QString& zipName, const QList<Patient>& patients,
                         const PackageExtras& extras = {})
{
    const QString stem = zipName.left(zipName.size() - 4);
    QString pers = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><PERS_LIST><ZGLV>" + el("VERSION", "2.1")
        + el("FILENAME", "L" + stem.mid(1)) + el("FILENAME1", stem) + "</ZGLV>";
    QString reg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ZL_LIST><ZGLV>" + el("FILENAME", stem) + "</ZGLV><SCHET>"
        + el("CODE", "7") + el("CODE_MO", "340001") + el("YEAR", "2018") + el("MONTH", "3") + el("NSCHET", "15")
        + el("DSCHET", "2018-04-02") + el("SUMMAV", "2001.00") + "</SCHET>";
    for (const Patient& p : patients) {
        if (!p.personless)
            pers += "<PERS>" + el("ID_PAC", p.id) + el("FAM", p.family) + el("IM", p.name) + el("OT", "Петрович")
                + el("W", "1") + el("DR", "1970-05-01") + el("DOCTYPE", "14") + el("DOCSER", "3401")
                + el("DOCNUM", "123456") + el("OKATOG", "18401000000") + "</PERS>";
        if (p.caseless)
            continue;
        // Profile of care 97, the seed's federal profile of the therapeutic beds.
        const auto stay = [&](const QString& nom, const QString& from, const QString& to) {
            return "<SLUCH>" + el("IDCASE", p.id) + el("NUM_MTL", nom) + el("USL_OK", p.uslOk) + el("VIDPOM", "31")
                + el("PROFIL", "97") + el("PROFIL_BED", "55") + el("DATE_1", from) + el("DATE_2", to) + el("DS1", p.diag)
                + el("CODE_MES1", p.code) + el("RSLT", "101") + el("ISHOD", "101") + el("CURATION", "1")
                + el("IDDOKT", "7") + el("SUMV", p.sumv) + el("SUMV_ONE", "0") + "</SLUCH>";
        };
        const QString stays = p.transfer.isEmpty()
            ? stay(p.numMtl, p.date1, p.date2)
            : stay("1", p.date1, p.transfer) + stay("2", p.transfer, p.date2);
        reg += "<ZAP>" + el("N_ZAP", "1") + el("PR_NOV", "0") + "<PACIENT>" + el("ID_PAC", p.id) + el("VPOLIS", "3")
            + el("NPOLIS", p.npolis.isEmpty() ? "3400000000000" + p.id.rightJustified(3, u'0') : p.npolis)
            + el("SMO", "34001") + el("SMO_OK", p.smoOk)
            + el("MCOD", "340004") + el("NOVOR", "0") + "</PACIENT>";
        if (!p.cardless)
            reg += "<SLUCH>" + el("IDCASE", p.id) + el("NUM_MTL", "0") + el("USL_OK", p.uslOk) + el("VIDPOM", "31")
                + el("DATE_1", p.date1) + el("DATE_2", p.date2) + el("NHISTORY", p.nhistory) + el("DS1", p.diag)
                + el("RSLT", "101") + el("ISHOD", "101") + el("P_PER", "1") + "</SLUCH>";
        reg += stays + "</ZAP>";
    }
    pers += "</PERS_LIST>";
    reg += "</ZL_LIST>";
    xlsx::ZipWriter zip;
    zip.add("L" + stem.mid(1) + ".XML", pers.toUtf8());
    zip.add(stem + ".XML", reg.toUtf8());
    for (const auto& [name, bytes] : extras.entries)
        zip.add(name, bytes);
    zip.save(QDir(folder).filePath(zipName));
}

} // namespace zared::intake::testing
