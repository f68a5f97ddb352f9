#pragma once

// The routines of the XML registers a package carries: the element writer, the date and the
// name formats.

#include <QString>

#include <libxml/tree.h>

namespace zared::pricing {

// Appends the element `name` to parent and keeps it in node, unless force is false and text
// and attrMarker are both empty. A non-empty attrMarker adds the attribute TS = attrValue; a
// non-empty text becomes the element's text.
void AddXmlElement(xmlDocPtr doc, xmlNodePtr parent, xmlNodePtr& node, const QString& name, const QString& text,
                   const QString& attrMarker, const QString& attrValue, bool force);

// "dd.MM.yyyy" (optionally followed by "hh:mm:ss") as "yyyy-MM-dd", with time
// "yyyy-MM-dd hh:mm:ss"; an empty text stays empty; a text that is no date throws
// tolvek::ConversionError.
QString XmlDateText(const QString& s, bool withTime);

// A person's name in the registers' case: every part after a blank or a hyphen capitalised,
// the rest lower case ("ИВАНОВА-ПЕТРОВА" gives "Иванова-Петрова"); a name with "_" and an
// empty name come back trimmed and unchanged.
QString NameCase(const QString& s);

} // namespace zared::pricing
