# Makes t9.xlsx, the template of "Анализ исполнения плана к-д в разрезе профилей и по уровням
# мед. помощи (ОМС1)". Prototypes in column B above row 12: B1 title, B2:AB4 the three header
# rows, B5 the title of a hospital or group, B6:AB9 a block of four rows (РУ, ГУ, КУ, ВСЕГО),
# B10 the empty row after a hospital. The output starts at B12; column A and rows 1 to 6 are
# deleted at the end, so the prototypes below row 6 carry fonts and number formats only.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t9.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.styles import Alignment, Border, Font, Side
from openpyxl.utils import get_column_letter

thin = Side(style="thin")
box = Border(left=thin, right=thin, top=thin, bottom=thin)

wb = Workbook()
ws = wb.active
ws.title = "ОМС1"
ws["B1"] = "Анализ исполнения плана койко-дней в разрезе профилей и по уровням медицинской помощи"
ws["B1"].font = Font(name="Arial", size=12, bold=True)
for r in range(2, 5):
    for col in range(2, 29):
        c = ws.cell(row=r, column=col)
        c.font = Font(name="Arial", size=8, bold=True)
        c.border = box
        c.alignment = Alignment(horizontal="center", vertical="center", wrap_text=True)
ws["B5"].font = Font(name="Arial", size=10, bold=True)
for r in range(6, 10):
    for col in range(2, 29):
        c = ws.cell(row=r, column=col)
        c.font = Font(name="Arial", size=8, bold=(r == 9))
        if col >= 4:
            c.number_format = "0" if col == 4 or col % 2 == 1 else "0.00"
ws.column_dimensions["B"].width = 24
ws.column_dimensions["C"].width = 7
for col in range(4, 29):
    ws.column_dimensions[get_column_letter(col)].width = 8
wb.save(Path(__file__).resolve().parent.parent / "t9.xlsx")
