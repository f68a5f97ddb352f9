#include "FbApi.h"

#include "DbError.h"

#include <ibase.h>

namespace zared::db::detail {

void addDpbString(std::string& dpb, char tag, const QByteArray& value)
{
    if (value.size() > 255)
        throw DbError(QStringLiteral("A connection parameter is longer than 255 bytes"));
    dpb.push_back(tag);
    dpb.push_back(char(value.size()));
    dpb.append(value.constData(), size_t(value.size()));
}

std::string databaseParameterBlock(const ConnectionParams& params)
{
    std::string dpb;
    dpb.push_back(char(isc_dpb_version1));
    if (!params.user.isEmpty())
        addDpbString(dpb, char(isc_dpb_user_name), params.user.toUtf8());
    if (!params.password.isEmpty())
        addDpbString(dpb, char(isc_dpb_password), params.password.toUtf8());
    if (!params.role.isEmpty())
        addDpbString(dpb, char(isc_dpb_sql_role_name), params.role.toUtf8());
    addDpbString(dpb, char(isc_dpb_lc_ctype), QByteArrayLiteral("UTF8"));
    if (params.cachePages != 0 && (params.cachePages < kLeastCachePages || params.cachePages > kMostCachePages))
        throw DbError(QStringLiteral("A page cache of %1 pages lies outside %2..%3")
                          .arg(params.cachePages)
                          .arg(kLeastCachePages)
                          .arg(kMostCachePages),
                      0, params.database);
    if (params.cachePages > 0) {
        dpb.push_back(char(isc_dpb_num_buffers));
        dpb.push_back(char(4));
        for (int shift = 0; shift < 32; shift += 8) // least significant byte first, as parameter blocks hold numbers
            dpb.push_back(char((quint32(params.cachePages) >> shift) & 0xff));
    }
    return dpb;
}

namespace {
QString statusText(const ISC_STATUS* status)
{
    QString text;
    char buffer[1024];
    const ISC_STATUS* p = status;
    while (fb_interpret(buffer, sizeof buffer, &p)) {
        if (!text.isEmpty())
            text += QStringLiteral(" - ");
        text += QString::fromUtf8(buffer);
    }
    return text;
}
} // namespace

long attachFailure(const ConnectionParams& params, int* sqlCode, QString* message)
{
    const std::string dpb = databaseParameterBlock(params);
    const QByteArray path = params.database.toUtf8();
    ISC_STATUS_ARRAY status = {};
    isc_db_handle handle = 0;
    if (!isc_attach_database(status, 0, path.constData(), &handle, short(dpb.size()), dpb.data())) {
        isc_detach_database(status, &handle);
        return 0;
    }
    if (sqlCode)
        *sqlCode = int(isc_sqlcode(status));
    if (message)
        *message = statusText(status);
    return long(status[1]);
}

QString firebirdStatusText(const long* status)
{
    return statusText(status);
}

} // namespace zared::db::detail
