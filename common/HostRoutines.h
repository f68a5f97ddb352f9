#pragma once

#include <QDateTime>
#include <QString>

// Account, domain and program-file routines that both programs call at start.
// They read the machine through zared::os::hostFacts(), so tests fix the facts.
namespace zared {

// Account and domain names of the identity running the program. The lengths are
// buffer capacities in characters, terminator included: a name that does not fit
// fails the call and reports the capacity it needs; on success they hold the
// names' lengths. False also when the identity cannot be read.
bool GetAccountAndDomain(QString& account, int& accountLength, QString& domain, int& domainLength);
// The same without capacity limits.
bool GetAccountAndDomain(QString& account, QString& domain);

// The account's domain, trimmed and in upper case, is "OMS".
bool IsDomainAuth();

// Folder of the running program's file, without a trailing separator.
QString ExeDir();
// Last modification date and time of the running program's file.
QDateTime ExeFileDate();
// "major.minor.release" of the file: the version built into the program for the
// running program's own file; other files carry no version, so an empty text.
QString FileVersionText(const QString& filePath);

} // namespace zared
