# Makes t6.xlsx, the template of "Свод по стационару в разрезе уровней оказания мед. помощи (ЭКОН6)".
# Prototypes above row 9: A1 title; A2:CU4 the three header rows (bed-days D..AY, costs AZ..CU,
# sixteen periods of three levels each); A5:C7 the number, title and labels of a block; D5:CU7 its
# three rows of figures; A8 the empty row after a block. The output starts at row 9; rows 1 to 4
# are deleted at the end, so the block prototypes carry formats only.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t6.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side
from openpyxl.utils import get_column_letter

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)
head = Font(name="Arial", size=8, bold=True)

wb = Workbook()
ws = wb.active
ws.title = "ЭКОН6"
ws["A1"] = "Свод по стационару в разрезе уровней оказания медицинской помощи"
ws["A1"].font = Font(name="Arial", size=12, bold=True)
for r in range(2, 5):
    for col in range(1, 100):
        c = ws.cell(row=r, column=col)
        c.font = head
        c.border = box
        c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
for r in range(5, 8):
    ws.cell(row=r, column=1).font = Font(name="Arial", size=9)
    ws.cell(row=r, column=2).font = Font(name="Arial", size=9, bold=True)
    ws.cell(row=r, column=3).font = Font(name="Arial", size=8)
    for col in range(4, 100):
        c = ws.cell(row=r, column=col)
        c.font = Font(name="Arial", size=8)
        c.number_format = "0" if col < 52 else "0.00"
ws.column_dimensions["A"].width = 5
ws.column_dimensions["B"].width = 30
ws.column_dimensions["C"].width = 8
for col in range(4, 100):
    ws.column_dimensions[get_column_letter(col)].width = 7 if col < 52 else 11
wb.save(Path(__file__).resolve().parent.parent / "t6.xlsx")
