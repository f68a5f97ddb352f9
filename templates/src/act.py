"""Makes act.docx, the act of the medical-economic expertise of one case, with the placeholders
the expert act fills (###Date& and the others) as plain text."""
import os
import zipfile
from xml.sax.saxutils import escape

LINES = [
    "АКТ медико-экономической экспертизы",
    "Дата: ###Date&",
    "Страховая медицинская организация: ###SMO&",
    "Медицинская организация: ###LPU&",
    "Счет №: ###N_ST&",
    "Полис: ###SN&",
    "№ истории болезни: ###NOMIB&",
    "Основной диагноз: ###MKB&",
    "Сопутствующий диагноз: ###SOPUT&",
    "Поступил: ###IN_STAC&   Выписан: ###OUT_STAC&",
    "Стоимость: ###COST&   Койко-дней: ###KD&",
    "Лечащий врач: ###VRFIO&",
    "Эксперт ____________________",
]

body = "".join('<w:p><w:r><w:t xml:space="preserve">%s</w:t></w:r></w:p>' % escape(t) for t in LINES)
document = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
            '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main">'
            '<w:body>%s<w:sectPr/></w:body></w:document>' % body)
types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
         '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>'
         '<Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
         '</Types>')
rels = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/>'
        '</Relationships>')
path = os.path.join(os.path.dirname(__file__), "..", "act.docx")
with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("[Content_Types].xml", types)
    z.writestr("_rels/.rels", rels)
    z.writestr("word/document.xml", document)
