# Makes t14.xlsx, the template of ЭКСП3 "Анализ кодов врачебных действий по сопутствующим
# заболеваниям (свод по ЛПУ)". Prototypes above row 22: A1 caption, A2 block title, A3:B20 the
# row labels (head row and the 17 indicator rows; the builder writes the labels), C3:C20 one
# hospital column (its name in the head cell, then the values), A21 spacer row. Under each
# block the builder adds the row of other action codes with its own lines.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t14.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)

wb = Workbook()
ws = wb.active
ws.title = "ЭКСП3"
ws["A1"] = "Анализ кодов врачебных действий по сопутствующим заболеваниям (свод по ЛПУ) (ЭКСП3)"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
ws["A2"].font = Font(name="Arial", size=10, bold=True)
head = Font(name="Arial", size=9, bold=True)
plain = Font(name="Arial", size=9)
for col in (1, 2, 3):
    c = ws.cell(row=3, column=col)
    c.font = head
    c.border = box
    c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
for row in range(4, 21):
    for col in (1, 2, 3):
        c = ws.cell(row=row, column=col)
        c.font = plain
        c.border = box
    ws.cell(row=row, column=2).alignment = Alignment(wrap_text=True)
    ws.cell(row=row, column=3).number_format = "0.00"
ws.cell(row=4, column=3).number_format = "0"
ws.cell(row=5, column=3).number_format = "0"
ws.row_dimensions[3].height = 45
ws.column_dimensions["A"].width = 6
ws.column_dimensions["B"].width = 48
ws.column_dimensions["C"].width = 14
wb.save(Path(__file__).resolve().parent.parent / "t14.xlsx")
