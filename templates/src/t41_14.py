# Makes t41_14.xlsx, the per-hospital template of "Форма 14-МЕД (ОМС)". Two sheets: sheet 1
# round-the-clock care (32 columns, A..AF), sheet 2 the day hospitals (74 columns, A..BV). The
# builder appends the period to A2 of both and writes the hospitals from row 7 down: A the
# number, B the hospital, the figures in the columns of its mapping, the group subtotal and
# grand total rows below them. Rows 4 to 6 hold the header (row 6 the column numbers).
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t41_14.py
from openpyxl import Workbook
from openpyxl.utils import get_column_letter

from _statforms_common import OUT, header, title_font

wb = Workbook()
sheets = [(wb.active, "Круглосуточный", 32), (wb.create_sheet(), "Дневной стационар", 74)]
for ws, title, width in sheets:
    ws.title = title
    ws["A1"] = "Сведения о работе медицинских организаций в системе ОМС (форма 14-МЕД)"
    ws["A1"].font = title_font
    ws["A2"] = "Стационарная помощь" if width == 32 else "Стационарозамещающая помощь"
    ws["A2"].font = title_font
    header(ws, 4, ["№", "Наименование ЛПУ"])
    header(ws, 6, list(range(1, width + 1)))
    ws.column_dimensions["B"].width = 40
    for c in range(3, width + 1):
        ws.column_dimensions[get_column_letter(c)].width = 11
s1 = sheets[0][0]
for col, text in ((3, "Случаев: всего (ОМС / ВМП)"), (5, "дети"), (9, "трудосп."), (13, "реабилитация"),
                  (17, "иногородние"), (21, "Койко-дни"), (29, "к/д иногородних")):
    s1.cell(row=5, column=col, value=text)
s2 = sheets[1][0]
for col, text in ((3, "Случаев"), (7, "дети"), (11, "трудосп."), (19, "иногородние"), (23, "Пациенто-дни"),
                  (43, "Стоимость"), (63, "ЭКО местные"), (66, "ЭКО иногор."), (69, "ЭКО стоимость мест."),
                  (72, "ЭКО стоимость иног.")):
    s2.cell(row=5, column=col, value=text)
wb.save(OUT / "t41_14.xlsx")
