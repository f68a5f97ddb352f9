#pragma once

#include "ReportDocuments.h"

#include "platform/dialogs/Dialogs.h"
#include "platform/testing/TempDir.h"
#include "platform/testing/TestDatabase.h"
#include "platform/xlsx/Workbook.h"

#include <gtest/gtest.h>
#include <memory>

namespace zared::pricing::testing {

constexpr int kRepn = 101;       // local report, round-the-clock, March 2018
constexpr int kRepnInog = 102;   // its out-of-territory report
extern const char* const kVersion;

// A report database with one hospital, two insurers and their payers, a local report of five
// cases (stays, NSZ, modernisation and one-off costs, operations and services) and an
// out-of-territory report of one case; an acts database with two sanctions of one case.
class DocumentsTest : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    // A run state of the local report in forming mode, folder output into out().
    tolvek::TolvekRunState& st() { return state_; }
    DocumentsSetup& setup() { return setup_; }
    QString out() const { return dir_.path() + QStringLiteral("/out"); }
    QString repDir() const { return dir_.path() + QStringLiteral("/rep/"); }
    db::Connection& ibdb() { return report_->connection(); }
    db::Connection& acts() { return acts_->connection(); }

    DocumentsOutcome run(const QString& insurer)
    {
        return MakeReportDocuments(state_, setup_, PopulationFilter::insurer(insurer), false);
    }
    static std::unique_ptr<xlsx::Workbook> book(const QString& path) { return xlsx::Workbook::open(path); }
    // Upload mode with a package description for both insurers and the fund.
    void uploadMode();
    // out() emptied: removed, made again and taken as the documents' folder.
    void clearOut();

protected:
    static std::unique_ptr<zared::testing::TestDatabase> report_;
    static std::unique_ptr<zared::testing::TestDatabase> acts_;
    zared::testing::TempDir dir_;
    tolvek::TolvekRunState state_;
    DocumentsSetup setup_;
    dialogs::ScriptedDialogs dialogs_;
    std::unique_ptr<dialogs::ScopedDialogs> scoped_;
};

} // namespace zared::pricing::testing
