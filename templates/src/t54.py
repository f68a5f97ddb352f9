# Makes t54.xlsx, the template of report 34 "Свод по переподготовке". The builder writes the
# period into A2 and one row per hospital in retraining from row 7: A hospital, then per insurer
# (2778 B:E, 2779 F:I, 2989 J:M) bed-days and money of all ages and of children, N:Q their sums,
# and the totals row.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/t54.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import header, title, widths

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Свод по переподготовке")
title(ws, "A2", size=11)
header(ws, 3, 1, "ЛПУ", (6, 1))
for k, name in enumerate(["СМО 2778", "СМО 2779", "СМО 2989", "Всего"]):
    c = 2 + 4 * k
    header(ws, 3, c, name, (3, c + 3))
    header(ws, 4, c, "Всего", (4, c + 1))
    header(ws, 4, c + 2, "в т.ч. дети", (4, c + 3))
    for i, t in enumerate(["Койко-дней", "Сумма", "Койко-дней", "Сумма"]):
        header(ws, 5, c + i, t, (6, c + i))
widths(ws, [36] + [11] * 16)
wb.save(Path(__file__).resolve().parent.parent / "t54.xlsx")
