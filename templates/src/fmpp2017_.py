# Makes fmpp2017_.xlsx, the template of "Ф-МПП_2017". Sheet 2 the day hospitals, sheet 3
# round-the-clock care (sheet 1 the form's cover). The builder writes the region into B4, the
# date into D3, appends the period to A2 and writes one row per bed profile from row 11: A the
# profile, B the number, then the plan (hospitalisations, money in thousands) and the facts;
# two total rows follow.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/fmpp2017_.py
from openpyxl import Workbook

from _statforms_common import OUT, header, title_font

wb = Workbook()
cover = wb.active
cover.title = "Титул"
cover["A1"] = "Сведения о медицинской помощи, оказываемой по территориальной программе ОМС (Ф-МПП)"
cover["A1"].font = title_font
for title, cols in (("Дневной стационар", ["план: госпитализаций", "план: тыс.руб.", "случаи", "тыс.руб.",
                                           "дети: случаи", "дети: тыс.руб."]),
                    ("Круглосуточный", ["план: госпитализаций", "план: тыс.руб.", "случаи", "койко-дни", "тыс.руб.",
                                        "дети: случаи", "дети: койко-дни", "дети: тыс.руб."])):
    ws = wb.create_sheet(title)
    ws["A1"] = "Сведения о медицинской помощи по профилям коек, " + title.lower()
    ws["A1"].font = title_font
    ws["A2"] = ""
    ws["A3"] = "Дата:"
    ws["A4"] = "Субъект РФ:"
    header(ws, 8, ["Профиль", "№ стр."] + cols)
    header(ws, 10, list(range(1, len(cols) + 3)))
    ws.column_dimensions["A"].width = 40
wb.save(OUT / "fmpp2017_.xlsx")
