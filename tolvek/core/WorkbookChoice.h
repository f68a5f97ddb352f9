#pragma once

// Which file a run reads for a workbook that hospitals send as ".xls" ("sfakt1.xls"), when the
// folder may also hold the ".xlsx" this program forms of it ("Sfakt1.xlsx"). The intakes (of a
// report, a budget report, a combined report) and the forming choose by this one rule, so that
// a folder is read the same way by every run.
//
// Where both stand, the formed workbook is the one to read when it was formed from the report
// tables the folder holds now (it is not older than any of them: a forming reads the tables and
// then writes its workbooks; the archives "ОМС" and "Бюджет" copy the tables before they move the
// workbooks). Tables changed after it was formed belong to another report: then the hospital's
// own workbook is read when it is newer than the formed one (the hospital sent it with those
// tables). Otherwise neither can be told right and none is read: both are named. Whatever is
// read, the act says which file it was and what stood beside it.

#include <QString>

#include <functional>

namespace zared::os {
class FolderHandle;
}

namespace zared::tolvek {

// What stands under one name of a folder.
struct WorkbookFile {
    QString name;       // what the look-up found (the folder's spelling, or a path); empty: nothing
    QString refused;    // something that is no regular file (a link, a pipe, a folder), told as such
    qint64 modified = 0; // last change, nanoseconds since the epoch (0: not known)
    bool exists() const { return !name.isEmpty() || !refused.isEmpty(); }
};

struct WorkbookChoice {
    QString read;     // the workbook to read, as the look-up gave it; empty: none
    QString beside;   // the other workbook of the kind, not read
    QString refusal;  // why none is read though something stands under the names (for the act)
    QString note;     // for the act: which was read and what stood beside it; empty when one stood
    bool undecided = false; // both workbooks stood and neither could be told right (refusal says so)
    bool missing() const { return read.isEmpty() && refusal.isEmpty(); }
};

// `find` looks a name up in the folder in any letter case. A name not ending with ".xls" is
// looked up as it is.
using WorkbookLookup = std::function<WorkbookFile(const QString& name)>;
WorkbookChoice ChooseHospitalWorkbook(const QString& xlsName, const WorkbookLookup& find);

// A name of the folder, looked up through its handle (a link is never followed); the name the
// folder spells it by.
WorkbookFile WorkbookFileIn(const os::FolderHandle& folder, const QString& name);
// The choice in the folder; the names are the folder's own spellings.
WorkbookChoice ChooseHospitalWorkbook(const os::FolderHandle& folder, const QString& xlsName);

} // namespace zared::tolvek
