#pragma once

#include <QPagedPaintDevice>
#include <QString>

#include <functional>

namespace zared::print {

// Writes the pages `render` paints (it returns how many) into the PDF file `path` at 300 dpi.
// False with the reason in `error` when the file cannot be written or no page was painted.
bool writePdf(const QString& path, const QString& title, const std::function<int(QPagedPaintDevice&)>& render,
              QString* error);

} // namespace zared::print
