# Makes t16.xlsx, the template of "Показатели медицинской помощи (ЭКОН 8, 9)".
# Prototypes above row 8: A1 title, A2:G2 header, A3:G3 hospital or group line (by profile),
# A4:G4 profile line (or the hospital's line), A5:G5 total line, A6:G6 the period title line and
# the empty line after a block. The output starts at row 8.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t16.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
FORMATS = [None, None, "0.00", "0", "0.00", "0", "0.00"]

wb = Workbook()
ws = wb.active
ws.title = "ЭКОН 8, 9"
ws["A1"] = "Показатели медицинской помощи"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
heads = ["№ п/п", "Наименование ЛПУ", "Сумма, руб.", "Кол-во к/д", "Стоимость 1 к/д, руб.", "Кол-во госп.",
         "Средн. длит. госпит."]
for col, text in enumerate(heads, start=1):
    c = ws.cell(row=2, column=col, value=text)
    c.font = Font(name="Arial", size=9, bold=True)
    c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
    c.border = box
for r, bold in ((3, True), (4, False), (5, True)):
    for col in range(1, 8):
        c = ws.cell(row=r, column=col)
        c.font = Font(name="Arial", size=9, bold=bold)
        c.border = box
        if FORMATS[col - 1]:
            c.number_format = FORMATS[col - 1]
ws["A6"].font = Font(name="Arial", size=10, italic=True)
ws.row_dimensions[2].height = 30
for letter, width in zip("ABCDEFG", [6, 36, 14, 11, 13, 11, 13]):
    ws.column_dimensions[letter].width = width
wb.save(Path(__file__).resolve().parent.parent / "t16.xlsx")
