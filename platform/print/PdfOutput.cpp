/*
 * Turns a painting callback into a PDF file, trying the target first so a bad path is reported
 * with the system's reason.
 */
#include "PdfOutput.h"

#include <QFile>
#include <QPdfWriter>

namespace zared::print {

bool writePdf(const QString& path, const QString& title, const std::function<int(QPagedPaintDevice&)>& render,
              QString* error)
{
    {
        // WriteOnly creates or empties the file, and the scope closes it before QPdfWriter opens
        // the path.
        QFile probe(path);
        if (!probe.open(QIODevice::WriteOnly)) {
            if (error)
                *error = probe.errorString();
            return false;
        }
    }
    QPdfWriter writer(path);
    writer.setTitle(title);
    writer.setResolution(300);
    if (render(writer) == 0) {
        if (error)
            *error = QStringLiteral("Не удалось сформировать страницы печати");
        return false;
    }
    return true;
}

} // namespace zared::print
