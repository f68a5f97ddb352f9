#pragma once

// A small hospital report for the tests: stacion/mtl/operat/parents tables in a SqliteFolder
// and an act file in a temporary folder.

#include "ActWriter.h"
#include "SqliteFolder.h"

#include "platform/testing/TempDir.h"
#include "tolvek/core/TolvekUtils.h"

#include <QFile>
#include <QStringDecoder>

namespace zared::intake::testing {

inline const QString kHome = QStringLiteral("3400");

struct Stay {
    int id;
    QString nomib;
    QString family;
    QString name = QStringLiteral("Иван");
    QString father = QStringLiteral("Петрович");
    QDate dr = QDate(1970, 5, 1);
    QDate in;
    QDate out;
    int tipStac = 1;
    QString polObl = kHome;
    QString polis = QStringLiteral("2778");
    QString mcod = QStringLiteral("340101");
    QVariant oplat = 1;
    int resLecen = 1;
    QString hash = QStringLiteral("auto"); // "auto": the correct three-part checksum
};

class ReportFixture {
public:
    ReportFixture()
    {
        folder.createTable(QStringLiteral("stacion"),
                           QStringLiteral("id integer, tip_stac integer, family text, name text, father text, "
                                          "pol integer, dr text, obl integer, nomib text, socium text, "
                                          "in_stac text, out_stac text, dz text, res_lecen integer, "
                                          "pol_obl text, num_karta text, polis text, vpolis integer, "
                                          "mcod text, hash text"));
        folder.createTable(QStringLiteral("mtl"),
                           QStringLiteral("id integer, nom_mtl integer, oplat integer, append integer, "
                                          "app_kd integer, vr_spec text"));
        folder.createTable(QStringLiteral("operat"), QStringLiteral("id integer, oper text"));
        folder.createTable(QStringLiteral("parents"), QStringLiteral("id integer, family text"));
        folder.addFile(QStringLiteral("sreestr1.xls"));
        act.open(dir.file(QStringLiteral("act.txt")));
    }

    void add(const Stay& s)
    {
        const QString hash = s.hash == QLatin1String("auto")
            ? tolvek::MD5String(QString::number(s.id) + s.mcod + s.polis)
            : s.hash;
        auto q = [](const QString& v) {
            return v.isNull() ? QStringLiteral("null") : QLatin1Char('\'') + v + QLatin1Char('\'');
        };
        folder.exec(QStringLiteral("insert into stacion values (%1, %2, %3, %4, %5, 1, %6, 34, %7, '01', "
                                   "%8, %9, %9, %10, %11, 'K%1', %12, 3, %13, %14)")
                        .arg(s.id)
                        .arg(s.tipStac)
                        .arg(q(s.family), q(s.name), q(s.father), q(s.dr.toString(Qt::ISODate)), q(s.nomib),
                             q(s.in.toString(Qt::ISODate)), q(s.out.toString(Qt::ISODate)))
                        .arg(s.resLecen)
                        .arg(q(s.polObl), q(s.polis), q(s.mcod), q(hash)));
        folder.exec(QStringLiteral("insert into mtl values (%1, 1, %2, 0, 0, '')")
                        .arg(s.id)
                        .arg(s.oplat.isNull() ? QStringLiteral("null") : s.oplat.toString()));
    }

    QStringList actLines()
    {
        if (act.isOpen())
            act.close();
        QFile f(act.fileName());
        f.open(QIODevice::ReadOnly);
        QStringDecoder dec("windows-1251");
        const QString text = dec.decode(f.readAll());
        QStringList lines = text.split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    zared::testing::TempDir dir;
    SqliteFolder folder;
    ActWriter act;
};

} // namespace zared::intake::testing
