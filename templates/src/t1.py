# Makes t1.xlsx, the template of ЭКОН1 for the working years before 2010 ("Исполнение плана
# койко-дней по уровням оказания медицинской помощи"). Row 1 is the sheet's title; rows 2 to 7
# hold the prototypes, which the builder removes at the end: A2:R3 the table's two heading rows,
# A5:R5 a table row (number, profile, plan, presented and paid bed-days by level, percentages),
# A6:R6 the closing row. The builder lays its table below row 7 and adds the column of beds.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t1.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side
from openpyxl.utils import get_column_letter

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
center = Alignment(horizontal="center", vertical="center", wrap_text=True)
head = Font(name="Arial", size=9, bold=True)
plain = Font(name="Arial", size=9)

wb = Workbook()
ws = wb.active
ws.title = "ЭКОН1"
ws["A1"] = "Исполнение плана койко-дней по уровням оказания медицинской помощи (по профилям) (ЭКОН1)"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
ws["A2"] = "№ п/п"
ws["B2"] = "Профиль отделений (коек)"
ws["C2"] = "План койко-дней"
ws["G2"] = "Фактически предъявлено койко-дней"
ws["M2"] = "Фактически оплачиваемые койко-дни"
ws.merge_cells("A2:A3")
ws.merge_cells("B2:B3")
ws.merge_cells("C2:F2")
ws.merge_cells("G2:L2")
ws.merge_cells("M2:R2")
sub = ["РУ", "ГУ", "КУ", "Всего п.", "РУ", "ГУ", "КУ", "Всего", "%", "%инт.", "РУ", "ГУ", "КУ", "Всего", "%", "%инт."]
for i, text in enumerate(sub):
    ws.cell(row=3, column=3 + i, value=text)
for r in (2, 3):
    for c in range(1, 19):
        cell = ws.cell(row=r, column=c)
        cell.font = head
        cell.border = box
        cell.alignment = center
for c in range(1, 19):
    cell = ws.cell(row=5, column=c)
    cell.font = plain
    cell.border = box
    if c in (11, 12, 17, 18):
        cell.number_format = "0.00"
    ws.cell(row=6, column=c).border = Border(top=thin)
ws.row_dimensions[2].height = 30
ws.row_dimensions[3].height = 24
ws.column_dimensions["A"].width = 6
ws.column_dimensions["B"].width = 34
for c in range(3, 19):
    ws.column_dimensions[get_column_letter(c)].width = 8
wb.save(Path(__file__).resolve().parent.parent / "t1.xlsx")
