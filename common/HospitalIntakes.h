#pragma once

// What other workplaces can learn of a run of Tolvek that holds a hospital's row.
//
// An intake or a forming run holds the rows of the hospitals it stores reports for
// (LockOrder.h) from its first write to its commit: a minute or more for a large report. Another
// intake of the hospital, an edit of its reference books or its deletion waits meanwhile no
// longer than the lock timeout and is refused. That refusal can say what holds the row only
// when the holder says so where others read: so before its unit of work takes the hospitals'
// rows, the run commits a notice per hospital in HOSPITAL_INTAKES (its run's mark, as its
// reports will carry it, and its report), and the unit takes the notices' rows right after the
// hospitals'. A notice whose row no unit holds belongs to a run that has ended or died, or one
// still waiting for its hospital, and tells nothing: only a held row says that its unit holds
// the hospital now. A notice nobody holds whose run is dead (RunMarkLives) is removed by the
// hospital's next run.

#include <QList>
#include <QString>

namespace zared::db {
class Connection;
}

namespace zared {

// A run storing reports of a hospital, as it tells the others.
struct HospitalIntake {
    QString run;       // the run's mark (RunMarkText): "HOST:pid:<boot>.<start>"
    QString report;    // "отчет за период 01.03.2018 - 31.03.2018 (круглосуточный стационар, ОМС)"
    bool forming = false; // a forming run rather than an intake
};

// A run's notices, one per hospital it stores reports for, for the run's lifetime.
class IntakeNotice {
public:
    // Writes and commits the notices in a unit of their own on `report`, before the run's unit
    // of work takes the hospitals' rows; removes, on the way, the notices of the hospitals that
    // runs which died left (dead by RunMarkLives at the notice's age, and held by no unit). A
    // notice that cannot be written (or a unit already open on `report`) leaves the run without
    // one: the others are then told only that the hospital is held.
    IntakeNotice(db::Connection& report, const QList<int>& hospitals, const HospitalIntake& run);
    // Removes the notices once the run's unit has ended (with a unit still open they stay, as a
    // dead run's).
    ~IntakeNotice();
    IntakeNotice(const IntakeNotice&) = delete;
    IntakeNotice& operator=(const IntakeNotice&) = delete;

    // Within the run's unit of work on `report`, once it holds the hospitals' rows: takes the
    // notices' rows, which tells the others, until the unit ends, that this run holds them.
    void hold(db::Connection& report) const;

private:
    db::Connection& report_;
    QList<int> ids_;
};

// What the notices tell of the unit that holds a hospital's row.
struct HospitalHolder {
    enum class Told {
        Run,          // a run's unit holds the hospital: `run`
        NoRun,        // no run says so: an edit or a deletion holds the row, or a run of an earlier version
        CouldNotTell, // the notices could not be read
        Freed,        // the row was let go while the notices were read: what held it cannot be told
    };
    Told told = Told::NoRun;
    HospitalIntake run;
};

// Who holds hospital `lpu`'s row, as the notices tell, read beside `report` without waiting for
// any run. Another workplace's refusal reading a notice, or a run removing its own, takes the
// notice for an instant: a notice found taken is tried again after such an instant, and only
// one taken all that while is held by its run's unit. With no notice held and the hospital's row
// free, whatever held the row has let it go meanwhile (Freed): a run's unit ends with its
// notice's, and the run removes its notice next, so which it was cannot be told.
HospitalHolder RunningIntake(db::Connection& report, int lpu);

// Removes the notices left for hospitals no longer in the book, in a unit of its own that waits
// for nothing: after a hospital's deletion has committed, and at the start, for a deletion cut
// before it came to them. The deletion's own unit leaves them alone, for a refusal told meanwhile
// would find a dead run's notice held and name it as running. A notice a unit holds stays.
void RemoveNoticesOfDeletedHospitals(db::Connection& report);

} // namespace zared
