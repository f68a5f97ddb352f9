#pragma once

// Fills a report database with a year of accepted reports for the analysis benchmarks:
// `hospitals` hospitals in the five groups, one ОМС report of type of stay 1 per hospital and
// month, `stays` cases spread over them (one or two stages each, profiles 1 to 20, a staged
// service now and then), and a plan row with its twelve months for every hospital and profile
// (profile 99 included).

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

} // namespace zared::bench
