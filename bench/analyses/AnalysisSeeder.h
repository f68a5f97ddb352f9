#pragma once

// Fills a report database with a year of accepted reports for the analysis benchmarks:
// `hospitals` hospitals in the five groups, one ОМС report of type of stay 1 per hospital and
// month, `stays` cases spread over them (one or two stages each, profiles 1 to 20, a staged
// service now and then), and a plan row with its twelve months for every hospital and profile
// (profile 99 included). Used by the year benchmark and by the test that keeps every analysis's
// workbook of such a year as recorded.

#include <QString>

namespace zared::db {
class Connection;
}

namespace zared::bench {

struct SeedSize {
    int hospitals = 60;
    int stays = 100000;
    int year = 2018;
};

// Returns the number of treatment stages written.
int SeedAnalysisYear(db::Connection& c, const SeedSize& size);

// What the seeder leaves out and the reports read: sex, age and birth date, diagnoses, dates of
// admission, the insurer, МЭК sums, outcomes. Every case is a person of its own except every
// 20th, a readmission of the person of the case before (the month before, same diagnosis); every
// `overlapEvery`-th case's stay begins 35 days before its discharge and overlaps the one before.
void EnrichAnalysisYear(db::Connection& c, int overlapEvery = 4000);

// The value of input `key` of `job` when it runs over the whole year `year`: round-the-clock,
// ОМС, every group, the hospitals 1 to 5 where it asks for some.
QString YearJobInput(const QString& job, const QString& key, int year);

} // namespace zared::bench
