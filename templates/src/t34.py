# Makes t34.xlsx, the template of "Объемы медицинской помощи, оказанной в рамках ТП ОМС
# (ЭКОН 12)". The builder writes the period into A3 and the figures into column D of the fixed
# rows below; column C holds the units, column B the lines of the form.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t34.py
from openpyxl import Workbook

from openpyxl.styles import Font

from _statforms_common import OUT, box, header, title_font

wb = Workbook()
ws = wb.active
ws.title = "ЭКОН 12"
ws["A1"] = "Объемы медицинской помощи, оказанной в рамках ТП ОМС"
ws["A1"].font = title_font
header(ws, 4, ["№", "Вид медицинской помощи", "Единица измерения", "Объем"])
blocks = [
    (5, "Стационарная медицинская помощь", 6),
    (11, "в т.ч. специализированная (высокотехнологичная)", 12),
    (23, "Медицинская помощь в дневных стационарах всех типов", 24),
    (31, "в т.ч. дневной стационар при поликлинике", 32),
    (None, "дневной стационар при стационаре", 35),
    (None, "стационар на дому", 38),
]
units = ["койко-дни", "законченные случаи", "больные"]
for head_row, caption, first in blocks:
    if head_row:
        ws.cell(row=head_row, column=2, value=caption).font = Font(name="Arial", size=10, bold=True)
    for k, u in enumerate(units):
        r = first + k
        ws.cell(row=r, column=2, value=caption if k == 0 and not head_row else None)
        ws.cell(row=r, column=3, value=u)
        for c in range(1, 5):
            ws.cell(row=r, column=c).border = box
for col, w in zip("ABCD", (5, 50, 20, 14)):
    ws.column_dimensions[col].width = w
wb.save(OUT / "t34.xlsx")
