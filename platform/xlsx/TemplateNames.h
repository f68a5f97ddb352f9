#pragma once

#include <QString>

namespace zared::xlsx {

// File names of templates and outputs. The old programs named Excel templates ".xlt"/".xls"
// and Word templates ".dot", often with a leading folder separator ("\sfakt.xls"); ours keep
// the base name with the new extension: "t38.xlt" -> "t38.xlsx", "\sfakt.xls" -> "sfakt.xlsx",
// "act.dot" -> "act.docx". Outputs alike: "Sfakt1_FF.xls" -> "Sfakt1_FF.xlsx".
QString templateFileName(const QString& oldName);
QString outputFileName(const QString& oldName);

// The template's path in the template folder; throws Error when the name is no plain file name
// (a path made from a setting never leaves its folder).
QString templatePath(const QString& templateDir, const QString& oldName);

// The folder of the templates that come with the sources (the repository's templates/).
QString sourceTemplateDir();

} // namespace zared::xlsx
