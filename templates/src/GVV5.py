# Makes GVV/GVV5.xlsx, the template of report 14 "Количество пролеченных в разрезе уровней
# МЭС". The builder writes the title into A2, the counts of MES levels 3, 4 and 5 into C6, C7
# and C8 and the date of the run into C10; a level without stages keeps the template's 0.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/GVV5.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import box, header, title, widths

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Количество пролеченных в разрезе уровней МЭС")
title(ws, "A2", size=11)
header(ws, 5, 1, "Уровень МЭС", (5, 2))
header(ws, 5, 3, "Пролечено")
for row, level in ((6, "3"), (7, "4"), (8, "5")):
    ws.cell(row=row, column=1, value="Уровень " + level)
    ws.merge_cells(start_row=row, start_column=1, end_row=row, end_column=2)
    ws.cell(row=row, column=3, value=0)
    for c in (1, 2, 3):
        ws.cell(row=row, column=c).border = box
ws["A10"] = "Дата составления:"
ws["C10"].number_format = "DD.MM.YYYY"
widths(ws, [20, 20, 14])
wb.save(Path(__file__).resolve().parent.parent / "GVV" / "GVV5.xlsx")
