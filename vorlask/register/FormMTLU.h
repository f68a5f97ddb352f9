#pragma once

// "Просмотр МТЛ больного": the treatment stages of one case, stage by stage, read-only, with
// their decoded codes, costs, diagnoses and treatment leave, and the print of a stage.

#include <QDate>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTableWidget;

namespace zared::db {
class Connection;
class Query;
} // namespace zared::db
namespace zared::print {
class FormPage;
}

namespace zared::vorlask {

class TWxDBase;

// The scheme of the stage query, chosen by the last three characters of the database version
// compared as text: "500" and on, "400" to below "500", older. A tail that is not a number
// counts as the newest scheme.
enum class MtlScheme { Ksg, Ksg15, Ksg14 };
MtlScheme MtlSchemeOf(const QString& dbVersion);
// The text of the stage query of a scheme; macro %oplat, parameter :p_ID_ILL.
QString MtlSqlText(MtlScheme scheme);

// Profile group, age group and type of stay of the one-bed-day price, from a standard code.
struct BedDayKey {
    int tip = 0;
    QString voz;
    int ts = 0;
};
BedDayKey BedDayKeyOf(const QString& kodMes);
// The price column of a hospital's level: empty when the level has none.
QString BedDayColumn(const QString& urov, int lpuSelo, int gospLpu);
// The price of one bed day of a stage, in kopecks (0 when there is none): the case's own hospital
// `lpu`, its discharge date `outStac`, the stage's part of the territorial programme `terPr`.
qint64 CostOneKd(db::Connection& c, int workYear, int vidMtl, const QString& kodMes, const QDate& outStac, int lpu,
                 qint64 terPr);
// The calculated texts of a stage: kvd1..kvd3 (from ACCOMP_L*), KACH, kur, extr, inten, inter.
QString MtlDecoding(const QString& field, const QVariant& v, const QDate& reportEnd);
// The doctor's specialty: the V004 names of the codes that are prefixes of PRVS (at most two
// characters shorter), joined with " \ "; VR_SPEC when PRVS is 0; empty before 2015.
QString SpecName(db::Connection& c, int workYear, const QVariant& prvs, const QString& vrSpec);
// Amount in kopecks as "1234.50".
QString KopecksText(qint64 kopecks);

// "Список назначенных препаратов": the drugs prescribed in one stage, with the stage's
// complications and concomitant diagnoses.
class TfmLekar : public QDialog {
    Q_OBJECT
public:
    explicit TfmLekar(TWxDBase& data, QWidget* parent = nullptr);
    ~TfmLekar() override;
    // Opens the drugs and diagnoses of the stage `mtlId`; returns the number of drugs.
    int Open(const QVariant& mtlId);
    QLabel* lb2;
    QTableWidget *drugs, *diags;

private:
    TWxDBase& data_;
};

class TFormMTL;

// The same caption for a stage of the service kind: its services from MTLUSL. It reads the
// stages of TFormMTL and moves through them with it.
class TfmMTLUSL : public QDialog {
    Q_OBJECT
public:
    explicit TfmMTLUSL(TFormMTL& stages, TWxDBase& data, QWidget* parent = nullptr);
    ~TfmMTLUSL() override;
    // Reads the current stage's services and fills the window.
    void Refresh();
    // The printed service-kind stage: the patient, the main diagnosis and a line per service.
    print::FormPage PrintForm() const;
    // "Печать": the stage into `page` (the preview when none), then the audit row of kind 4.
    void Button2Click(print::FormPage* page = nullptr);
    QTableWidget* grid;
    QLabel *Label11, *lbHead;
    QPushButton *btnPrior, *btnNext, *Button2;

private:
    void move(bool next);
    TFormMTL& stages_;
    TWxDBase& data_;
    QList<QPair<QLineEdit*, QString>> boxes_;
};

class TFormMTL : public QDialog {
    Q_OBJECT
public:
    explicit TFormMTL(TWxDBase& data, QWidget* parent = nullptr);
    ~TFormMTL() override;

    // Opens the stages of the case (only the compulsory-insurance ones when CurOplat is 1) and
    // moves to the first; the case's hospital and discharge date price the bed day.
    void Prepare(int idIll, int lpu, const QDate& outStac, const QString& stacName, const QString& lpuName,
                 const QString& caseDoctor);
    int StageCount() const;
    // The current stage's VIDMTL (-1 when the case has no stages).
    int CurrentKind() const;
    // Moves to the next or previous stage; false at the end.
    bool Next();
    bool Prior();
    // A value of the current stage as the window shows it.
    QString Field(const QString& name) const;
    int LeaveCount() const;
    int DiagCount() const;
    // The printed stage, the medical-technological sheet on A4.
    print::FormPage PrintForm() const;
    // "Печать ": the stage into `page` (the preview when none), then the audit row of kind 3.
    void Button2Click(print::FormPage* page = nullptr);
    // "Лекарства": the stage's drugs, or the message that it has none; false when not shown.
    bool btnLekarClick(bool show = true);
    TfmLekar& Lekar();
    TfmMTLUSL& ServiceViewer();
    // Shows the window of the current stage's kind modally, handing over between the two
    // windows when the stage kind changes.
    void ShowStages();
    int IdIll() const { return idIll_; }
    QString LpuName() const { return lpuName_; }
    QString StacName() const { return stacName_; }

    QLabel *lb_VidOp, *lbHead;
    QTableWidget *dgrid_Diags, *OtpGrid;
    QPushButton *btnLekar, *Button2, *Button1, *btnPrior, *btnNext;
    // The stage's items between the heading and the buttons.
    QScrollArea* StageScroll;
    // The width of the captions' column; a longer caption wraps.
    static constexpr int CaptionWidth = 250;

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void done(int r) override;

private:
    void stageChanged();
    void handOver();
    TWxDBase& data_;
    int idIll_ = 0, lpu_ = 0;
    QDate outStac_;
    QString stacName_, lpuName_, caseDoctor_;
    std::unique_ptr<db::Query> MTLSQL, MTLSQL2, qDiags, qMesIT, OTPUSKSQL;
    QList<QPair<QLabel*, QString>> boxes_;
    QLabel* costOneKdBox_ = nullptr;
    QLabel* costOneKdCaption_ = nullptr;
    QLabel* leaveCaption_ = nullptr;
    TfmLekar* lekar_ = nullptr;
    // A window beside this one (same parent), gone with it at the latest.
    QPointer<TfmMTLUSL> usl_;
};

} // namespace zared::vorlask
