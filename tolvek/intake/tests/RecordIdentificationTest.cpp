/*
 * Tests the identification check at two levels. First a table of single records goes through
 * IdentificationFailure, which gives the reason a record fails or an empty text. Then whole
 * reports built with ReportFixture go through CheckRecordIdentification, which returns true and
 * writes a table to the act when records fail, and returns false and leaves the act empty when
 * none do.
 */
#include "RecordIdentification.h"
#include "ReportFixture.h"

#include <gtest/gtest.h>

using namespace zared::intake;
using namespace zared::intake::testing;
using zared::tolvek::MD5String;

TEST(RecordIdentification, ReasonPerRecord)
{
    // The adjacent literals join into one text, "153401012778": key 15, then 340101, then insurer
    // 2778. The two-part checksum below leaves the insurer out and is accepted only for a patient
    // from outside the home territory.
    const QString three = MD5String("15340101" "2778");
    const QString two = MD5String("15340101");
    struct Case {
        const char* name;
        int tipStac;
        // Filled by position, so the order of values matters. The tenth value, the key as a
        // number, is given only in the zero-padded rows.
        IdentRecord r;
        const char* reason;
    } cases[] = {
        {"valid three-part checksum", 1, {"15", "2778", "340101", three, "", "", "", "", kHome}, ""},
        {"round-the-clock without mcod, valid checksum", 1,
         {"15", "2778", "", MD5String("152778"), "", "", "", "", kHome}, ""},
        {"local patient with two-part checksum", 1, {"15", "2778", "340101", two, "", "", "", "", kHome},
         "Неверная контрольная сумма записи"},
        {"out-of-territory with two-part checksum", 1, {"15", "2778", "340101", two, "", "", "", "", "7700"}, ""},
        {"lower-case checksum", 1, {"15", "2778", "340101", three.toLower(), "", "", "", "", kHome},
         "Неверная контрольная сумма записи"},
        {"never identified", 1, {"15", "2778", "340101", "", "", "", "", "", kHome},
         "Запись не проходила страховую идентификацию в ТФ ОМС"},
        {"day hospital without mcod and hash", 2, {"15", "2778", "", "", "", "", "", "", kHome},
         "Запись не имеет кода прикрипления (МКОД)"},
        {"out-of-territory day hospital without mcod", 2,
         {"15", "2778", "", MD5String("152778"), "", "", "", "", "7700"}, ""},
        // A character key after zeros: the checksum the identification made over the text as the
        // field gives it passes, and so does one made over the number it holds.
        {"zero-padded key, checksum over its text", 1,
         {"0000000015", "2778", "340101", MD5String("0000000015340101" "2778"), "", "", "", "", kHome, "15"}, ""},
        {"zero-padded key, checksum over its number", 1,
         {"0000000015", "2778", "340101", three, "", "", "", "", kHome, "15"}, ""},
        {"zero-padded key, two-part checksum over its text out of territory", 1,
         {"0000000015", "2778", "340101", MD5String("0000000015340101"), "", "", "", "", "7700", "15"}, ""},
        {"zero-padded key, checksum over other zeros", 1,
         {"0000000015", "2778", "340101", MD5String("00015340101" "2778"), "", "", "", "", kHome, "15"},
         "Неверная контрольная сумма записи"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // For key "0000000015" the checksum may be made over that text or over "15". One made over
        // "00015" matches neither and fails.
        EXPECT_EQ(IdentificationFailure(c.r, c.tipStac, kHome), QString::fromUtf8(c.reason));
    }
}

TEST(RecordIdentification, FailingRecordsStopWithTheirTable)
{
    ReportFixture f;
    f.add({.id = 1, .nomib = "101", .family = "Иванов", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
    // The checksum is well formed but made over insurer 2779, so this record fails for a wrong
    // sum, while the next one fails for having none.
    f.add({.id = 2, .nomib = "102", .family = "Петров", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9),
           .hash = MD5String("2340101" "2779")});
    // The ten-digit number is wider than its eight-character column. The expected line shows it
    // printed whole, pushing the borders out instead of being cut.
    f.add({.id = 3, .nomib = "1234567890", .family = "Верхнеднепровский-За", .name = "Олег", .father = "Юрьевич",
           .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9), .hash = ""});
    // another payment kind: not examined here
    f.add({.id = 4, .nomib = "104", .family = "Бюджетный", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9),
           .oplat = 2, .hash = ""});
    IdentContext c{1, 1, QDate(2014, 2, 1), QDate(2014, 2, 28), kHome};
    // True means the report must not go on.
    EXPECT_TRUE(CheckRecordIdentification(f.act, f.folder(), c));
    const QString rule =
        "|--------|---------------------------|-----------------------------------------------------------|";
    // Records 1 and 4 must not appear: the first passes, and the fourth has no checksum but is of
    // another payment kind. The blank first and last lines belong to the output.
    EXPECT_LINES(f.actLines(),
              (QStringList{"", "Дальнейший формирование/прием отчета не возможен, в связи с тем, что обнаружены записи ",
                           "не прошедшие идентификацию в ТФ ОМС:", rule,
                           "| № И.Б. |           ФИО             |                          Причина                          |",
                           rule,
                           "|     102|                Петров И.П.|                          Неверная контрольная сумма записи|",
                           rule,
                           "|1234567890|  Верхнеднепровский-За О.Ю.|       Запись не проходила страховую идентификацию в ТФ ОМС|",
                           rule, ""}));
}

TEST(RecordIdentification, CleanReportGoesOn)
{
    ReportFixture f;
    f.add({.id = 1, .nomib = "101", .family = "Иванов", .in = QDate(2014, 2, 2), .out = QDate(2014, 2, 9)});
    IdentContext c{1, 1, QDate(2014, 2, 1), QDate(2014, 2, 28), kHome};
    EXPECT_FALSE(CheckRecordIdentification(f.act, f.folder(), c));
    // Even the heading must be missing, so nothing may be written before a failing record is
    // found.
    EXPECT_TRUE(f.actLines().isEmpty());
}
