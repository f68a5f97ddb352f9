#pragma once

// Which file a run reads for a workbook that hospitals send as ".xls" ("sfakt1.xls"), when the
// folder may also hold the ".xlsx" this program forms of it ("Sfakt1.xlsx"). The intakes (of a
// report, a budget report, a combined report) and the forming choose alike, so that a folder
// holding both, as the archives "ОМС" and "Бюджет" do, is read the same way by every run.

#include <QString>

#include <functional>

namespace zared::tolvek {

// The ".xlsx" of the name when the folder holds it (a forming made it over the hospital's own,
// and it is what the forming went on with), else the ".xls"; a name not ending with ".xls" is
// looked up as it is. `find` looks a name up in the folder in any letter case and gives what it
// found (a path or the folder's own spelling of the name), empty when nothing.
QString ChooseHospitalWorkbook(const QString& xlsName, const std::function<QString(const QString&)>& find);

} // namespace zared::tolvek
