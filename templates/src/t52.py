# Makes t52.xlsx, the template of report 32 "Объемы и денежные средства". The builder writes the
# period into A2, the hospital into A4 and, per month (January C:D, February E:F, ..., December
# Y:Z), bed-days and money into the fixed rows 9..18: round-the-clock care federal money all
# ages and children (9, 10), territorial money all ages and children (11, 12); day hospital at
# a hospital (13, 14), at a polyclinic (15, 16), at home (17, 18), federal money.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t52.py
from pathlib import Path

from openpyxl import Workbook
from openpyxl.utils import get_column_letter

from x8forms import box, header, title

MONTHS = ["январь", "февраль", "март", "апрель", "май", "июнь", "июль", "август", "сентябрь", "октябрь",
          "ноябрь", "декабрь"]
ROWS = ["Круглосуточный стационар, ФФОМС", "в т.ч. дети", "Круглосуточный стационар, ТФОМС", "в т.ч. дети",
        "Дневной стационар при стационаре, ФФОМС", "в т.ч. дети", "Дневной стационар при поликлинике, ФФОМС",
        "в т.ч. дети", "Стационар на дому, ФФОМС", "в т.ч. дети"]

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Объемы и денежные средства по модернизации")
title(ws, "A2", size=11)
title(ws, "A4", size=11)
header(ws, 6, 1, "Вид помощи", (8, 2))
for m, name in enumerate(MONTHS, start=1):
    c = 2 * m + 1
    header(ws, 6, c, name, (7, c + 1))
    header(ws, 8, c, "Койко-дней")
    header(ws, 8, c + 1, "Сумма")
for i, text in enumerate(ROWS):
    r = 9 + i
    ws.cell(row=r, column=1, value=text)
    ws.merge_cells(start_row=r, start_column=1, end_row=r, end_column=2)
    for c in range(1, 27):
        ws.cell(row=r, column=c).border = box
ws.column_dimensions["A"].width = 40
for c in range(3, 27):
    ws.column_dimensions[get_column_letter(c)].width = 11
wb.save(Path(__file__).resolve().parent.parent / "t52.xlsx")
