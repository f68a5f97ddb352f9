# Makes T46.xlsx, the template of report 27 "Свод по гемодиализу". The builder writes the
# hospital and population into A2 and the period into A3, and three lists side by side from row
# 7: A:E services with a standard code, G:K without one inside a round-the-clock stay, M:Q
# without one and no such stay (№, patient, birth date, services, cost), each with its total row.
# Run with Debian's python3-openpyxl: /usr/bin/python3 templates/src/T46.py
from pathlib import Path

from openpyxl import Workbook

from x8forms import header, title, widths

wb = Workbook()
ws = wb.active
ws.title = "Лист1"
title(ws, "A1", "Свод по гемодиализу")
title(ws, "A2", size=11)
title(ws, "A3", size=11)
lists = ["Услуги с кодом МЭС", "Без кода МЭС, в круглосуточном стационаре", "Без кода МЭС, вне круглосуточного стационара"]
for k, caption in enumerate(lists):
    c = 1 + 6 * k
    header(ws, 5, c, caption, (5, c + 4))
    for i, t in enumerate(["№", "Ф.И.О.", "Дата рождения", "Кол-во услуг", "Сумма"]):
        header(ws, 6, c + i, t)
    for r in range(7, 8):
        ws.cell(row=r, column=c + 2).number_format = "DD.MM.YYYY"
widths(ws, [5, 24, 12, 10, 12, 3] * 3)
wb.save(Path(__file__).resolve().parent.parent / "T46.xlsx")
