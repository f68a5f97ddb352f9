#include "WorkbookChoice.h"

namespace zared::tolvek {

QString ChooseHospitalWorkbook(const QString& xlsName, const std::function<QString(const QString&)>& find)
{
    if (!xlsName.endsWith(QStringLiteral(".xls"), Qt::CaseInsensitive))
        return find(xlsName);
    const QString formed = find(xlsName + u'x');
    return formed.isEmpty() ? find(xlsName) : formed;
}

} // namespace zared::tolvek
